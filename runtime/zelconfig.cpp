#include "runtime/zelconfig.h"

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/kelupath.h"

namespace {

// Both patterns are extended and newline-sensitive, as the files have
// always been read.
const char kHeaderPattern[] = "^[[:blank:]]*(.+)$";
const char kEntryPattern[] = "^[[:blank:]]*([^[:blank:]{]+|[{][^{]+[}])[[:blank:]]+(.+)$";

struct Patterns {
  regex_t header;
  regex_t entry;
  Patterns() {
    regcomp(&header, kHeaderPattern, REG_EXTENDED | REG_NEWLINE);
    regcomp(&entry, kEntryPattern, REG_EXTENDED | REG_NEWLINE);
  }
};

const Patterns& GetPatterns() {
  static Patterns patterns;
  return patterns;
}

std::string ResolvePath(const char* path) {
  if (path[0] == '/') return KeluPath(path);
  return path;
}

// One physical line. `text` (when given) gets at most kMaxLine bytes without
// the newline and `overlong` says whether there were more. Every byte read,
// the newline included, is also written to `copy` when it is given (its
// error flag tells whether that worked). 0 at end of file.
int32_t ReadLine(FILE* in, std::string* text, int32_t* overlong, FILE* copy) {
  if (text) text->clear();
  if (overlong) *overlong = 0;
  int c = getc(in);
  if (c == EOF) return 0;
  for (; c != EOF; c = getc(in)) {
    if (copy) putc(c, copy);
    if (c == '\n') break;
    if (text) {
      if (text->size() < ZelConfigFile::kMaxLine)
        text->push_back(static_cast<char>(c));
      else if (overlong)
        *overlong = 1;
    }
  }
  return 1;
}

// Comments and lines that are only a newline are skipped everywhere. The
// first byte tells, so the write-back can copy such lines whatever their
// length.
int32_t IsSkipStart(int c) { return c == '#' || c == '\n'; }

int32_t IsSkipped(const std::string& text) { return text.empty() || text[0] == '#'; }

// The header test compares over the line's own length: the line must equal
// the name or be a leading part of it.
int32_t IsHeader(const std::string& text, int32_t overlong, const char* name) {
  if (overlong) return 0;
  regmatch_t m[2];
  if (regexec(&GetPatterns().header, text.c_str(), 2, m, 0) != 0 || m[1].rm_so < 0) return 0;
  size_t length = static_cast<size_t>(m[1].rm_eo - m[1].rm_so);
  return strncmp(text.c_str() + m[1].rm_so, name, length) == 0;
}

int32_t ParseEntry(const std::string& text, int32_t overlong, ZelConfigFile::Entry* entry) {
  if (overlong) return 0;
  regmatch_t m[3];
  if (regexec(&GetPatterns().entry, text.c_str(), 3, m, 0) != 0) return 0;
  if (m[1].rm_so < 0 || m[2].rm_so < 0) return 0;
  entry->key.assign(text, static_cast<size_t>(m[1].rm_so), static_cast<size_t>(m[1].rm_eo - m[1].rm_so));
  entry->value.assign(text, static_cast<size_t>(m[2].rm_so), static_cast<size_t>(m[2].rm_eo - m[2].rm_so));
  return 1;
}

void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

ZelConfigFile::ZelConfigFile(const char* path) : pathM(ResolvePath(path)) {}

ZelConfigFile::~ZelConfigFile() {
  if (streamM) fclose(streamM);
}

int32_t ZelConfigFile::OpenStream() {
  if (streamM) {
    clearerr(streamM);
    rewind(streamM);
    return 0;
  }
  streamM = fopen(pathM.c_str(), "re");
  return streamM ? 0 : -1;
}

void ZelConfigFile::Forget() {
  sectionM.clear();
  hasSectionM = 0;
  reloadM = 0;
  entriesM.clear();
  dirtyM = 0;
}

int32_t ZelConfigFile::Load(const char* name) {
  if (!name) return 0;
  if (hasSectionM && sectionM == name) return 1;
  std::string wanted(name);
  Forget();
  if (OpenStream() != 0) return 0;

  std::string text;
  int32_t overlong = 0;
  int32_t line = 0;
  int32_t found = 0;
  while (ReadLine(streamM, &text, &overlong, nullptr)) {
    ++line;
    if (!IsSkipped(text) && IsHeader(text, overlong, wanted.c_str())) {
      found = 1;
      break;
    }
  }
  if (!found || ferror(streamM)) return 0;
  headerLineM = line - 1;
  sectionEndM = line;

  Entry entry;
  while (ReadLine(streamM, &text, &overlong, nullptr)) {
    ++line;
    if (IsSkipped(text)) continue;
    if (!ParseEntry(text, overlong, &entry)) break;
    entriesM.push_back(entry);
    sectionEndM = line;
  }
  // A read error leaves a partial section, which a write-back would cut.
  if (ferror(streamM)) {
    entriesM.clear();
    return 0;
  }
  sectionM = wanted;
  hasSectionM = 1;
  return 1;
}

int32_t ZelConfigFile::EnsureLoaded() {
  if (reloadM) {
    std::string name = sectionM;
    Load(name.c_str());
  }
  return hasSectionM;
}

int32_t ZelConfigFile::HasSection() { return EnsureLoaded(); }

const char* ZelConfigFile::Get(const char* key) {
  if (!key || !EnsureLoaded()) return nullptr;
  for (const Entry& e : entriesM)
    if (e.key == key) return e.value.c_str();
  return nullptr;
}

const char* ZelConfigFile::FindKey(const char* value) {
  if (!value || !EnsureLoaded()) return nullptr;
  for (const Entry& e : entriesM)
    if (e.value == value) return e.key.c_str();
  return nullptr;
}

int32_t ZelConfigFile::Set(const char* key, const char* value) {
  if (!key || !value || !EnsureLoaded()) return 0;
  // The pair must read back as itself, or the write-back would change the
  // file's meaning (a newline in a value would even add lines).
  std::string line = std::string(key) + " " + value;
  Entry parsed;
  if (IsSkipped(line) || line.size() > kMaxLine || !ParseEntry(line, 0, &parsed) ||
      parsed.key != key || parsed.value != value)
    return -1;
  for (Entry& e : entriesM) {
    if (e.key == key) {
      e.value = value;
      dirtyM = 1;
      return 0;
    }
  }
  entriesM.push_back(parsed);
  dirtyM = 1;
  return 1;
}

int32_t ZelConfigFile::Write() {
  if (!hasSectionM || entriesM.empty() || !dirtyM) return 0;
  if (OpenStream() != 0) return -1;

  // The original stays in place until its replacement is complete and on
  // disk; a failed or cut write leaves it as it was.
  std::string temporary = pathM + ".cbup";
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT) return -1;
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  FILE* out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    unlink(temporary.c_str());
    return -1;
  }

  int32_t ok = 1;
  int32_t line = 0;
  std::string text;
  int32_t overlong = 0;
  for (; line < headerLineM && ok; ++line) ok = ReadLine(streamM, nullptr, nullptr, out);
  // The file must still hold the section where it was read.
  if (ok) ok = ReadLine(streamM, &text, &overlong, nullptr) && IsHeader(text, overlong, sectionM.c_str());
  ++line;
  fprintf(out, "%s\n", sectionM.c_str());

  // Comments and empty lines between the entries stay where they were; the
  // entries take the form key, one blank, value; new ones follow the last.
  int32_t written = 0;
  size_t next = 0;
  Entry old;
  for (; line < sectionEndM && ok; ++line, ++written) {
    int c = getc(streamM);
    if (c == EOF) {
      ok = 0;
      break;
    }
    ungetc(c, streamM);
    if (IsSkipStart(c)) {
      ReadLine(streamM, nullptr, nullptr, out);
      continue;
    }
    ReadLine(streamM, &text, &overlong, nullptr);
    if (!ParseEntry(text, overlong, &old) || next >= entriesM.size()) {
      ok = 0;
      break;
    }
    fprintf(out, "%s %s\n", entriesM[next].key.c_str(), entriesM[next].value.c_str());
    ++next;
  }
  for (; next < entriesM.size() && ok; ++next, ++written)
    fprintf(out, "%s %s\n", entriesM[next].key.c_str(), entriesM[next].value.c_str());
  while (ok && ReadLine(streamM, nullptr, nullptr, out)) {
  }

  if (ferror(streamM)) ok = 0;
  if (fflush(out) != 0 || ferror(out)) ok = 0;
  if (ok && fsync(fd) != 0) ok = 0;
  if (fclose(out) != 0) ok = 0;
  if (!ok || rename(temporary.c_str(), pathM.c_str()) != 0) {
    unlink(temporary.c_str());
    return -1;
  }
  SyncFolderOf(pathM);

  // The stream still shows the replaced file; the next read opens the new one.
  fclose(streamM);
  streamM = nullptr;
  dirtyM = 0;
  sectionEndM = headerLineM + 1 + written;
  return 0;
}

void ZelConfigFile::Close() {
  if (streamM) fclose(streamM);
  streamM = nullptr;
  if (dirtyM) {
    // What was not written is forgotten: the section comes from the file again.
    entriesM.clear();
    hasSectionM = 0;
    reloadM = 1;
  }
  dirtyM = 0;
}

// --- the process-wide current file ---

namespace {
ZelConfigFile* pCurrentG = nullptr;
int32_t nCursorG = -1;  // index into the current entries; -1 released
}  // namespace

void ZelConfigOpen(const char* path) {
  if (!path) return;
  if (pCurrentG && pCurrentG->Path() == ResolvePath(path)) return;
  nCursorG = -1;
  delete pCurrentG;
  pCurrentG = new ZelConfigFile(path);
}

int32_t ZelConfigSelectSection(const char* name) {
  nCursorG = -1;
  return pCurrentG ? pCurrentG->Load(name) : 0;
}

const char* ZelConfigGet(const char* key) { return pCurrentG ? pCurrentG->Get(key) : nullptr; }

const char* ZelConfigFindKey(const char* value) {
  return pCurrentG ? pCurrentG->FindKey(value) : nullptr;
}

int32_t ZelConfigSet(const char* key, const char* value) {
  return pCurrentG ? pCurrentG->Set(key, value) : 0;
}

int32_t ZelConfigWrite() { return pCurrentG ? pCurrentG->Write() : -1; }

void ZelConfigClose() {
  if (pCurrentG) pCurrentG->Close();
}

void ZelConfigRewind() {
  nCursorG = pCurrentG && pCurrentG->HasSection() ? 0 : -1;
}

int32_t ZelConfigNext(const char** key, const char** value) {
  if (!pCurrentG || nCursorG < 0 || !pCurrentG->HasSection()) return 0;
  const auto& entries = pCurrentG->Entries();
  if (static_cast<size_t>(nCursorG) >= entries.size()) return 0;
  const ZelConfigFile::Entry& e = entries[static_cast<size_t>(nCursorG++)];
  if (key) *key = e.key.c_str();
  if (value) *value = e.value.c_str();
  return 1;
}

void ZelConfigEnd() {
  nCursorG = -1;
  delete pCurrentG;
  pCurrentG = nullptr;
}

ZelConfigFile* ZelConfigCurrent() { return pCurrentG; }

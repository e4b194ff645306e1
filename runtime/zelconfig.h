#pragma once
// Sectioned key/value text files.
//
// A section is a header line holding its name, followed by entry lines
// "key value" (the key a run without blanks and "{", or a text in braces).
// Lines starting with "#" and lines that are only a newline are skipped; the
// first other line that is no entry ends the section. A section is read
// once and then served from memory until another section or file is chosen.
//
// The process has one current file and one entry cursor, shared with the
// network database of zelnetconfig.h. Unlocked: one thread of a process uses
// them at a time (each thread process has its own copy).
#include <cstdint>
#include <cstdio>
#include <string>
#include <deque>

class ZelConfigFile {
 public:
  // Longest line we interpret; longer lines are kept by the write-back but
  // are never a header or an entry.
  static constexpr size_t kMaxLine = 8191;

  struct Entry {
    std::string key;
    std::string value;
  };

  // A box path ("/...") is taken under "KELU_ROOT"; a relative one as it is.
  // Nothing is read yet.
  explicit ZelConfigFile(const char* path);
  ~ZelConfigFile();
  ZelConfigFile(const ZelConfigFile&) = delete;
  ZelConfigFile& operator=(const ZelConfigFile&) = delete;

  const std::string& Path() const { return pathM; }

  // Loads the named section unless it is the current one. 1 when found; 0
  // (no section selected) when the file or the section is missing.
  int32_t Load(const char* name);
  // 1 when a section is selected; reads it again when Close dropped it.
  int32_t HasSection();
  const std::string& Section() const { return sectionM; }
  const std::deque<Entry>& Entries() const { return entriesM; }
  // Entries of the selected section (read again after Close).
  // The value of key / the key of the first entry holding value, or null.
  // Borrowed: valid until the section is reloaded, closed or Set.
  const char* Get(const char* key);
  const char* FindKey(const char* value);
  // 0 when an existing key got the value, 1 when the entry was appended,
  // 0 without a section, -1 when the key or value cannot be written as one
  // entry line (the file would come back different).
  int32_t Set(const char* key, const char* value);
  // Writes the section back through a temporary file in the same folder that
  // replaces the original only once it is complete and on disk. 0 when the
  // file is up to date (also when there was nothing to write); -1 on failure,
  // with the original untouched and the changes still pending.
  int32_t Write();
  // Closes the stream and forgets unwritten changes: the section is read
  // again on its next use.
  void Close();
  int32_t Dirty() const { return dirtyM; }

 private:
  int32_t OpenStream();
  int32_t EnsureLoaded();
  void Forget();

  std::string pathM;
  std::string sectionM;        // the selected section's name
  int32_t hasSectionM = 0;     // a section is selected and loaded
  int32_t reloadM = 0;         // selected, but its entries were dropped
  FILE* streamM = nullptr;
  int32_t headerLineM = 0;     // lines before the header
  // First line after the last entry: comments between entries belong to the
  // section, so this is not simply header + 1 + entries.
  int32_t sectionEndM = 0;
  int32_t dirtyM = 0;
  std::deque<Entry> entriesM;
};

// --- the process-wide current file ---
// Makes the file current unless it already is (same resolved path); the old
// current file and the cursor are released.
void ZelConfigOpen(const char* path);
// Releases the cursor and loads the section: 1 when found, else 0.
int32_t ZelConfigSelectSection(const char* name);
// The value of the key in the current section, or null.
const char* ZelConfigGet(const char* key);
// The key of the first entry with that value, or null.
const char* ZelConfigFindKey(const char* value);
// See ZelConfigFile::Set.
int32_t ZelConfigSet(const char* key, const char* value);
// See ZelConfigFile::Write; -1 also when no file is current.
int32_t ZelConfigWrite();
// ZelConfigFile::Close of the current file (it stays current).
void ZelConfigClose();
// Puts the cursor on the section's first entry (none selected: at the end).
void ZelConfigRewind();
// 1 and the entry under the cursor (advancing it), 0 at the end. The texts
// live until the section changes.
int32_t ZelConfigNext(const char** key, const char** value);
// Releases the cursor and the current file.
void ZelConfigEnd();
// The current file, or null (for the network database).
ZelConfigFile* ZelConfigCurrent();

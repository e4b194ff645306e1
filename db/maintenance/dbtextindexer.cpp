/*
 * Carries text lines from host scratch files to an index file in the media file system. A derived
 * class writes lines to a file from OpenScratch and closes it; InstallIndexFile then sorts it,
 * folds it if asked, and copies it in under its final name. The private folder is made on first
 * use, shared by the object's scratch files and removed by the destructor. Sorting must come
 * before folding, because folding joins only neighbouring lines.
 */
#include "db/maintenance/dbtextindexer.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

extern char** environ;

namespace {

constexpr uint32_t kCopyPiece = 32768;

// Pieces stay whole so that every later offset keeps the sector alignment.
bool ReadFull(int fd, uint8_t* buffer, uint32_t size, uint32_t offset) {
  // A read may return less than asked, so it goes on until the piece is full; reaching the end of
  // the file early counts as failure.
  for (uint32_t done = 0; done < size;) {
    ssize_t got = pread(fd, buffer + done, size - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<uint32_t>(got);
  }
  return true;
}

}  // namespace

DbTextIndexer::~DbTextIndexer() {
  if (!scratchM) return;
  std::string folder = scratchM->Utf8();
  if (DIR* d = opendir(folder.c_str())) {
    // The folder can only be removed once it is empty, so its files go first; the scratch files
    // lie directly in it.
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink((folder + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(folder.c_str());
}

std::string DbTextIndexer::ScratchPath(const char* name) const {
  if (!scratchM) return "";
  return std::string(scratchM->Utf8()) + "/" + name;
}

FILE* DbTextIndexer::OpenScratch(const char* name) {
  if (!scratchM) {
    std::string tmp = KeluTmpDir();
    if (!KeluMakeDirs(tmp)) return nullptr;
    // mkdtemp writes the folder's real name over the X characters, so it needs a modifiable
    // string.
    std::string templ = tmp + "/DbTextIndexer.XXXXXX";
    if (!mkdtemp(&templ[0])) return nullptr;  // mode 0700
    ZelString::Create(&scratchM, Pool(), templ.c_str());
  }
  std::string path = ScratchPath(name);
  unlink(path.c_str());  // a leftover of this run's own earlier use
  return DbCreateScratchFile(path);
}

ZelStatus DbTextIndexer::SortIndexFile(const char* path) {
  std::vector<std::string> env;
  // Any inherited LC_ALL is left out, so that the one added below is the only one and the order
  // does not depend on the box's locale.
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
  env.emplace_back("LC_ALL=C");
  std::vector<char*> envp;
  // Pointers are taken only now that env is complete, since growing the vector could move the
  // strings.
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string file = path;
  // Input and output may be the same file because sort reads all its input before it writes the
  // result.
  char* argv[] = {const_cast<char*>("sort"), const_cast<char*>("-d"), const_cast<char*>("-f"),
                  const_cast<char*>("-u"), const_cast<char*>("-o"), &file[0], &file[0], nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sort", nullptr, nullptr, argv, envp.data()) != 0) return errDbSortFailed;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return errDbSortFailed;
  // A sort ended by a signal counts as failed, just like one with a non-zero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ZelStatus{kZelOk} : ZelStatus{errDbSortFailed};
}

// The lines "war<tab>a", "war<tab>b" and "zoo<tab>c" become a line feed, "war<tab>a b", a line
// feed and "zoo<tab>c". Keys are compared exactly, so "War" and "war" get lines of their own.
ZelStatus DbTextIndexer::CompressIndexFile(const char* input, const char* output) {
  FILE* in = fopen(input, "re");
  if (!in) return kZelOk;
  FILE* out = DbCreateScratchFile(output);
  if (!out) {
    fclose(in);
    return kZelOk;
  }
  // Whole lines: a name line has no length limit.
  char* line = nullptr;
  size_t capacity = 0;
  std::string last;
  bool any = false;
  ssize_t n;
  while ((n = getline(&line, &capacity, in)) >= 0) {
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    char* tab = static_cast<char*>(memchr(line, '\t', static_cast<size_t>(n)));
    // Skips lines without a tab, with an empty key or with an empty value.
    if (!tab || tab == line || tab + 1 == line + n) continue;
    std::string key(line, static_cast<size_t>(tab - line));
    if (any && key == last) {
      fprintf(out, " %s", tab + 1);
    } else {
      fprintf(out, "\n%s\t%s", key.c_str(), tab + 1);
      last = key;
      any = true;
    }
  }
  free(line);
  fclose(in);
  fclose(out);
  return kZelOk;
}

ZelStatus DbTextIndexer::InstallIndexFile(const char* dir, const char* name, bool folded) {
  std::string path = ScratchPath(name);
  if (path.empty()) return kZelOk;  // the scratch file never opened: nothing to install
  ZelStatus err = SortIndexFile(path.c_str());
  if (err) {
    ZelLog(DbGetLogId(), 3, "DbTextIndexer", "Error sorting %s: %s", name, ZelErrorName(err));
    unlink(path.c_str());
    return err;
  }
  if (folded) {
    std::string compressed = path + ".compressed";
    unlink(compressed.c_str());
    CompressIndexFile(path.c_str(), compressed.c_str());
    unlink(path.c_str());
    // From here on path names the folded file, so the copy and the last unlink act on it.
    path = compressed;
  }
  err = CopyIntoMfs(dir, name, path);
  unlink(path.c_str());
  return err;
}

ZelStatus DbTextIndexer::CopyIntoMfs(const char* dir, const char* name, const std::string& path) {
  struct stat st;
  // Without a regular file there is nothing to install, which is not an error; a fold that could
  // not create its output ends here too.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kZelOk;
  // One buffer serves all attempts, so it is taken before the transaction and given back after it,
  // whatever the outcome.
  uint8_t* chunk = static_cast<uint8_t*>(Pool()->GetChunk(kCopyPiece, kOwnerDbgc));
  if (!chunk) return errDbNoMemory;
  std::string target = std::string(dir) + "/" + name;
  uint32_t size = static_cast<uint32_t>(st.st_size);
  // Allocating, relinking the name and filling the file share one transaction, so the name and its
  // new contents change together.
  ZelStatus err = DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
    uint32_t fsid = 0;
    ZelStatus e = FsFile::Allocate(trans, FsFile::tyFile, size, &fsid);
    if (e) return e;
    // Unlinking a name that is not there aborts the transaction: look first.
    uint32_t old = 0;
    uint8_t type = 0;
    if (NmPath::Lookup(Pool(), target.c_str(), &old, &type) == kZelOk &&
        (e = NmPath::Unlink(Pool(), target.c_str())))
      return e;
    if ((e = NmPath::LinkMakingDirectories(Pool(), target.c_str(), fsid))) return e;
    // Opened anew in each attempt, which then copies from offset 0 into the file it has just
    // allocated.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errDbRunRead;
    for (uint32_t offset = 0; offset < size && !e;) {
      // The last piece may be shorter: 70000 bytes are copied as 32768, 32768 and 4464.
      uint32_t want = std::min(kCopyPiece, size - offset);
      if (!ReadFull(fd, chunk, want, offset)) {
        e = errDbRunRead;
        break;
      }
      e = FsFile::SetPart(trans, FsFile::tyFile, fsid, offset, chunk, want);
      offset += want;
    }
    close(fd);
    return e;
  });
  Pool()->ReturnChunk(chunk);
  return err;
}

#pragma once
// DbTextIndexer: the base of the indexers whose indexes are text lines. The
// lines go into scratch files of a private folder under the box's temporary
// folder, are sorted by the system's sort, optionally folded to one line per
// key, and copied into the media file system as one index file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/maintenance/dbgcplugins.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class DbTextIndexer : public DbGcIndexer {
 public:
  DbTextIndexer() = default;
  // Removes the scratch folder with whatever is left in it.
  ~DbTextIndexer() override;

  // Sorts the scratch file of name, folds it when folded, and links the
  // result as dir/name, replacing an entry of that name. The scratch files
  // are removed. A failed sort installs nothing and is logged.
  ZelStatus InstallIndexFile(const char* dir, const char* name, bool folded);
  // Sorts path in place as "sort -d -f -u -o path path" with LC_ALL=C,
  // started without a shell; errDbSortFailed unless sort exits with 0.
  static ZelStatus SortIndexFile(const char* path);
  // One line per key from sorted key-tab-value lines: each key line is
  // preceded by a line feed and its values are joined by blanks; no final
  // line feed. Nothing is written when either file cannot be opened. 0.
  static ZelStatus CompressIndexFile(const char* input, const char* output);

 protected:
  // A new scratch file of name for writing (created exclusively, mode
  // 0600, in the private folder made on first use); null when it cannot be.
  // The caller closes it.
  FILE* OpenScratch(const char* name);
  // The host path of the scratch file of name; "" without a folder.
  std::string ScratchPath(const char* name) const;

 private:
  ZelStatus CopyIntoMfs(const char* dir, const char* name, const std::string& path);

  ref<ZelString> scratchM;  // host path of the private folder; none until used
};

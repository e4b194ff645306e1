// The name space rebuilt: the names the old tree still gives, read before
// the root is replaced, then every file linked again.
#include <set>

#include "mfs/mfscheck_internal.h"
#include "mfs/mfscheckdb.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"

using namespace mfscheck_internal;

namespace mfscheck {

void RefCount::WalkDirectory(uint32_t nodeFsid, const std::string& path, std::set<uint32_t>* seen,
                             std::map<uint32_t, std::vector<std::string>>* names,
                             std::vector<std::string>* dirs) {
  if (!seen->insert(nodeFsid).second) return;  // a loop in a damaged tree
  auto it = dirPagesM.find(nodeFsid);
  if (it == dirPagesM.end()) return;
  for (const MfsCheckDirEntry& e : it->second.entries) {
    if (!it->second.leaf) {
      WalkDirectory(e.fsid, path, seen, names, dirs);
      continue;
    }
    if (e.name.empty() || e.name.find('/') != std::string::npos) continue;
    std::string full = path + "/" + e.name;
    if (full.size() >= kNmPathMax) continue;
    // The node's own type, not the entry's copy: a wrong type byte must not
    // hide a file's name or a directory's contents.
    if (typesM.Get(e.fsid) == FsFile::tyDir) {
      dirs->push_back(full);
      WalkDirectory(e.fsid, full, seen, names, dirs);
    } else {
      (*names)[e.fsid].push_back(full);
    }
  }
}

std::map<uint32_t, std::vector<std::string>> RefCount::NamesByFile(std::vector<std::string>* dirs) {
  std::map<uint32_t, std::vector<std::string>> names;
  std::set<uint32_t> seen;
  std::vector<std::string> made;
  WalkDirectory(kNmRootFsid, "", &seen, &names, dirs ? dirs : &made);
  return names;
}

void RefCount::RebuildNameSpace(ZelMempool* pool) {
  PRINT(4, "Rebulding all directories\n");
  // Every name the old tree still gives, read before the root is replaced.
  std::vector<std::string> dirs;
  std::map<uint32_t, std::vector<std::string>> names = NamesByFile(&dirs);

  static const uint8_t kEmptyRoot[4] = {0x00, 0x04, 0x03, 0x00};
  TmTransaction* t = new TmTransaction();
  ZelStatus err = FsFile::Set(t, FsFile::tyDir, kNmRootFsid, kEmptyRoot, sizeof kEmptyRoot);
  err = TmTransaction::CommitOrAbort(t, err);
  delete t;
  PRINT(3, "Wrote new, empty root directory (%s)\n", ZelErrorName(err));
  if (err) PRINT(2, "Error re-creating root directory: %s\n", ZelErrorName(err));
  NmPath::FlushNameCache();

  for (uint32_t fsid : storedM.Keys()) {
    IntBag* bag = fromDirsM.Get(fsid);
    std::vector<std::string> paths;
    if (typesM.Get(fsid) != FsFile::tyDir) {
      auto it = names.find(fsid);
      if (it != names.end()) paths = it->second;
    }
    const bool db = dbFilesM.Has(fsid);
    if (!bag && paths.empty() && !db) continue;
    t = new TmTransaction();
    err = kZelOk;
    for (int32_t i = 0; bag && i < bag->Count() && !err; i++) err = FsFile::Deref(t, fsid);
    fromDirsM.Forget(fsid);
    if (!err && db) err = MfsCheckTheDatabase()->PathNames(pool, fsid, &paths);
    std::set<std::string> linked;
    for (const std::string& path : paths) {
      if (err) break;
      if (!linked.insert(path).second) continue;
      err = NmPath::LinkMakingDirectories(pool, path.c_str(), fsid);
      PRINT(3, "Link %6ld %-30s (%s)\n", static_cast<long>(fsid), path.c_str(), ZelErrorName(err));
    }
    err = TmTransaction::CommitOrAbort(t, err);
    if (err) PRINT(2, "Error re-linking file %ld: %s\n", static_cast<long>(fsid), ZelErrorName(err));
    delete t;
  }
  // Named directories come back too, empty ones included.
  for (const std::string& dir : dirs) {
    t = new TmTransaction();
    err = NmPath::MakeDirectories(pool, (dir + "/").c_str());
    err = TmTransaction::CommitOrAbort(t, err);
    if (err) PRINT(2, "Error re-making directory %s: %s\n", dir.c_str(), ZelErrorName(err));
    delete t;
  }
}

}  // namespace mfscheck

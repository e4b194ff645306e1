// Path operations over the directory tree.
#include "mfs/nmpath.h"

#include <cstring>

#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/nmcache.h"
#include "mfs/nmdir.h"
#include "mfs/tmtrans.h"
#include "runtime/perflog.h"

namespace {

// Directory resolution copies each component here (one per process).
char componentG[kNmComponentMax + 1];

// A name under a directory: the cache first, else the directory's root node.
ZelStatus LookupIn(ZelMempool* pool, uint32_t dirFsid, const char* name, uint32_t* fsid,
                   uint8_t* type) {
  NmCache* cache = NmCache::Current();
  if (cache && cache->Lookup(dirFsid, name, fsid, type) == 0) return 0;
  NmActive* dir = nullptr;
  ZelStatus err = NmActive::Activate(pool, dirFsid, nullptr, false, &dir);
  if (!err) err = NmActive::LookupEntry(dir, name, fsid, type, false);
  return err;
}

// Walks dirPath from the root. With avoid set, a walk that passes that
// directory (or ends on it) answers errNmIsDirectory.
ZelStatus Resolve(ZelMempool* pool, const char* dirPath, uint32_t avoid, NmActive** root) {
  ZelPerfTimer timer(0x30007);  // every walk counts, not only the public one
  *root = nullptr;
  if (!dirPath || !*dirPath) return errNmEmptyName;
  uint32_t fsid = kNmRootFsid;
  const char* p = dirPath + 1;
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t len = end ? size_t(end - p) : std::strlen(p);
    if (len == 0 || len > kNmComponentMax) return errNmEmptyName;
    std::memcpy(componentG, p, len);
    componentG[len] = 0;
    uint8_t type = 0;
    ZelStatus err = LookupIn(pool, fsid, componentG, &fsid, &type);
    if (err) return err;
    if (type != FsFile::tyDir) return errNmNotDirectory;
    if (avoid && fsid == avoid) return errNmIsDirectory;
    if (!end) break;
    p = end + 1;  // a directory path may end in "/"
  }
  return NmActive::Activate(pool, fsid, nullptr, false, root);
}

// Splits and resolves the directory: the name in name, its directory's
// root node in *dir.
ZelStatus SplitResolve(ZelMempool* pool, const char* path, uint32_t avoid, char* name,
                       NmActive** dir, NmPath::DirMemo* memo = nullptr) {
  char dirPath[kNmPathMax];
  ZelStatus err = NmPath::SplitPath(path, dirPath, name);
  if (err) return err;
  // "/a//b": the empty component sits just before the name, where the
  // directory's walk would take it for a trailing "/".
  const char* slash = std::strrchr(path, '/');
  if (slash > path && slash[-1] == '/') return errNmEmptyName;
  if (memo && memo->dirM && std::strcmp(memo->pathM, dirPath) == 0) {
    // As the walk's activation would: nothing more in a failed transaction.
    *dir = nullptr;
    if ((err = TmTransaction::Current()->ReadyForActivation()) != 0) return err;
    *dir = memo->dirM;
    return 0;
  }
  err = Resolve(pool, dirPath, avoid, dir);
  if (memo) {
    memo->dirM = err ? nullptr : *dir;
    if (!err) std::strcpy(memo->pathM, dirPath);
  }
  return err;
}

}  // namespace

ZelStatus NmPath::SplitPath(const char* path, char* dir, char* name) {
  if (!path || !*path) return errNmEmptyName;
  size_t len = std::strlen(path);
  if (len >= kNmPathMax) return errNmPathTooLong;
  const char* slash = std::strrchr(path, '/');
  if (!slash) return errNmEmptyName;
  size_t dirLen = size_t(slash - path);
  if (dirLen == 0) {
    std::strcpy(dir, "/");
  } else {
    std::memcpy(dir, path, dirLen);
    dir[dirLen] = 0;
  }
  std::strcpy(name, slash + 1);
  return 0;
}

ZelStatus NmPath::ResolveDirectory(ZelMempool* pool, const char* dirPath, NmActive** root) {
  return Resolve(pool, dirPath, 0, root);
}

namespace {

ZelStatus LookupPath(ZelMempool* pool, const char* path, uint32_t* fsid, uint8_t* type, bool askCache) {
  ZelPerfTimer timer(0x30001);
  if (path && std::strcmp(path, "/") == 0) {
    *fsid = kNmRootFsid;
    *type = FsFile::tyDir;
    return 0;
  }
  char name[kNmPathMax];
  NmActive* dir;
  ZelStatus err = SplitResolve(pool, path, 0, name, &dir);
  if (!err) err = NmActive::LookupEntry(dir, name, fsid, type, askCache);
  return err;
}

}  // namespace

ZelStatus NmPath::Lookup(ZelMempool* pool, const char* path, uint32_t* fsid, uint8_t* type) {
  return LookupPath(pool, path, fsid, type, true);
}

ZelStatus NmPath::LookupFile(ZelMempool* pool, const char* path, uint32_t* fsid, uint8_t* type) {
  return LookupPath(pool, path, fsid, type, false);
}

ZelStatus NmPath::Link(ZelMempool* pool, const char* path, uint32_t fsid, bool abortIfTaken,
                       DirMemo* memo) {
  ZelPerfTimer timer(0x30002);
  char name[kNmPathMax];
  NmActive* dir;
  ZelStatus err = SplitResolve(pool, path, 0, name, &dir, memo);
  if (!err) err = NmActive::LinkEntry(dir, name, fsid, false, abortIfTaken);
  return err;
}

ZelStatus NmPath::Unlink(ZelMempool* pool, const char* path, bool abortIfMissing, DirMemo* memo) {
  ZelPerfTimer timer(0x30003);
  char name[kNmPathMax];
  NmActive* dir;
  ZelStatus err = SplitResolve(pool, path, 0, name, &dir, memo);
  if (!err) err = NmActive::UnlinkEntry(dir, name, false, abortIfMissing);
  return err;
}

ZelStatus NmPath::Rename(ZelMempool* pool, const char* oldPath, const char* newPath) {
  ZelPerfTimer timer(0x30004);
  char oldName[kNmPathMax], newName[kNmPathMax];
  NmActive *oldDir, *newDir;
  uint32_t fsid = 0;
  uint8_t type = 0;
  ZelStatus err = SplitResolve(pool, oldPath, 0, oldName, &oldDir);
  if (!err) err = NmActive::LookupEntry(oldDir, oldName, &fsid, &type);
  if (err) return err;
  // A directory moved below itself would leave its subtree unreachable.
  err = SplitResolve(pool, newPath, type == FsFile::tyDir ? fsid : 0, newName, &newDir);
  if (err) return err;
  err = NmActive::UnlinkEntry(oldDir, oldName, true);
  if (err) return err;
  err = NmActive::LinkEntry(newDir, newName, fsid, true);
  if (err && TmTransaction::Current()->State() == TmTransaction::tyActive) {
    NmActive::LinkEntry(oldDir, oldName, fsid, true);
  }
  return err;
}

ZelStatus NmPath::Mkdir(ZelMempool* pool, const char* path, uint32_t* fsid) {
  ZelPerfTimer timer(0x30005);
  *fsid = 0;
  char name[kNmPathMax];
  NmActive* parent;
  NmActive* dir;
  ZelStatus err = SplitResolve(pool, path, 0, name, &parent);
  if (!err) err = NmActive::Activate(pool, 0, nullptr, true, &dir);
  if (err) return err;
  FsAssertText(dir->Id() != 0, "idDirNew != 0");
  err = NmActive::LinkEntry(parent, name, dir->Id(), true);
  if (!err) *fsid = dir->Id();
  return err;
}

ZelStatus NmPath::Rmdir(ZelMempool* pool, const char* path) {
  ZelPerfTimer timer(0x30006);
  char dirPath[kNmPathMax], name[kNmPathMax];
  ZelStatus err = SplitPath(path, dirPath, name);
  NmActive* dir;
  if (!err) err = Resolve(pool, path, 0, &dir);
  if (err) return err;
  if (dir->Size() != kNmPageHeader) return errNmDirectoryNotEmpty;
  NmActive* parent;
  err = Resolve(pool, dirPath, 0, &parent);
  if (!err) err = NmActive::UnlinkEntry(parent, name, true);
  return err;
}

ZelStatus NmPath::MakeDirectories(ZelMempool* pool, const char* path) {
  if (!path || !*path || std::strlen(path) >= kNmPathMax) return errNmEmptyName;
  uint32_t fsid = kNmRootFsid;
  const char* p = path + 1;
  for (const char* end; (end = std::strchr(p, '/')) != nullptr; p = end + 1) {
    size_t len = size_t(end - p);
    if (len == 0) return errNmEmptyName;
    char component[kNmPathMax];
    std::memcpy(component, p, len);
    component[len] = 0;
    uint32_t child = 0;
    uint8_t type = 0;
    ZelStatus err = LookupIn(pool, fsid, component, &child, &type);
    if (err == errNmNameNotFound) {
      NmActive* here;
      NmActive* made;
      err = NmActive::Activate(pool, fsid, nullptr, false, &here);
      if (!err) err = NmActive::Activate(pool, 0, nullptr, true, &made);
      if (err) return err;
      FsAssertText(made->Id() != 0, "idAncestor != 0");
      err = NmActive::LinkEntry(here, component, made->Id(), true);
      if (err) return err;
      child = made->Id();
      type = FsFile::tyDir;
    } else if (err) {
      return err;
    }
    if (type != FsFile::tyDir) return errNmNotDirectory;
    fsid = child;
  }
  return 0;
}

ZelStatus NmPath::LinkMakingDirectories(ZelMempool* pool, const char* path, uint32_t fsid, bool abortIfTaken,
                                        DirMemo* memo) {
  ZelStatus err = Link(pool, path, fsid, abortIfTaken, memo);
  if (err == errNmNameNotFound) {
    err = MakeDirectories(pool, path);
    if (!err) err = Link(pool, path, fsid, abortIfTaken, memo);
  }
  return err;
}

ZelStatus NmPath::Copy(ZelMempool* pool, const char* sourcePath, const char* targetPath) {
  uint32_t fsid = 0, copy = 0;
  uint8_t type = 0;
  ZelStatus err = Lookup(pool, sourcePath, &fsid, &type);
  if (err) return err;
  TmTransaction* trans = TmTransaction::Current();
  if (type == FsFile::tyDir) {
    // Its link would be refused; a copied node page would also name the
    // entries without holding references on them.
    trans->Abort(errNmIsDirectory);
    return errNmIsDirectory;
  }
  err = FsFile::Copy(trans, fsid, &copy);
  if (!err) err = Link(pool, targetPath, copy);
  return err;
}

void NmPath::FlushNameCache() {
  if (NmCache* cache = NmCache::Current()) cache->Clear();
}

#pragma once
// NmPath: path operations over the directory tree rooted at fsid 1. Every
// operation runs in the calling thread's current transaction; the pool is
// where NmActive nodes and strings are allocated. A path is "/" followed by
// components separated by "/", fewer than 500 bytes; its first character
// is taken as the leading "/" and not examined.
#include <cstdint>

#include "mfs/nmentry.h"
#include "runtime/zelstatus.h"

class NmActive;
class ZelMempool;

// errNmNameNotFound 0x70001, errNmNameAlreadyExists 0x70002 and
// errNmDirectoryNotEmpty 0x70006 are in zelstatus.h; the empty name 0x70003
// and the rest in mfs/nmentry.h.
enum : ZelStatus {
  errNmPathTooLong = 0x70004,   // 500 bytes or more
  errNmNotDirectory = 0x70005,  // a component that is not a directory
};

constexpr uint32_t kNmPathMax = 500;        // paths are shorter than this
constexpr uint32_t kNmComponentMax = 498;   // longest component walked
constexpr uint32_t kNmRootFsid = 1;

class NmPath {
 public:
  // The directory the last path of a run resolved, answering the next path
  // of the same directory without a walk (a commit's names, sorted, fall
  // mostly in a few directories). Only inside the transaction that filled
  // it, while no directory is moved or removed (links and unlinks of files
  // move none).
  struct DirMemo {
    char pathM[kNmPathMax] = {0};
    NmActive* dirM = nullptr;
  };

  // All calls: REQUIRES a current transaction in the thread. Path errors:
  // errNmEmptyName (no "/", an empty component), errNmPathTooLong,
  // errNmNotDirectory, errNmNameNotFound for a missing component.
  // A link or unlink refused inside the directory aborts the transaction;
  // a path that does not resolve leaves it running (LinkMakingDirectories
  // relies on that).
  // "/" answers fsid 1, type 4 without touching the disk.
  // Otherwise *fsid and *type of the name the path ends in.
  static ZelStatus Lookup(ZelMempool* pool, const char* path, uint32_t* fsid, uint8_t* type);
  // As Lookup, for a caller after a name that is not a directory: the name
  // cache, which holds only directories, is not asked for the last name.
  // Answers what Lookup answers, a directory's name included.
  static ZelStatus LookupFile(ZelMempool* pool, const char* path, uint32_t* fsid, uint8_t* type);
  // Links a file that is not a directory (a directory: 0x7000b).
  // The link takes a reference on fsid; errNmNameAlreadyExists when taken,
  // which leaves the transaction running without abortIfTaken.
  static ZelStatus Link(ZelMempool* pool, const char* path, uint32_t fsid, bool abortIfTaken = true,
                        DirMemo* memo = nullptr);
  // Unlinks a name that is not a directory.
  // Drops the link's reference: an object left without one goes when the
  // transaction commits. A missing name leaves the transaction running
  // without abortIfMissing.
  static ZelStatus Unlink(ZelMempool* pool, const char* path, bool abortIfMissing = true,
                          DirMemo* memo = nullptr);
  // Moves the name (directories too). A directory is never moved into its
  // own subtree: that answers errNmIsDirectory and changes nothing.
  static ZelStatus Rename(ZelMempool* pool, const char* oldPath, const char* newPath);
  // A new empty directory under the path; *fsid is 0 on failure.
  // Its one reference is its link.
  static ZelStatus Mkdir(ZelMempool* pool, const char* path, uint32_t* fsid);
  // Removes an empty directory (else errNmDirectoryNotEmpty).
  static ZelStatus Rmdir(ZelMempool* pool, const char* path);
  // The root node of the directory the path names.
  // *root belongs to the transaction (never delete it); a trailing "/" is
  // allowed.
  static ZelStatus ResolveDirectory(ZelMempool* pool, const char* dirPath, NmActive** root);
  // Creates every missing directory before the path's last "/".
  // errNmNotDirectory when a component is a file.
  static ZelStatus MakeDirectories(ZelMempool* pool, const char* path);
  // Link; when the directory is missing, make it and link again.
  static ZelStatus LinkMakingDirectories(ZelMempool* pool, const char* path, uint32_t fsid,
                                         bool abortIfTaken = true, DirMemo* memo = nullptr);
  // A copy of the source file, of the same type, linked under the target.
  // A directory answers errNmIsDirectory and aborts the transaction.
  static ZelStatus Copy(ZelMempool* pool, const char* sourcePath, const char* targetPath);
  // Empties the volume's name cache. REQUIRES: nothing else uses it now.
  static void FlushNameCache();

  // REQUIRES: dir and name hold kNmPathMax bytes each. dir is "/" for a
  // name in the root.
  // errNmEmptyName without a "/", errNmPathTooLong; nothing is looked up.
  static ZelStatus SplitPath(const char* path, char* dir, char* name);
};

#pragma once
// Per-process snapshots of sets of database objects that are read again and
// again. A list watches one key of the watch table (an fsid, or the negated
// type code of the objects it lists) and is rebuilt only once a writer broke
// that watch. The directory-backed lists and their iterators are here.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbCached;
class ZelLockUnshared;
class ZelString;

class DbCacheList : public ZelCore {
 public:
  // Make with operator new (size, pool). Takes an owner number of its own;
  // the concrete list sets watchKeyM.
  DbCacheList();
  ~DbCacheList() override;

  // True when the list must be rebuilt although its watch stands.
  virtual bool FNeedsReload() { return false; }
  // The class name, for log lines.
  virtual const char* GetName() const = 0;
  // Rebuilds the contents. REQUIRES: the lock held.
  virtual ZelStatus Reload() = 0;

  // Reloads when stale: 0, or 0x10014 when a writer broke the watch during
  // the reload, or the reload's error (the next call reloads again).
  ZelStatus EnsureLoaded();
  // REQUIRES: the lock held.
  ZelStatus EnsureLoadedLocked();
  // Inside a job: loads, registers the list with the job and answers
  // whether the snapshot still stands. 0 and nothing done outside a job.
  ZelStatus LoadInJob();
  // EnsureLoaded in a job of its own, not retried.
  ZelStatus LoadNow();
  // Breaks every process's watch on the key (0x10001 while a lock holds it).
  ZelStatus MarkChanged();

  int32_t GetChangeCount() const { return changeCountM; }
  void IncrementChangeCount() { changeCountM++; }
  uint32_t GetWatchOwner() const { return watchOwnerM; }
  uint32_t GetWatchKey() const { return static_cast<uint32_t>(watchKeyM); }
  ZelLockUnshared* GetLock() const { return pLockM; }

  // Fields in order.
  ZelLockUnshared* pLockM;
  int32_t watchKeyM;
  uint32_t watchOwnerM;
  int32_t changeCountM;
};

// Holds a list's lock for a scope.
class DbCacheListLock {
 public:
  explicit DbCacheListLock(const DbCacheList* list);
  ~DbCacheListLock();
  DbCacheListLock(const DbCacheListLock&) = delete;
  DbCacheListLock& operator=(const DbCacheListLock&) = delete;

 private:
  ZelLockUnshared* pLockM;
};

class DbGenericList : public DbCacheList {
 public:
  // REQUIRES: made by operator new (size, pool). The list keeps a copy of path.
  DbGenericList(const char* path, int32_t watchKey, uint16_t elementType);
  ~DbGenericList() override;

  // Under the lock: the element count and the change count.
  void GetCount(int32_t* count, int32_t* changeCount);
  // Reads the directory again; a missing directory is an empty list.
  ZelStatus Reload() override;
  ZelStatus ScanDirectory(const char* path);
  const ZelString* GetPath() const { return pathM.get(); }

  class Iterator : public ZelCore {
   public:
    // Make with operator new (size, pool), then Attach.
    Iterator() : ZelCore(kOwnerDatabase) {}
    ~Iterator() override;
    // Keeps a reference to list and loads its first element.
    void Attach(DbGenericList* list);
    virtual void Next();
    // The element at position into current; 0x30021 once the list reloaded.
    virtual ZelStatus LoadCurrent();
    // Next while the element is gone (errDbNotFound) and more remain.
    void NextSkippingMissing();
    bool FMore() const { return positionM < countM && errorM == kZelOk; }
    ZelStatus GetError() const { return errorM; }
    // A new reference to the current element's handle (null before a load).
    ref<DbCached> GetCurrent() const;

    // Fields in order.
    ref<DbGenericList> listM;
    int32_t countM = 0;
    int32_t listChangeCountM = 0;
    int32_t positionM = 0;
    ZelStatus errorM = kZelOk;
    ref<DbCached> currentM;
  };

  // A new iterator over the list, on its first element.
  virtual ref<Iterator> CreateIterator();

  // Fields in order.
  ref<ZelString> pathM;
  DbIdList idsM;
  uint16_t elementTypeM;
};

// Every list watches the negated type code of what it lists.
constexpr int32_t kDbWatchRecording = -14;
constexpr int32_t kDbWatchEpisodia = -48;
constexpr int32_t kDbWatchShowcase = -18;
constexpr int32_t kDbWatchTheme = -75;
constexpr int32_t kDbWatchOrqMiniGuide = -104;

class DbCancelledRecordingList : public DbGenericList {
 public:
  DbCancelledRecordingList();
  const char* GetName() const override { return "DbCancelledRecordingList"; }
};

class DbDemoRecordingList : public DbGenericList {
 public:
  DbDemoRecordingList();
  const char* GetName() const override { return "DbDemoRecordingList"; }
};

class DbPendingRecordingList : public DbGenericList {
 public:
  DbPendingRecordingList();
  const char* GetName() const override { return "DbPendingRecordingList"; }
};

class DbNowShowingList : public DbGenericList {
 public:
  // path: one of the three now-showing directories.
  explicit DbNowShowingList(const char* path);
  const char* GetName() const override { return "DbNowShowingList"; }
};

class DbEpisodiaList : public DbGenericList {
 public:
  DbEpisodiaList();
  const char* GetName() const override { return "DbEpisodiaList"; }
};

class DbShowcaseList : public DbGenericList {
 public:
  DbShowcaseList();
  const char* GetName() const override { return "DbShowcaseList"; }
};

class DbThemeList : public DbGenericList {
 public:
  DbThemeList();
  const char* GetName() const override { return "DbThemeList"; }
  ref<Iterator> CreateIterator() override;

  // Steps inside a transaction over entries that are not Theme files.
  class Iterator : public DbGenericList::Iterator {
   public:
    void Next() override;
  };
};

class DbOrqMiniGuideList : public DbGenericList {
 public:
  DbOrqMiniGuideList();
  const char* GetName() const override { return "DbOrqMiniGuideList"; }
};

#pragma once
// The preview tags that arrived for each recording being made (live caches
// included): the tag that belongs to a point of playback by key and time,
// as a LinkTag for the screens, and the tags of a finished recording kept
// in the database beside it so that they are found again later.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "media/tags/gxfields.h"
#include "media/tags/tvtaghandler.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbLinkTag;
class GXGlimra3Tag;
class ZelMempool;

// The pool owner of the manager's objects.
constexpr int32_t kOwnerTagManager = 30;
// Milliseconds: the largest distance between a tag and the playback time
// at which the tag still counts.
constexpr uint32_t kRmTagWindow = 0x180051;

class TvTagItem : public ZelCore {
 public:
  // Make with operator new(size, pool); tag counted.
  TvTagItem(const TvTagRecord& record, GXDataType* tag)
      : ZelCore(kOwnerTagManager), recordM(record), pTagM(tag) {}

  TvTagRecord recordM;
  ref<GXDataType> pTagM;
};

class TvTagItemList : public ZelCore {
 public:
  // Make with operator new(size, pool): no items.
  TvTagItemList(const DbObjId& recording, int32_t input);
  ~TvTagItemList() override;

  // The preview tag of key nearest to time within the tag window, made
  // into a LinkTag in pool; a preview for another key on the way cancels
  // the candidate. Null when none.
  ref<DbLinkTag> FindNearest(int32_t key, uint32_t timeMs, ZelMempool* pool) const;

  DbObjId refRecordingM;
  int32_t nInputM;
  ZelCoreArray itemsM;
};

class TvTagManager : public ZelCore {
 public:
  // Make with operator new(size, pool); new objects are made in pool.
  explicit TvTagManager(ZelMempool* pool);
  ~TvTagManager() override;

  // Appends the tag (the reference is taken over) to the recording's list,
  // made first with the record's input. 0.
  ZelStatus AddTag(const DbObjId& recording, const TvTagRecord& record, ref<GXDataType> tag);
  bool HasTags(const DbObjId& recording);
  // Empties array and fills it with the list's items (none without a list). 0.
  ZelStatus CopyTags(const DbObjId& recording, ZelCoreArray* array);
  // Stores each preview tag of the recording's list with the recording, the
  // offset taken from start. Every tag is tried; the answer is the first
  // failure, 0 when all were stored or there is no list.
  ZelStatus SaveTags(const DbObjId& recording, const ZelTime& start);
  // From the list, else from the database (searched outside the lock).
  ref<DbLinkTag> GetLinkTag(const DbObjId& recording, int32_t key, uint32_t timeMs);
  // From the first list of the input only.
  ref<DbLinkTag> GetLinkTagForInput(int32_t input, int32_t key, uint32_t timeMs);
  void RemoveList(const DbObjId& recording);
  void RemoveListForInput(int32_t input);
  // Drops the list's items of the stream. 0.
  ZelStatus RemoveStreamTags(const DbObjId& recording, uint32_t streamId);
  // The first matching list. REQUIRES: the lock held.
  TvTagItemList* FindList(const DbObjId& recording) const;
  TvTagItemList* FindListForInput(int32_t input) const;

 private:
  ZelCoreArray listsM;
  ZelMempool* pPoolM;
  volatile int32_t lockM;
};

// A new LinkTag in pool from the version-3 preview, stored nowhere.
ref<DbLinkTag> MakeLinkTag(ZelMempool* pool, const GXGlimra3Tag* tag);
// In one transaction: the tag as a new LinkTag, an AuxInfo naming it at
// timeMs less start, listed in the recording's AuxInfos. The first failure.
ZelStatus SaveTagNoRetry(ZelMempool* pool, const DbObjId& recording, const GXGlimra3Tag* tag, uint32_t timeMs,
                         const ZelTime& start);
ZelStatus SaveTag(ZelMempool* pool, const DbObjId& recording, const GXGlimra3Tag* tag, uint32_t timeMs,
                  const ZelTime& start);
// The stored LinkTag of key nearest to time within the tag window; *out
// null when none. Transient statuses are answered (the job runs again).
ZelStatus FindRecordedLinkTagNoRetry(const DbObjId& recording, int32_t key, uint32_t timeMs, ref<DbLinkTag>* out);
ZelStatus FindRecordedLinkTag(ZelMempool* pool, const DbObjId& recording, int32_t key, uint32_t timeMs,
                              ref<DbLinkTag>* out);

// Makes the process's manager in pool and registers it with the media
// registry: 0, or 0xffff without a registry (nothing is made then).
ZelStatus CreateTagManager(ZelMempool* pool);
// A new reference to the registered manager, or null.
void GetTagManager(ref<TvTagManager>* out);

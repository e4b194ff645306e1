#pragma once
// The to-do list: the recordings named under "/Recording/Active", in name
// order, without the class of running and finished ones ('1') and without
// those the screen's filter rejects. The directory is read once per
// FetchFirst; FetchNext walks that snapshot.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "db/core/dbobjid.h"
#include "db/query/dbquery.h"

class DbRecording;
class DbRecordingBehavior;
class ZelMempool;

// Called in the query's job on the task manager's thread: non-zero keeps
// the recording.
using DbToDoListFilter = int32_t (*)(DbRecording* recording, DbRecordingBehavior* behavior, void* userDatum);

class DbToDoListQuery : public DbQuery {
 public:
  using DbQuery::DbQuery;
};

class DbToDoListQueryItem : public DbQueryItem {
 public:
  DbToDoListQueryItem(int32_t index, const DbObjId& recording) : indexM(index), recordingM(recording) {}
  // Brings the recording and its showing into the object cache; one step.
  ZelStatus Fill(int32_t step, int32_t* more) override;
  int32_t FStillValid() override { return 1; }

  int32_t indexM;  // in the query's snapshot when made
  DbObjId recordingM;
};

class DbToDoListQueryImpl : public DbToDoListQuery {
 public:
  // A new query in pool; filter may be null (every recording passes) and
  // userDatum goes to it unchanged. Idle until SetActive.
  static ref<DbToDoListQueryImpl> Create(ZelMempool* pool, EvtPipeElem* listener, int32_t capacity, int32_t priority,
                                         int32_t urgentOrder, int32_t backgroundOrder, uint32_t flags,
                                         DbToDoListFilter filter, void* userDatum);
  DbToDoListQueryImpl(EvtPipeElem* listener, int32_t capacity, int32_t priority, int32_t urgentOrder,
                      int32_t backgroundOrder, uint32_t flags, DbToDoListFilter filter, void* userDatum);

  ZelStatus FetchFirst(ref<DbQueryItem>* out) override;
  ZelStatus FetchNext(DbQueryItem* anchor, int32_t direction, ref<DbQueryItem>* out) override;
  void ReAnchor(DbQueryItem*) override {}
  ZelStatus DeliverItem(int32_t) override { return kZelOk; }

  // The recording of the held item index, fetched in a retried job of the
  // caller's thread; null when index is not held or the fetch failed.
  ref<DbRecording> GetRecording(int32_t index);

  // Fields in order (after the framework's).
  DbIdList recordingsM;
  DbToDoListFilter filterM;
  void* userDatumM;

 private:
  ZelStatus LoadReferences();
  // Whether reference i passes; errDbNotFound (deleted since the scan)
  // answers 0 with keep clear.
  ZelStatus Accepts(int32_t i, int32_t* keep);
  ZelStatus Walk(int32_t from, int32_t direction, ref<DbQueryItem>* out);
};

#pragma once
// The recorder's answers about one showing that the recording screens ask:
// the recording-list items of its time on its station, its program id and
// whether it is pay-per-view.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"

class DbShowing;
class ZelMempool;

// The items of "/Recording/Active" on the showing's station whose showing
// overlaps it, in the list's order, appended to items (DbRecordingListItem).
// None is no failure. REQUIRES: a job.
ZelStatus GetRecordingListItems(const DbShowing* showing, ZelCoreArray* items);
// The packed 64-bit id of the showing's program; 0 without a showing or a
// program. A retried job of its own.
uint64_t GetShowingProgramId(ZelMempool* pool, const DbShowing* showing);
// Whether the showing's station is pay-per-view; false when that cannot
// be read. A retried job of its own.
bool IsPayPerViewShowing(ZelMempool* pool, const DbShowing* showing);

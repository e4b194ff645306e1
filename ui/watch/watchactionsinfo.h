#pragma once
// What the program-actions screen learns from a watching screen: the
// actions information for the showing it names. The information's type
// lives with the recording screens, which build on this library; they
// define the function, and programs without them leave it null.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class CamMsg;
class DbShowing;
class ZelMempool;

struct WatchActionsOrigin {
  CamMsg* offer = nullptr;         // the card's pay-per-view offer the viewer bought from
  int32_t fFromOffer = 0;          // marks the showing a pay-per-view offer
  int32_t fRecordedFromDialog = 0;
};

// Inside the caller's database job: the information for showing into *out;
// the creation's status.
ZelStatus MakeWatchActionsInfo(ZelMempool* pool, DbShowing* showing, const WatchActionsOrigin& origin,
                               ref<ZelCore>* out) __attribute__((weak));

#pragma once
// The record dialog as the watching screens see it. The dialog lives with
// the recording screens, which build on this library; they define the
// function, and programs without them leave it null.
#include <cstdint>

#include "runtime/zelcore.h"

class DbChannelListItem;
class DbShowing;
class TvVideoWatchProxy;
class ZelMempool;

struct WatchRecordDialogResult {
  int32_t contextId = 0;  // 0: stay
  int32_t argument = 0;
  int32_t paused = 0;  // the dialog paused the proxy and left it so
};

// fOnNow: the showing is the one on the air; fPause: pause proxy while the
// dialog is up; fOfferShown: the pay-per-view offer is on the screen.
WatchRecordDialogResult RunWatchRecordDialog(ZelMempool* pool, TvVideoWatchProxy* proxy, DbChannelListItem* channel,
                                             DbShowing* showing, int32_t fOnNow, int32_t fPause,
                                             int32_t fOfferShown) __attribute__((weak));

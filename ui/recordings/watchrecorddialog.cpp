// The watching screens' way to the record dialog.
#include "ui/watch/watchrecorddialog.h"

#include "db/schema/dbshowing.h"
#include "ui/recordings/recordactions.h"

// Runs the record dialog and keeps only its context id, argument and pause result; the recorded
// showing and the purchase flag are dropped here. fPause is handed on ahead of fOnNow, the reverse
// of their order on arrival.
WatchRecordDialogResult RunWatchRecordDialog(ZelMempool* pool, TvVideoWatchProxy* proxy, DbChannelListItem* channel,
                                             DbShowing* showing, int32_t fOnNow, int32_t fPause,
                                             int32_t fOfferShown) {
  ref<DbShowing> recorded;
  RecordDialogResult result;
  int32_t purchased = 0;
  WatchRecordDialogResult out;
  RunRecordDialog(pool, proxy, channel, showing, fPause, fOnNow, fOfferShown, &recorded, &result, &purchased,
                  &out.paused, 1);
  out.contextId = result.contextId;
  out.argument = result.argument;
  return out;
}

// The watching screens' actions information.
#include "ui/watch/watchactionsinfo.h"

#include "satellite/card/cammsgppv.h"
#include "ui/recordings/findactionsinfo.h"

// Builds the actions information for a showing, then marks how the viewer reached it. The object
// is handed out before the status check, so the caller's pointer is replaced, possibly with null,
// even on failure.
ZelStatus MakeWatchActionsInfo(ZelMempool* pool, DbShowing* showing, const WatchActionsOrigin& origin,
                               ref<ZelCore>* out) {
  ref<FindActionsInfo> info;
  ZelStatus status = FindActionsInfo::CreateForShowing(pool, showing, &info);
  *out = info.get();
  if (status != kZelOk || !info) return status;
  if (origin.fFromOffer) {
    info->SetPpv(1);
    info->SetPpvMessage(dynamic_cast<PayPerView*>(origin.offer));
    info->fFromOfferM = 1;
  }
  if (origin.fRecordedFromDialog) info->fRecordDialogM = 1;
  return status;
}

// The satellite receiver's and access card's answers to the recording
// screens; purchases through the satellite screens' hooks.
#include "ui/recordings/satelliteservices.h"

#include <atomic>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "graphics/resourcemanager.h"
#include "mfs/fsinit.h"
#include "runtime/zellog.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/uiresources.h"
#include "ui/recordings/recordingtexts.h"

namespace {

// Answers two kinds of question for the recording screens: whether a channel has sound but no
// picture, and what is known of a pay-per-view purchase. The first is worked out here from the
// guide's channel definition, inside a database job. The second is passed to two hooks that
// SetPpvPurchaseHooks installs; while a hook is null, a fixed default is returned.
constexpr RmId kRmAudioOnlyTitle = 0x20251;
constexpr RmId kRmAudioOnlyText = 0x20252;
constexpr uint16_t kNoScid = 0xFFFF;

const UiResourceText kTexts[] = {
    {kRmAudioOnlyTitle, "Audio Channel"},
    {kRmAudioOnlyText, "This channel carries sound only: there is no picture to record."},
};
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

PpvPurchaseInfoFn gPurchaseInfo = nullptr;
PpvAssumePurchasedFn gAssumePurchased = nullptr;

}  // namespace

ZelStatus FAudioOnlyChannelNoRetry(ZelMempool* pool, DbChannelListItem* channel, int32_t* out) {
  (void)pool;
  *out = 0;
  // Only a satellite channel's definition can lack a picture.
  if (!HasSatelliteTuner() || !channel) return kZelOk;
  int32_t ac3 = 0, language = 0;
  // A failed read returns its status rather than an answer, so that the job around this call sees
  // the failure. *out is already 0 by then.
  if (ZelStatus s = FDolbyDigitalNoRetry(&ac3)) return s;
  if (ZelStatus s = GetAudioLanguageNoRetry(&language)) return s;
  const DbObjId channelRef = channel->GetChannelRef();
  ref<DbApgChannel> guideChannel;
  ref<DbApgChannelDefinition> definition;
  if (ZelStatus s = GetApgChannelDefinition(&channelRef, &guideChannel, &definition)) return s;
  uint16_t video = 0, audio = 0, c7 = 0;
  // Both tests are needed: a channel with neither stream is not audio-only. A failure of this
  // lookup is answered as 0 and not passed on.
  if (GetChannelScids(definition.get(), language, &video, &audio, &c7, &ac3) == kZelOk && video == kNoScid &&
      audio != kNoScid)
    *out = 1;
  return kZelOk;
}

int32_t FAudioOnlyChannel(ZelMempool* pool, DbChannelListItem* channel) {
  int32_t flag = 0;
  if (!HasSatelliteTuner() || !channel) return 0;
  // The volume is checked before any job is started, so a database that is not available costs no
  // retries.
  if (ZelStatus s = FsVolumeStatus()) {
    // Said once: every record key asks.
    static std::atomic<int32_t> told{0};
    // The exchange returns the old value, so only the first caller to get here sees 0 and writes
    // the line.
    if (!told.exchange(1)) ZelLog(0, priwarn, "SatelliteServices", "FAudioOnlyChannel: database %s", ZelErrorName(s));
    return 0;
  }
  const ZelStatus s = DbRetryJob(pool, [&]() { return FAudioOnlyChannelNoRetry(pool, channel, &flag); });
  return s == kZelOk ? flag : 0;
}

void ShowAudioOnlyDialog() {
  if (DialogManager* dialogs = GetDialogManager())
    dialogs->ShowOKDialog(RmGetString(kRmAudioOnlyTitle).get(), RmGetString(kRmAudioOnlyText).get(), 1, 0);
}

// The outputs are cleared before the hook is looked at, so a caller that gets errPpvNoCard finds
// null and zeros in them.
ZelStatus GetPpvPurchaseInfo(ZelMempool* pool, DbShowing* showing, ZelCore* purchaseMenu, ref<PayPerView>* message,
                             int32_t* status, int32_t* service, int32_t* extra) {
  *message = nullptr;
  *status = 0;
  *service = 0;
  *extra = 0;
  if (gPurchaseInfo) return gPurchaseInfo(pool, showing, purchaseMenu, message, status, service, extra);
  return errPpvNoCard;
}

bool FAssumePpvPurchased(TvVideoWatchProxy* proxy, DbShowing* showing, int32_t fNoAssumePurchase) {
  return gAssumePurchased ? gAssumePurchased(proxy, showing, fNoAssumePurchase) : false;
}

void SetPpvPurchaseHooks(PpvPurchaseInfoFn info, PpvAssumePurchasedFn assume) {
  gPurchaseInfo = info;
  gAssumePurchased = assume;
}

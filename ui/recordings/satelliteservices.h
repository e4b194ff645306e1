#pragma once
// What the recording screens ask of the satellite receiver and its access
// card: audio-only channels and pay-per-view purchases. The purchase side
// is the satellite screens' (installed at start); without them it answers
// as a box without a card does.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannelListItem;
class DbShowing;
class PayPerView;
class TvVideoWatchProxy;
class ZelMempool;

// The card's answer when there is none to ask.
constexpr ZelStatus errPpvNoCard = 0x150014;

// *out 1 when the channel's guide definition has an audio stream and no
// video stream for the box's language and AC-3 choice; 0 on a box without
// a digital satellite tuner or for a null channel. Inside the caller's job.
ZelStatus FAudioOnlyChannelNoRetry(ZelMempool* pool, DbChannelListItem* channel, int32_t* out);
// The same in a retried job; 0 when it fails.
int32_t FAudioOnlyChannel(ZelMempool* pool, DbChannelListItem* channel);
// The information dialog about an audio-only channel.
void ShowAudioOnlyDialog();

// The card's purchase record of showing: *message the card message that
// carries it, *status its purchase status, *service and *extra the query's
// other answers. errPpvNoCard without a card.
ZelStatus GetPpvPurchaseInfo(ZelMempool* pool, DbShowing* showing, ZelCore* purchaseMenu, ref<PayPerView>* message,
                             int32_t* status, int32_t* service, int32_t* extra);
// Whether the viewer may be taken to have bought showing: proxy shows it
// and fNoAssumePurchase is 0. Never without a card.
bool FAssumePpvPurchased(TvVideoWatchProxy* proxy, DbShowing* showing, int32_t fNoAssumePurchase);

using PpvPurchaseInfoFn = ZelStatus (*)(ZelMempool* pool, DbShowing* showing, ZelCore* purchaseMenu,
                                        ref<PayPerView>* message, int32_t* status, int32_t* service, int32_t* extra);
using PpvAssumePurchasedFn = bool (*)(TvVideoWatchProxy* proxy, DbShowing* showing, int32_t fNoAssumePurchase);
// The two purchase answers above; null gives back a box without a card.
void SetPpvPurchaseHooks(PpvPurchaseInfoFn info, PpvAssumePurchasedFn assume);

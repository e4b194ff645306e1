#pragma once
// Pay-per-view between the screens and the access card: buying and
// cancelling, the card's status bytes as error codes and those as texts,
// costs, and the card's packed dates (always GMT).
#include <cstdint>

#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "db/core/dbobjid.h"
#include "pvr/recorder/recordingpolicy.h"
#include "satellite/card/camrecords.h"
#include "src/data/resource/resources.h"
#include "ui/framework/uitime.h"

class DbChannelList;
class DbChannelListItem;
class DbShowing;
class HandlePurchaseOffer;
class CamMsg;
class PayPerView;
class PurchaseActionResponse;
class TvVideoProxy;
class ZelMempool;
struct TransponderParams;

// Error codes of the card's answers; always shown in hexadecimal.
enum PpvError : ZelStatus {
  kPpvTooEarly = 0x150001,
  kPpvNoPipTag = 0x150004,
  kPpvNoChannel = 0x150005,
  kPpvNoPipFrequency = 0x150006,
  kPpvNoPipScid = 0x150007,
  kPpvCardText = 0x150009,
  kPpvCardStatus5 = 0x15000A,
  kPpvProgram01 = 0x15000B,
  kPpvProgram04 = 0x15000C,
  kPpvProgram02 = 0x15000D,
  kPpvProgram10 = 0x15000E,
  kPpvProgram80 = 0x15000F,
  kPpvProgram20 = 0x150010,
  kPpvProgram40 = 0x150011,
  kPpvCaStatus0 = 0x150013,
  kPpvNoCard = 0x150014,
  kPpvCaStatusBought = 0x150015,
  kPpvCardStatus1 = 0x160001,
  kPpvCardStatus2 = 0x160002,
  kPpvProgram08 = 0x160003,
  kPpvPipExchangeFailed = 0xFFFF,
};

class PPVUtil {
 public:
  // Buying and cancelling: 0 or an error code. No card, or no answer within
  // the card's time-out (the UI thread waits up to 20 s): 0x150014.
  static ZelStatus CancelPurchase(ZelMempool* pool, uint32_t cookie, uint8_t slot, int16_t id);

  // The card's status bytes.
  static bool CanPurchase(const PurchaseActionResponse* response, int32_t* purchased);
  static ZelStatus PurchaseStatusToError(const PurchaseActionResponse* response);
  static ZelStatus CancelStatusToError(uint8_t status);
  // The station of a PIP channel number: the in-guide entry numbered so
  // (none: 0x150005) when its guide channel carries that PIP number, else
  // the first entry whose guide channel does, else the last entry numbered
  // so; station keeps what the caller put there when none.
  static ZelStatus FindChannelByPipNumber(uint32_t number, DbChannelList* list, DbObjId* station);
  // The showing an offer that the card pushes during live viewing stands
  // for (watching: the channel item on screen), by the offer type: a
  // placeholder event showing (0, 3), the current (1) or next (2) showing.
  // Placeholders are detached and never saved; their programs are. The
  // offer's record is completed and written back into it. 0 or an error
  // code; callers read any error as no showing.
  static ZelStatus GetShowingForOffer(ZelMempool* pool, DbChannelListItem* watching, HandlePurchaseOffer* offer,
                                      ref<DbShowing>* out);
  // The tuning of the satellite stream that carries purchase information,
  // for the showing's channel: 0 or an error code (null showing: 0x30001).
  // The fields not looked up keep 0, 0xFFFF and 0xFFFE.
  static ZelStatus GetPipTuneData(ZelMempool* pool, const DbShowing* showing, TransponderParams* out);
  // What the showing costs and whether it can be bought: the card is asked
  // on the proxy's input, tuned to the purchase stream, with a booting guide
  // paused around it. 0 (the response's record completed from the guide) or
  // an error code; a failed exchange: 0xFFFF and a null response. The card's
  // own text (0x150009) goes to message unchanged.
  static ZelStatus GetPurchaseInfo(ZelMempool* pool, DbShowing* showing, TvVideoProxy* proxy,
                                   ref<PurchaseActionResponse>* response, int32_t* purchased, int32_t* pipTag,
                                   ref<ZelString>* message);
  // 1 when the viewer is watching showing as it airs, so it counts as
  // bought: the proxy's input shows it on its station's channel and is
  // ready. 0 without a showing or proxy, or when noAssume is set.
  static int32_t IsTunedToPurchasedShowing(DbShowing* showing, TvVideoProxy* proxy, int32_t noAssume);

  // Texts.
  static void FormatCost(ref<ZelString>* out, ZelMempool* pool, int32_t cents);
  static void GetErrorTexts(ZelMempool* pool, ZelStatus code, ref<ZelString>* title, ref<ZelString>* message,
                            const UiTime* start);
  static void GetPurchaseStatusTexts(ZelMempool* pool, uint8_t caStatus, const UiTime& start,
                                     ref<ZelString>* status, ref<ZelString>* detail, int32_t* flag);

  // The card's packed start (GMT) against now, and back.
  static UiTime GetRecordStart(uint16_t monthDay, uint16_t hourMinute);
  // The same against a given now (GMT), the clock's seam.
  static UiTime GetRecordStartAt(const UiTime& now, uint16_t monthDay, uint16_t hourMinute);
  static void SetRecordStart(const UiTime& start, uint8_t record[kPpvRecordBytes]);
  static int32_t DurationToSeconds(uint16_t hoursMinutes);
};

// The exchange of GetPurchaseInfo on the proxy's input: 1 when the card
// answered. The satellite video manager's by default; tests replace it.
using PipTuneawayExchange = int32_t (*)(TvVideoProxy* proxy, CamMsg* request, CamMsg* response);
void SetPipTuneawayExchange(PipTuneawayExchange exchange);

// Buys what message offers: 0 or an error code; message out carries the
// card's own text, or 0x1B0028 on a silent success.
ZelStatus PurchasePPV(ZelMempool* pool, PayPerView* message, uint32_t pipTag, ref<ZelString>* messageOut);

// Buys the program the card offers while the viewer watches tuned (the
// channel item on screen; null when none): the offer's showing (its record
// completed), then the purchase with that showing's PIP message tag. The
// showing out on success (0), else null and the first error; an offer that
// stands for no showing is not bought (0x30001). The card is waited for on
// the calling thread.
ZelStatus PurchasePpvFromOffer(ZelMempool* pool, DbChannelListItem* tuned, HandlePurchaseOffer* offer,
                               ref<DbShowing>* out);

// The GMT seconds of calendar fields (month 0..11, day 1..31); years after
// 2030 are taken as 2030.
ZelTime PpvGmtFromCalendar(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute);

// Hands the recording screens' purchase questions to the functions above.
void InstallPpvHooks();

// The checks the screens run before they show, tune or record something.
#include "ui/framework/tvlockslimits.h"

#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingpolicy.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/userbroker.h"

namespace {

// Judges showings, recordings and channel time ranges against the user's locks, and words the
// refusals for the screens. The NoRetry functions make one pass over the database and hand back
// its status; the public checks run them through DbRetryJob, so a pass must cope with being run
// again. The verdict comes from the user broker and travels as a RatingsLimits whose fBlockedM
// marks a refusal. The showing check and the range check call each other: padding leads from a
// showing to its neighbours, which are judged without padding, and that ends the recursion.
ref<UserBroker> Broker() {
  ref<UserBroker> broker;
  PVRGlobals::GetUserBroker(&broker);
  return broker;
}

std::string Res(RmId id) { return UiRes(id); }

// A refusal made here without asking the broker, for ranges with no showings or with an unreadable
// entry.
ref<RatingsLimits> Blocked(ZelMempool* pool) {
  ref<RatingsLimits> r(new (pool) RatingsLimits());
  r->fBlockedM = 1;
  return r;
}

ZelTime Shifted(const ZelTime& t, int32_t seconds) { return ZelTime(t.Value() + seconds * ZelTime::kNsPerSec); }

}  // namespace

ZelStatus CheckShowingLimitsNoRetry(ZelMempool* pool, const DbShowing* showing, int32_t price, int32_t* allowed,
                                    ref<RatingsLimits>* result, int32_t startPadding, int32_t endPadding) {
  *allowed = 1;
  *result = nullptr;
  // *allowed is already 1 here, so a caller must look at the status before trusting it.
  if (!showing) return errDbNotFound;
  ref<DbChannelListItem> channel;
  ZelStatus s = GetChannelForStationNoRetry(pool, showing->GetStation(), &channel);
  // A station without a channel is tolerated: channel stays null and the broker judges without it.
  // The program below is treated the same way.
  if (s != kZelOk && s != errDbNotFound) return s;
  ref<DbProgram> program;
  s = showing->GetProgramObject(&program);
  if (s != kZelOk && s != errDbNotFound) return s;
  *allowed = Broker()->CheckShowing(showing, program.get(), result, price, channel.get()) ? 1 : 0;
  ZelTime start, end;
  showing->GetStartTime(&start);
  showing->GetEndTime(&end);
  // Only the padding is looked at, not the showing again: for 20:00 to 21:00 with paddings of 120
  // and 300 seconds the windows are 19:58 to 20:00 and 21:00 to 21:05.
  const struct {
    int32_t padding;
    ZelTime from, to;
  } windows[] = {{startPadding, Shifted(start, -startPadding), start}, {endPadding, end, Shifted(end, endPadding)}};
  for (const auto& w : windows) {
    // Once something has refused, the remaining windows are skipped, so *result keeps the first
    // reason. Zero padding is skipped as well, which stops the mutual recursion.
    if (!*allowed || w.padding <= 0) continue;
    int32_t count = 0;
    // A separate result for each window, so that a neighbour that passes does not overwrite the
    // broker's verdict on the showing itself.
    ref<RatingsLimits> around;
    s = CheckChannelRangeNoRetry(pool, showing->GetStation(), w.from, w.to, &count, &around);
    if (s != kZelOk) return s;
    // An empty window around a showing refuses nothing by itself.
    if (count > 0 && around && around->fBlockedM) {
      *allowed = 0;
      *result = around;
    }
  }
  return kZelOk;
}

ZelStatus CheckChannelRangeNoRetry(ZelMempool* pool, const DbObjId& station, const ZelTime& from, const ZelTime& to,
                                   int32_t* count, ref<RatingsLimits>* result) {
  ZelCoreArray showings(pool, kOwnerDatabase);
  ZelStatus s = DbGetShowingsInRange(station, from, to, &showings, 1);
  if (s != kZelOk) return s;
  *count = showings.Count();
  // A range with no showings is refused, since there is nothing to judge. The zero count lets the
  // padding check tell this from a real refusal and ignore it.
  if (*count == 0) {
    *result = Blocked(pool);
    return kZelOk;
  }
  if (FLocksOff()) return kZelOk;
  for (int32_t i = 0; i < showings.Count(); i++) {
    auto* showing = static_cast<DbShowing*>(showings.Get(i).get());
    if (!showing) {
      if (!*result) *result = Blocked(pool);
      (*result)->fBlockedM = 1;
      return kZelOk;
    }
    int32_t allowed = 1;
    // Each call resets *result, so after the loop it holds the last showing's verdict. At a
    // refusal the loop ends: if the second of three is refused, the third is not judged and the
    // status is still kZelOk.
    s = CheckShowingLimitsNoRetry(pool, showing, 0, &allowed, result, 0, 0);
    if (s != kZelOk || !allowed) return s;
  }
  return kZelOk;
}

bool FShowingLocked(ZelMempool* pool, const DbShowing* showing, int32_t startPadding, int32_t endPadding,
                    int32_t price, ref<RatingsLimits>* result) {
  *result = nullptr;
  if (FLocksOff()) return false;
  int32_t allowed = 1;
  ZelStatus s = DbRetryJob(pool, [&]() {
    return CheckShowingLimitsNoRetry(pool, showing, price, &allowed, result, startPadding, endPadding);
  });
  // A failure that left no result, such as a null showing, answers "not locked". If a result was
  // stored before the failure, its fBlockedM decides.
  if (s != kZelOk && !*result) return false;
  return *result && (*result)->fBlockedM;
}

bool FRecordingLocked(ZelMempool* pool, const DbRecording* recording, int32_t price, ref<RatingsLimits>* result) {
  *result = nullptr;
  if (FLocksOff() || !recording) return false;
  // The status of the job is dropped; the answer rests on *result alone. It is cleared inside the
  // job so that a repeated pass does not inherit the verdict of the one before.
  DbRetryJob(pool, [&]() -> ZelStatus {
    *result = nullptr;
    for (int32_t i = 0; i < recording->GetActualShowingCount(); i++) {
      ref<DbShowing> showing;
      ZelStatus s = recording->GetActualShowingObject(i, &showing);
      // Only retryable errors end the pass here, so that it can be repeated; other errors skip
      // this one showing.
      if (DbJobFRetryable(s)) return s;
      // A showing gone from the guide has nothing left to judge.
      if (s != kZelOk || !showing) continue;
      int32_t allowed = 1;
      if ((s = CheckShowingLimitsNoRetry(pool, showing.get(), price, &allowed, result, 0, 0))) return s;
      // Stops at the first refusal, which leaves that showing's reasons in *result.
      if (!allowed) return kZelOk;
    }
    return kZelOk;
  });
  return *result && (*result)->fBlockedM;
}

bool FChannelTimeRangeLocked(ZelMempool* pool, const DbChannelListItem* channel, const ZelTime& start,
                             const ZelTime& end, int32_t* count, ref<RatingsLimits>* result) {
  *result = nullptr;
  *count = 0;
  if (FLocksOff() || !channel) return false;
  DbRetryJob(pool, [&]() { return CheckChannelRangeNoRetry(pool, channel->GetStationRef(), start, end, count, result); });
  // True also for a range without showings; *count is then 0, which tells the caller why.
  return *result && (*result)->fBlockedM;
}

namespace {

// One pass with three outcomes: nothing to judge (blocked, a text, no result), allowed (no
// message, not blocked), or refused (blocked, with a text naming the rating limits or the channel
// lock). The outputs are set anew at the top because the pass may be repeated.
ZelStatus LockedShowingMessageNoRetry(ZelMempool* pool, const DbShowing* showing, const DbShowing* payPerView,
                                      const DbChannelListItem* channel, int32_t* showMessage, int32_t* blocked,
                                      int32_t* payPerViewFlag, ref<ZelString>* text, ref<RatingsLimits>* result) {
  *showMessage = 1;
  *blocked = 0;
  *payPerViewFlag = 0;
  *text = nullptr;
  *result = ref<RatingsLimits>(new (pool) RatingsLimits());
  ref<DbShowing> tested(const_cast<DbShowing*>(showing));
  if (channel) {
    ref<DbChannel> c;
    ZelStatus s = channel->FetchChannel(&c);
    if (DbJobFRetryable(s)) return s;
    // When the channel cannot be fetched, its showing is not judged either; the pay-per-view event
    // or the "nothing" text takes over.
    if (s != kZelOk) tested = nullptr;
  }
  // The outputs pass the next showing here: it stands in only when it is
  // an event to buy, never to judge what is on now.
  if (!tested && payPerView) {
    int32_t isPayPerView = 0;
    ZelStatus s = IsPayPerViewShowing(payPerView, &isPayPerView);
    if (DbJobFRetryable(s)) return s;
    if (s == kZelOk && isPayPerView) {
      tested = ref<DbShowing>(const_cast<DbShowing*>(payPerView));
      *payPerViewFlag = 1;
    }
  }
  if (!tested) {
    *result = nullptr;
    ZelString::Create(text, pool, Res(kRmLockedNothing).c_str());
    *blocked = 1;
    return kZelOk;
  }
  ref<DbProgram> program;
  ZelStatus s = tested->GetProgramObject(&program);
  if (s != kZelOk && s != errDbNotFound) return s;
  ref<UserBroker> broker = Broker();
  if (broker->FShowingAllowed(tested.get(), program.get(), 0, channel)) {
    *showMessage = 0;
    return kZelOk;
  }
  broker->CheckShowing(tested.get(), program.get(), result, 0, channel);
  RatingsLimits* r = result->get();
  // A null station id in the result means that no channel lock caused the refusal, so the text
  // lists the limits that were exceeded.
  if (r->stationM == DbNullObjId) {
    ref<ZelString> limits;
    DescribeBlock(&limits, pool, r, r->fMpaaExceededM != 0, r->fTvRatingExceededM != 0, r->nExceededBitsM != 0);
    UiOut(text, pool, UiFormatRes(kRmLockedRating, {limits->Utf8()}));
    // A pay-per-view event refused by its rating stays blocked but shows no message; one refused
    // by a channel lock keeps its message.
    if (*payPerViewFlag) *showMessage = 0;
  } else {
    ZelString::Create(text, pool, Res(kRmLockedChannel).c_str());
  }
  *blocked = 1;
  return kZelOk;
}

}  // namespace

ZelStatus GetLockedShowingMessage(ZelMempool* pool, const DbShowing* showing, const DbShowing* payPerView,
                                  const DbChannelListItem* channel, int32_t* showMessage, int32_t* blocked,
                                  int32_t* payPerViewFlag, ref<ZelString>* text, ref<RatingsLimits>* result) {
  *showMessage = 0;
  *blocked = 0;
  *payPerViewFlag = 0;
  *text = nullptr;
  *result = nullptr;
  if (FLocksOff()) return kZelOk;
  return DbRetryJob(pool, [&]() {
    return LockedShowingMessageNoRetry(pool, showing, payPerView, channel, showMessage, blocked, payPerViewFlag, text,
                                       result);
  });
}

int32_t ParentalOutputCheck(ZelMempool* pool, DbShowing* current, DbShowing* scheduled, DbChannelListItem* channel,
                            int32_t* block, int32_t* state, int32_t* third, ref<ZelCore>* outA, ref<ZelCore>* outB) {
  *block = 1;
  *state = 0;
  *third = 0;
  *outA = nullptr;
  *outB = nullptr;
  // Before the broker is made (or after it went) nothing is locked.
  ref<PVRGlobals> globals;
  PVRGlobals::Instance(&globals);
  // The broker pointer is tested before the locks state is asked for, and the order of these tests
  // matters.
  if (!globals || !globals->pUserBrokerM || GetLocksState() != kLocksOn) {
    *block = 0;
    return kZelOk;
  }
  ref<ZelString> text;
  ref<RatingsLimits> result;
  // Mind the argument order: state receives the show-message flag, block the blocked flag and
  // third the pay-per-view flag.
  ZelStatus s = GetLockedShowingMessage(pool, current, scheduled, channel, state, block, third, &text, &result);
  *outA = ref<ZelCore>(text.get());
  *outB = ref<ZelCore>(result.get());
  return s;
}

void FormatTvLimit(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* limits) {
  *out = nullptr;
  int32_t v = limits->nTvLimitM;
  if (v == 0) ZelString::Format(out, pool, "[%s]", Res(0x1001B3).c_str());
  // The names lie in a run of ids: limit 3 takes 0xD0018 + 3 = 0xD001B. Values outside 0 to 6
  // leave *out null.
  if (v >= 1 && v <= 5) ZelString::Format(out, pool, "[%s %s]", Res(0xD0018 + v).c_str(), Res(0x1001B4).c_str());
  if (v == 6) ZelString::Format(out, pool, "[%s %s]", Res(0x1001B1).c_str(), Res(0x1001B4).c_str());
}

void FormatMovieLimit(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* limits) {
  *out = nullptr;
  int32_t v = limits->nMpaaLimitM;
  if (v == 0) ZelString::Format(out, pool, "[%s]", Res(0x1001B3).c_str());
  if (v >= 1 && v <= 4) ZelString::Format(out, pool, "[%s %s]", Res(0x1001E + v).c_str(), Res(0x1001B4).c_str());
  // Limit 5 has an id outside the run used for 1 to 4, while 6 fits it again: 0x1001E + 6 =
  // 0x10024.
  if (v == 5) ZelString::Format(out, pool, "[%s %s]", Res(0x1001B0).c_str(), Res(0x1001B4).c_str());
  if (v == 6) ZelString::Format(out, pool, "[%s %s]", Res(0x10024).c_str(), Res(0x1001B4).c_str());
}

void DescribeBlock(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* result, bool movie, bool tv,
                   bool advisory) {
  std::string parts;
  // Skips empty names, so that no stray comma appears: "A" and then "B" give "A, B".
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    parts += parts.empty() ? part : ", " + part;
  };
  bool empty = !movie && !tv && !advisory;
  // The movie limit wins when both flags are set. A limit of 0 suppresses the whole description,
  // advisories included.
  if (movie) {
    int32_t v = result->nMpaaLimitM;
    if (v == 0) empty = true;
    if ((v >= 1 && v <= 6) || v == 8) add(Res(0x1001E + v));
  } else if (tv) {
    int32_t v = result->nTvLimitM;
    if (v == 0) empty = true;
    if (v >= 1 && v <= 6) add(Res(0xD0018 + v));
    if (v == 7) add(Res(0xD0018));
  }
  // Walks five bits, 0x10000 up to 0x100000, lowest first, and names those that were exceeded.
  if (!empty && advisory)
    for (int32_t bit = 0x10000; bit <= 0x100000; bit <<= 1)
      if (result->nExceededBitsM & bit) add(Res(AdvisoryNameId(bit, true)));
  // The leading space lets the caller append the brackets directly to a phrase, as in " [A, B]".
  std::string text = empty || parts.empty() ? "" : " [" + parts + "]";
  ZelString::Create(out, pool, text.c_str());
}

void DescribeAdvisoryLock(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* limits, int32_t bit) {
  static const RmId kLevelNames[kAdvisoryLevels] = {0xD001A, 0xD0019, 0xD001B, 0xD001C, 0xD001D, 0xD001E};
  const int32_t first = limits->FirstBlockedLevel(bit);
  const bool inForce = limits->fMovieAdvisoryM != 0;
  std::string text;
  // No blocked level, or blocking from the first level up, needs no level name. Only these two
  // answers get the extra prefix when fMovieAdvisoryM is 0.
  if (first < 0 || limits->IsBlockedFromFirstLevel(bit)) {
    text = Res(first < 0 ? 0x10015F : 0x100160);
    if (!inForce) text = Res(0x100161) + " " + text;
  } else {
    // Blocked higher up only, so a lower level applies: first >= 1.
    text = Res(kLevelNames[first - 1]) + " " + Res(AdvisoryNameId(bit, true)) + " " + Res(0x10015F);
  }
  UiOut(out, pool, text);
}

bool LocksAreOn() { return GetLocksState() == kLocksOn; }

bool PassCardMessage(CamMsg* message) {
  // Card messages can arrive before the broker is made.
  ref<PVRGlobals> globals;
  PVRGlobals::Instance(&globals);
  if (!globals || !globals->pUserBrokerM || !message) return false;
  return Broker()->HandleCamMessage(message) != 0;
}

ref<RatingsLimits> GetRatingsLimits() {
  ref<UserBroker> broker = Broker();
  // The reference is taken while the hold is alive; the hold has ended by the time the caller
  // reads through it.
  BrokerHold hold(broker->pLockM);
  return broker->userM->limitsM;
}

ZelStatus SetRatingsLimits(const RatingsLimits* limits) { return Broker()->SetRatingsLimits(limits); }

int32_t GetSpendingLimit() {
  ref<UserBroker> broker = Broker();
  BrokerHold hold(broker->pLockM);
  return broker->userM->nSpendingLimitM;
}

ZelStatus SetSpendingLimit(int32_t limit) { return Broker()->SetSpendingLimit(limit); }

ZelStatus SetLocksConfigured(int32_t flag) { return Broker()->SetAutoRelock(flag); }

namespace {

ZelStatus ChangeChannelLock(const DbChannelListItem* channel, bool lock) {
  if (!channel) return errDbNotFound;
  ref<UserBroker> broker = Broker();
  // Only satellite units tell a channel by its guide channel.
  const DbObjId apg = broker->GetUser()->fSatelliteM ? channel->GetSecondRef() : DbNullObjId;
  return broker->LockChannel(channel->GetStationRef(), apg, lock);
}

}  // namespace

ZelStatus LockChannel(const DbChannelListItem* channel) { return ChangeChannelLock(channel, true); }

ZelStatus UnlockChannel(const DbChannelListItem* channel) { return ChangeChannelLock(channel, false); }

// Works by setting the broker's channel list mode to 0, not by unlocking channels one at a time.
ZelStatus ClearChannelLocks() { return Broker()->SetChannelListMode(0); }

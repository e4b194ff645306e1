#pragma once
// The locks module's questions about showings, ranges and the viewing
// screen, and the texts that describe limits and blocks. Each fetches the
// user broker from the recorder globals for the call.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"
#include "ui/framework/ratingslimits.h"

class CamMsg;
class DbChannelListItem;
class DbRecording;
class DbShowing;
class ZelMempool;
class ZelString;

constexpr RmId kRmLockedRating = 0x1B0031;   // "%s": the limits text
constexpr RmId kRmLockedChannel = 0x1B002E;
constexpr RmId kRmLockedNothing = 0x1B0032;

// Inside the caller's job. A showing whose channel is not in the lineup is
// still judged on its ratings. *allowed and *result as the full test; the
// paddings (seconds) also test the channel's showings just before and after.
ZelStatus CheckShowingLimitsNoRetry(ZelMempool* pool, const DbShowing* showing, int32_t price, int32_t* allowed,
                                    ref<RatingsLimits>* result, int32_t startPadding, int32_t endPadding);
// Inside the caller's job: the station's showings overlapping from..to,
// their count in *count; none gives a blocked result. Nothing is refused
// while locks are off.
ZelStatus CheckChannelRangeNoRetry(ZelMempool* pool, const DbObjId& station, const ZelTime& from, const ZelTime& to,
                                   int32_t* count, ref<RatingsLimits>* result);

// False while locks are off; else the result's blocked flag.
bool FShowingLocked(ZelMempool* pool, const DbShowing* showing, int32_t startPadding, int32_t endPadding,
                    int32_t price, ref<RatingsLimits>* result);
// Each of the recording's actual showings until one is refused; false while
// locks are off.
bool FRecordingLocked(ZelMempool* pool, const DbRecording* recording, int32_t price, ref<RatingsLimits>* result);
bool FChannelTimeRangeLocked(ZelMempool* pool, const DbChannelListItem* channel, const ZelTime& start,
                             const ZelTime& end, int32_t* count, ref<RatingsLimits>* result);

// The viewing screen's lock notice (see the outs); the job's status.
ZelStatus GetLockedShowingMessage(ZelMempool* pool, const DbShowing* showing, const DbShowing* payPerView,
                                  const DbChannelListItem* channel, int32_t* showMessage, int32_t* blocked,
                                  int32_t* payPerViewFlag, ref<ZelString>* text, ref<RatingsLimits>* result);
// The video outputs' check (SetParentalControlsCallbacks): block, show
// message, pay-per-view; outA the notice text, outB the result.
int32_t ParentalOutputCheck(ZelMempool* pool, DbShowing* current, DbShowing* scheduled, DbChannelListItem* channel,
                            int32_t* block, int32_t* state, int32_t* third, ref<ZelCore>* outA, ref<ZelCore>* outB);

// Texts (null where the value has no text).
void FormatTvLimit(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* limits);
void FormatMovieLimit(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* limits);
// " [a, b]" of the reasons, or the empty text.
void DescribeBlock(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* result, bool movie, bool tv,
                   bool advisory);
// The content-rating screen's line for advisory bit a: allowed everywhere,
// blocked from its first level, or the highest level still allowed.
void DescribeAdvisoryLock(ref<ZelString>* out, ZelMempool* pool, const RatingsLimits* limits, int32_t bit);

// The limits through the user broker (each fetches it for the call).
bool LocksAreOn();
// True when the broker handled the card message; false without a broker.
bool PassCardMessage(CamMsg* message);
// The profile's own record (not a copy).
ref<RatingsLimits> GetRatingsLimits();
ZelStatus SetRatingsLimits(const RatingsLimits* limits);
int32_t GetSpendingLimit();
// Stored at most 655.
ZelStatus SetSpendingLimit(int32_t limit);
// The locks-configured flag is the profile's re-lock flag.
ZelStatus SetLocksConfigured(int32_t flag);
ZelStatus LockChannel(const DbChannelListItem* channel);
ZelStatus UnlockChannel(const DbChannelListItem* channel);
// Channel-list mode 0 with an empty list.
ZelStatus ClearChannelLocks();

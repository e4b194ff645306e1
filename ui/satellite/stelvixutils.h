#pragma once
// The access card's subscriber number as a text, and the decision whether
// the card processes audio and video for what an input carries.
#include <cstdint>

#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"

class DbShowing;
class GetSubscriberInfoResponse;
class ZelMempool;

constexpr RmId kRmNoSubscriberInfo = 0x20226;
constexpr RmId kRmSubscriberInfoFlagged = 0x22006A;

// The subscriber number ("dddd-dddd-dddd") of response; without one the
// card is asked (blocking up to its time-out). Never fails: a missing card,
// a failed exchange or an unreadable number give 0x20226, a response whose
// flag byte is set 0x22006A.
void GetSubscriberInfoText(ref<ZelString>* out, ZelMempool* pool, const GetSubscriberInfoResponse* response);

// The video manager's channel check for an input: decision 1 processes, 0
// does not. first and second are the objects of the input's current source
// (either may be null). 0 or a database error, which leaves the decision
// as it stood.
ZelStatus DecideAvProcessing(ZelMempool* pool, DbShowing* first, DbShowing* second, int32_t inputFlag,
                             int32_t* decision);
// The database part, run inside DecideAvProcessing's retried job.
ZelStatus DecideAvProcessingNoRetry(DbShowing* first, DbShowing* second, int32_t* decision);

// Where the video manager's hold word is read (none: 0).
using AvProcessingHoldFn = int32_t (*)();
void SetAvProcessingHoldSource(AvProcessingHoldFn fn);

#pragma once
// The viewing screens' usage records (event type 45), posted along the
// context manager's pipe for the usage log.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "events/evtevent.h"
#include "ui/framework/activitylog.h"

class DbRecording;
class DbShowing;
class TvVideoWatchProxy;
class ZelCore;
class ZelMempool;

constexpr uint16_t kUsageEventType = 45;
constexpr uint16_t kUsagePlayback = 3;
constexpr uint16_t kUsageKeyUsed = 9;
constexpr uint16_t kUsagePpv = 12;
constexpr uint16_t kUsageDeleteNow = 14;
constexpr uint16_t kUsageClipViewed = 17;
constexpr uint16_t kUsagePosition = 26;
// The answer word of the delete offer's first record: no answer yet.
constexpr int32_t kDeleteNowOffered = -1;

// {0x001A002D, position, value}.
EvtEvent MakePositionEvent(int32_t position, int32_t value);
// Sub-code 14: the recording's reference, then the answer (kDeleteNowOffered
// when the offer opens).
EvtEvent MakeDeleteNowEvent(const DbObjId& recording, int32_t answer);
// The clip's origin from the screen the clip screen returns to: 1 for the
// main menu or the showcase, 2 for a package, 0 for program actions, 3 else.
int32_t ClipOriginCode(int32_t returnContext);
// {0x0011002D, origin, the clip's reference}.
EvtEvent MakeClipViewedEvent(const DbObjId& clip, int32_t returnContext);
// Sub-code 3 for a recording's playback (MakeViewingEvent's layout,
// recorded; savingToVcr while it plays to a VCR): the showing's station,
// start and program key, the play offset in seconds. The program is read in
// a retried job; a showing without one posts a 0 key.
EvtEvent MakePlaybackStartEvent(ZelMempool* pool, const DbShowing* showing, int32_t offsetSeconds,
                                int32_t savingToVcr = 0);

// Sub-code 9, a key's use, as the usage log reads it: the key at byte 4,
// the play offset within the showing (16 bits) at 8, value (16 bits) at 10,
// extra (a byte: a rating) at 12 and whether the offset is known at 13.
EvtEvent MakeKeyUsageEvent(int32_t key, int32_t offset, int32_t known, int32_t value, int32_t extra);
// Sub-code 3, a showing watched, as the usage log reads it: byte 4 0 live
// (else recorded), byte 5 saving to a VCR, the play offset (16 bits) at 6,
// the showing's station at 8 and start (seconds) at 12, the program's
// packed id at 20. Without a showing only the two bytes.
EvtEvent MakeViewingEvent(int32_t recorded, int32_t savingToVcr, int32_t offset, const DbShowing* showing,
                          uint64_t program);
// Sub-code 12, a pay-per-view action: byte 4 the code (0 the offer was
// selected), word 2 the showing's start in local time (seconds), word 3 the
// station's object id, words 5 and 6 the program's packed id (read in a
// retried job).
EvtEvent MakePpvEvent(ZelMempool* pool, int32_t code, const DbShowing* showing);

// Along the process's context manager; nothing without one.
void PostUsageEvent(const EvtEvent& event);

// Where the proxy's picture stands for a tag record; for a recording its
// start plus the play position. Mode 0 without a proxy.
TagWatch ReadTagWatch(TvVideoWatchProxy* proxy, const DbRecording* recording);
// The preview tag's records: sub-codes 0, 1, 2 and 8 with the program's
// packed id and the tag's kind word, and 19 to 22 (a showcase showing)
// with the showcase showing's reference. clip: the clip shown, or null.
void PostPreviewEvent(const TagWatch& watch, const DbShowing* showing, ZelCore* clip, int32_t context,
                      int32_t subCode, uint64_t program, uint16_t kindWord);
void PostPreviewShowingEvent(const TagWatch& watch, const DbShowing* showing, ZelCore* clip, int32_t context,
                             int32_t subCode, const DbObjId& showcaseShowing);

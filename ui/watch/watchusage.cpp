// The viewing screens' usage records.
#include "ui/watch/watchusage.h"

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "ui/framework/contextmanager.h"
#include "video/outputstate.h"
#include "video/videoproxy.h"

// Builds the viewing screens' usage records and hands them to the context manager or the activity
// log. The Make functions only fill an event, so nothing is logged until the caller passes the
// result to PostUsageEvent. The playback and pay-per-view records first read the showing's program
// in a retried job to get its packed id. ReadTagWatch notes what the proxy is showing, and the two
// preview functions pass that on with the clip's id.
EvtEvent MakePositionEvent(int32_t position, int32_t value) {
  EvtEvent event = EvtEvent::Make(kUsageEventType, kUsagePosition);
  event.SetWord(1, static_cast<uint32_t>(position));
  event.SetWord(2, static_cast<uint32_t>(value));
  return event;
}

EvtEvent MakeDeleteNowEvent(const DbObjId& recording, int32_t answer) {
  EvtEvent event = EvtEvent::Make(kUsageEventType, kUsageDeleteNow);
  event.SetWord(1, recording.idFile);
  event.SetWord(2, static_cast<uint32_t>(recording.idSubobject));
  // kDeleteNowOffered (-1) is stored as 0xFFFFFFFF, which keeps the opening record distinct from
  // an answer of 0 or 1.
  event.SetWord(3, static_cast<uint32_t>(answer));
  return event;
}

int32_t ClipOriginCode(int32_t returnContext) {
  switch (returnContext) {
    case 2: case 4: return 1;
    case 5: return 2;
    case 8: case 12: case 40: case 47: case 107: return 0;
    default: return 3;
  }
}

EvtEvent MakeClipViewedEvent(const DbObjId& clip, int32_t returnContext) {
  EvtEvent event = EvtEvent::Make(kUsageEventType, kUsageClipViewed);
  event.SetWord(1, static_cast<uint32_t>(ClipOriginCode(returnContext)));
  event.SetWord(2, clip.idFile);
  event.SetWord(3, static_cast<uint32_t>(clip.idSubobject));
  return event;
}

EvtEvent MakePlaybackStartEvent(ZelMempool* pool, const DbShowing* showing, int32_t offsetSeconds,
                                int32_t savingToVcr) {
  // Stays 0 if the program cannot be read: the job's status is not looked at and the record is
  // built either way.
  uint64_t key = 0;
  if (showing && showing->GetProgram().idFile != 0)
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbProgram> program;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      key = TvDbUtil::GetPackedProgramId(program.get());
      return 0;
    });
  return MakeViewingEvent(1, savingToVcr, offsetSeconds, showing, key);
}

EvtEvent MakeKeyUsageEvent(int32_t key, int32_t offset, int32_t known, int32_t value, int32_t extra) {
  EvtEvent event = EvtEvent::Make(kUsageEventType, kUsageKeyUsed);
  event.SetWord(1, static_cast<uint32_t>(key));
  // Both halves are masked before they are joined, so a value of -1 fills only the low half.
  // Offset 300 with value 2 gives 0x012C0002; an offset of 70000 wraps to 4464.
  event.SetWord(2, static_cast<uint32_t>(offset & 0xFFFF) << 16 | static_cast<uint32_t>(value & 0xFFFF));
  event.SetByte(12, static_cast<uint8_t>(extra));
  // Compared before narrowing, because a value such as 256 would become 0 as a byte.
  event.SetByte(13, static_cast<uint8_t>(known != 0));
  return event;
}

EvtEvent MakeViewingEvent(int32_t recorded, int32_t savingToVcr, int32_t offset, const DbShowing* showing,
                          uint64_t program) {
  EvtEvent event = EvtEvent::Make(kUsageEventType, kUsagePlayback);
  event.SetByte(4, static_cast<uint8_t>(recorded != 0));
  event.SetByte(5, static_cast<uint8_t>(savingToVcr != 0));
  if (!showing) return event;
  // High byte first: an offset of 3700 seconds (0x0E74) is written as 0x0E, then 0x74. Bits above
  // the sixteenth are lost.
  event.SetByte(6, static_cast<uint8_t>(offset >> 8));
  event.SetByte(7, static_cast<uint8_t>(offset));
  ZelTime start;
  showing->GetStartTime(&start);
  event.SetWord(2, showing->GetStation().idFile);
  event.SetWord(3, static_cast<uint32_t>(start.Value() / ZelTime::kNsPerSec));
  // The 64-bit id is split with its upper half first; a reader has to join the words in the same
  // order.
  event.SetWord(5, static_cast<uint32_t>(program >> 32));
  event.SetWord(6, static_cast<uint32_t>(program));
  return event;
}

EvtEvent MakePpvEvent(ZelMempool* pool, int32_t code, const DbShowing* showing) {
  EvtEvent event = EvtEvent::Make(kUsageEventType, kUsagePpv);
  event.SetByte(4, static_cast<uint8_t>(code));
  if (!showing) return event;
  uint64_t key = 0;
  if (showing->GetProgram().idFile != 0)
    DbRetryJob(pool, [&]() -> ZelStatus {
      // The job may run this body more than once, so each attempt starts from 0 and a failed last
      // attempt cannot leave an earlier attempt's id.
      key = 0;
      ref<DbProgram> program;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      key = TvDbUtil::GetPackedProgramId(program.get());
      return 0;
    });
  ZelTime start, local;
  showing->GetStartTime(&start);
  // The start is moved to local time before it is cut to seconds, whereas MakeViewingEvent writes
  // it unshifted. The two records' start words are therefore not directly comparable.
  ZelTime::AddSeconds(&local, start, GetTimeZoneOffset(1), FDaylightSavings(1));
  event.SetWord(2, static_cast<uint32_t>(local.Value() / ZelTime::kNsPerSec));
  event.SetWord(3, showing->GetStation().idFile);
  event.SetWord(5, static_cast<uint32_t>(key >> 32));
  event.SetWord(6, static_cast<uint32_t>(key));
  return event;
}

void PostUsageEvent(const EvtEvent& event) {
  if (ContextManager* manager = GetContextManager()) manager->PostEvent(event);
}

TagWatch ReadTagWatch(TvVideoWatchProxy* proxy, const DbRecording* recording) {
  TagWatch watch;
  if (!proxy) return watch;
  watch.mode = proxy->GetSessionType();
  if (watch.mode == kTagWatchLive) {
    ZelTime shown = proxy->GetShowingTime();
    // A live session that reports no showing time is logged at the current time.
    if (shown.Value() == 0) shown.SetNow();
    watch.seconds = static_cast<int32_t>(shown.Value() / ZelTime::kNsPerSec);
  } else if (watch.mode == kTagWatchRecording && recording) {
    TvOutputPosition position{};
    // The position is zeroed again after a failed read, so the record falls back to the
    // recording's start.
    if (proxy->GetPosition(&position) != 0) position.position = 0;
    // Added in nanoseconds and divided once, so the fractions count: a start of 1000.6 s and a
    // position of 0.6 s give 1001, not 1000.
    watch.seconds = static_cast<int32_t>((recording->GetStartTime().Value() + position.position) / ZelTime::kNsPerSec);
  }
  return watch;
}

namespace {

// A null clip and an object that is not a DbCached both give 0, because dynamic_cast answers null
// for either.
uint32_t ClipId(ZelCore* clip) {
  auto* cached = dynamic_cast<DbCached*>(clip);
  return cached ? cached->GetObjectRef().idFile : 0;
}

}  // namespace

void PostPreviewEvent(const TagWatch& watch, const DbShowing* showing, ZelCore* clip, int32_t context,
                      int32_t subCode, uint64_t program, uint16_t kindWord) {
  LogPreviewTag(GetContextManager(), static_cast<uint16_t>(subCode), watch, showing, ClipId(clip), context, program,
                kindWord);
}

void PostPreviewShowingEvent(const TagWatch& watch, const DbShowing* showing, ZelCore* clip, int32_t context,
                             int32_t subCode, const DbObjId& showcaseShowing) {
  LogShowcaseTag(GetContextManager(), static_cast<uint16_t>(subCode), watch, showing, ClipId(clip), context,
                 showcaseShowing);
}

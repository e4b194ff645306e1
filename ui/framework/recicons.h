#pragma once
// The icons lists and banners put beside a showing or recording (recording
// now, will record, recorded, expiring, kept, the viewer's thumbs), the
// thumbs step, the kind of a video session, and small operations the
// screens share.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "graphics/imagecache.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"

class DbRecording;
class DbRecordingBehavior;
class VxOsdRegion;
class ZelMempool;

// One recording of a showing as the recorder lists them.
struct UiRecordingListItem {
  DbObjId recording;
  int32_t state;
  int32_t programGuideBehavior;
  int32_t presentationBehavior;
};

// What the recorder, the suggestions engine and the video manager answer
// the icons; until they are built none is set (no items, no rating, live
// television).
class UiRecorderSeams {
 public:
  virtual ~UiRecorderSeams() = default;
  // The showing's items in the recorder's order; at most max of them.
  virtual ZelStatus GetRecordingListItemsForShowing(const DbObjId& showing, UiRecordingListItem* items,
                                                    int32_t max, int32_t* count) = 0;
  // The viewer's rating of a program or series under the recorder's profile
  // ("a"), from the suggestions engine. REQUIRES: the caller's job.
  virtual ZelStatus GetThumbsRating(const DbObjId& target, DbThumbsRating* out);
  // Whether the video manager is recording that recording now.
  virtual bool FBeingRecorded(const DbObjId& recording) = 0;
};
void SetUiRecorderSeams(UiRecorderSeams* seams);

// A video session as the video manager's proxy reports it.
class UiVideoProxy {
 public:
  virtual ~UiVideoProxy() = default;
  virtual bool FLiveTv() = 0;
  virtual bool FInputRecorded() = 0;
};

// Episode-state flags.
constexpr uint32_t kUiIconThumbs = 0x01;
constexpr uint32_t kUiIconRecordingNow = 0x20;
constexpr uint32_t kUiIconRecordedKinds = 0x5C;

// Thumbs icon of a level (-3..3) in an icon set (1..5, else the default);
// 0 for none.
RmId GetThumbsIconId(int32_t level, int32_t iconSet, bool noRating);
// Null for id 0.
ref<ImageCacheItem> GetThumbsIconImage(int32_t level, int32_t iconSet, bool noRating);
ZelStatus GetEpisodeStateIconNoRetry(ZelMempool* pool, const DbObjId& showing, const DbObjId& thumbsTarget,
                                     uint32_t flags, RmId* icon);
// 0 when the job failed.
RmId GetEpisodeStateIcon(ZelMempool* pool, const DbObjId& showing, const DbObjId& thumbsTarget, uint32_t flags);
// The icon by the rules of ratings (GetIcon) with the program's series'
// rating as both ratings; errDbNotFound without a series.
ZelStatus GetSeriesThumbsIcon(ZelMempool* pool, const DbObjId& program, bool noRating, RmId* icon);
// Times are GMT.
RmId GetRecordingExpiryIcon(ZelMempool* pool, const DbRecording* recording, const DbRecordingBehavior* behavior);
RmId GetRecordingExpiryIcon(const DbRecording* recording, int32_t presentationBehavior);
bool FRecordingPastExpiration(const DbRecording* recording, int32_t presentationBehavior);
bool FShowingScheduledToRecord(ZelMempool* pool, const DbObjId& showing);
// Up or down one level as a kind-3 rating; at +3 (-3) the refusal sound
// and the level is kept.
void StepThumbsRating(DbThumbsRating* out, const DbThumbsRating& current, bool up);
// 0 live television, 1 recording in progress, 2 completed recording.
int32_t GetVideoSessionKind(UiVideoProxy* proxy);
const char* VideoSessionKindName(int32_t kind);
// Sleeps the short (flag clear) or long interface delay in whole ticks.
void UiDelay(bool longDelay);
// The ticks UiDelay sleeps: milliseconds x 60 / 1000, rounded down.
int32_t UiDelayTicks(bool longDelay);
void MakeCharString(ref<ZelString>* out, ZelMempool* pool, uint32_t code);
// x or y of -1 centres (half the region less 81 or 106); negatives are 0.
void DrawImageResource(RmId id, VxOsdRegion* region, int32_t x, int32_t y);
// The header bar: images 0x1A002E at (x, y) and 0x1A002D at (x + 10, y),
// its last pixel column stretched to the region's right edge, and the
// region's ramp from (175, 175, 175) to (80, 80, 80).
constexpr RmId kRmHeaderBarLeft = 0x1A002E;
constexpr RmId kRmHeaderBarMiddle = 0x1A002D;
void DrawHeaderBar(VxOsdRegion* region, int32_t x, int32_t y);
// The service-connection daemon's lock file exists.
bool FServiceDaemonReady();
void GetSignalTypeName(ref<ZelString>* out, ZelMempool* pool, int32_t sourceIndex);
// New references to the interface library's objects, under its lock.
ref<ZelCore> GetIrDevice();
ref<ZelCore> GetUiVideoManager();

/*
 * Links the screens to the recorder side through two hooks, a genre mapper and a recording test,
 * which are set and cleared as a pair. Both hooks look up their recorder object at the moment of
 * the call, so a missing one yields errDbNotFound or false.
 */
#include "ui/framework/recorderlinks.h"

#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/zelstring.h"
#include "ui/framework/showingicon.h"
#include "ui/framework/showingtext.h"
#include "video/videomanager.h"

namespace {

// The recorder globals' mapper, asked anew each time: it comes and goes
// with the recorder's start and stop.
class RecorderGenreMapper : public UiGenreMapper {
 public:
  // The shown flag is cleared first and set only after the name is fetched, so any failure leaves
  // it 0.
  ZelStatus Lookup(int32_t code, ref<ZelString>* name, int32_t* shown) override {
    *shown = 0;
    ref<GenreMapper> mapper;
    PVRGlobals::GetGenreMapper(&mapper);
    if (!mapper) return errDbNotFound;
    ref<UniversalGenre> genre;
    if (ZelStatus s = mapper->CreateGenre(code, &genre)) return s;
    if (!genre || !genre->FIsValid()) return errDbNotFound;
    if (ZelStatus s = genre->GetNameNoRetry(name)) return s;
    *shown = genre->FIsDescriptive();
    return kZelOk;
  }
};

RecorderGenreMapper gMapper;

bool RecordingNow(const DbRecording* recording) {
  ref<TvVideoManager> video = GetVideoManager();
  return video && recording && video->IsRecordingInProgressLocked(recording->GetObjectRef());
}

}  // namespace

void InstallScreensRecorderLinks() {
  SetUiGenreMapper(&gMapper);
  SetShowingIconRecordingTest(&RecordingNow);
}

void RemoveScreensRecorderLinks() {
  SetUiGenreMapper(nullptr);
  SetShowingIconRecordingTest(nullptr);
}

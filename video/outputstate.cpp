// The output's record: what it plays and shows, its blanking, the sampled
// position, the jump report and the parental answer.
#include "video/outputstate.h"

#include <cstdlib>
#include <cstring>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbshowing.h"
#include "input/tuningdata.h"
#include "media/clips/mediaclip.h"
#include "media/clips/mediautils.h"
#include "media/clips/onnow.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "video/videolinks.h"
#include "video/videoproxy.h"

namespace {

constexpr int64_t kNsPerMs = 1000000;

// Maps both "none" marks, 0 and 0xFFFFFFFF in the first word, to DbNullObjId, so callers compare
// against a single null value.
DbObjId PositionRecording(const TvOutputPosition& p) {
  if (p.recording.idFile == 0 || p.recording.idFile == 0xFFFFFFFFu) return DbNullObjId;
  return p.recording;
}

ZelTime Now() {
  ZelTime t;
  t.SetNow();
  return t;
}

}  // namespace

// The zeroed position counts as valid and near live until the first sample: position and end are
// both 0, a distance of 0 ms. nSpeedAtSampleM at 0 keeps UpdatePosition from reporting a jump
// against this made-up position.
OutputState::OutputState(TvVideoGuts* guts, int32_t outputId)
    : VideoState(guts, "OutputState"),
      fLoopM(0),
      fJumpArmedM(0),
      outputIdM(outputId),
      modeM(kOutputIdle),
      fLastParentalControlsStateM(0),
      fOutputVideoBlackM(0),
      fOutputAudioMuteM(0),
      fOutputForceBlackM(0),
      fSignalLostM(0),
      pOutputCheckM(nullptr),
      positionM(),
      fPositionInvalidM(0),
      nSpeedAtSampleM(0),
      matchTimeM(Now()),
      fMatchM(0),
      videoRectM(kFullScreenVideoRect),
      nVideoRectTransitionNsM(0) {}

OutputState::~OutputState() {
  inputShownM = nullptr;
  shownTuningDataM = nullptr;
}

InputState* OutputState::GetInputShown() const { return static_cast<InputState*>(inputShownM.get()); }

// The focus input and the shown input change together; go through here rather than assigning
// inputShownM. Null clears both and skips NoteShown.
void OutputState::SetInputShown(InputState* input) {
  pGutsM->SetFocusInput(input);
  inputShownM = input;
  if (input) input->NoteShown();
}

// Resets only this record; the media side is not told. The play methods call it before they set
// modeM, because it puts the mode back to idle. The last sample, the blanking flags and
// shownTuningDataM stay as they were.
void OutputState::Stop() {
  SetInputShown(nullptr);
  fLoopM = 0;
  modeM = kOutputIdle;
}

// Mode 0 resumes the input as the viewer left it, and returns early when that input is already
// playing live here, so a repeated request does not restart the stream. With the paused flag set,
// mode 0 gives toLive 0 and paused 1; with it clear, toLive 1 and paused 0. Modes 1 to 3 and the
// default ignore the old flag.
void OutputState::PlayLive(TvVideoProxy* proxy, InputState* input, int32_t mode) {
  pLoggerM->Log(priinfo, "PlayLive %ld", static_cast<long>(outputIdM));
  if (proxy) AssociateProxy(proxy);
  if (mode == 0 && modeM == kOutputPlayLive && GetInputShown() == input) return;
  Stop();
  modeM = kOutputPlayLive;
  SetInputShown(input);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (!media || !input) return;
  int32_t toLive, paused;
  switch (mode) {
    case 0:
      toLive = !input->GetPausedFlag();
      paused = input->GetPausedFlag();
      break;
    case 1: toLive = 0; paused = 0; break;
    case 2: toLive = 0; paused = 1; break;
    case 3: toLive = 1; paused = 1; break;
    default: toLive = 1; paused = 0; break;
  }
  // The choice is stored on the input, which is where a later mode 0 call finds it.
  input->SetPausedFlag(paused);
  // The live-or-recording notice has no slot of its own on the media side.
  fLoopM = 0;
  media->PlayLive(toLive, paused, input->GetInputId());
}

// Stop has already cleared the shown input, so ResumeShowing takes its fallback path through input
// 0. A failed file lookup returns before the blanking is reset and before the media side is
// called, but after the mode and the proxy have changed.
int32_t OutputState::PlayRecording(TvVideoProxy* proxy, DbObjId recording, ZelTime start, int32_t value,
                                   int32_t loop) {
  pLoggerM->Log(priinfo, "PlayRecording %ld", static_cast<long>(outputIdM));
  Stop();
  modeM = kOutputRecording;
  AssociateProxy(proxy);
  ResumeShowing();
  ZelCoreArray files(Pool(), kOwnerExecutive);
  if (ZelStatus status = GetRecordingStreamFiles(Pool(), recording, &files)) {
    pLoggerM->Log(priwarn, "WARNING: PlayRecording: error %s from GetRecordingStreamFiles()!", ZelErrorName(status));
    return status;
  }
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (!media) return kVideoErrRefused;
  ResetBlanking();
  // Set after Stop, which clears it. While it is nonzero UpdatePosition reports no jumps, since a
  // loop moves the position back by itself.
  fLoopM = loop;
  int32_t session = proxy ? proxy->GetSessionId() : 0;
  if (loop) return media->PlayRecordingLooped(&files, recording, session, outputIdM);
  return media->PlayRecording(outputIdM, &files, recording, session, start, value);
}

// Plays a list of one clip with an empty follow-on list. The loop flag goes both into the clip,
// for the media side, and into fLoopM, for the jump report.
int32_t OutputState::PlayClip(TvVideoProxy* proxy, DbObjId recording, ZelTime clipStart, ZelTime b, ZelTime c,
                              int32_t loop) {
  pLoggerM->Log(priinfo, "PlayClip %ld", static_cast<long>(outputIdM));
  Stop();
  modeM = kOutputClip;
  AssociateProxy(proxy);
  ref<MediaClip> clip = new (Pool()) MediaClip();
  clip->SetLoop(loop);
  if (ZelStatus status = clip->SetFromRecording(recording, clipStart, b, c)) {
    pLoggerM->Log(priwarn, "WARNING: PlayClip: error %s from SetRecording()!", ZelErrorName(status));
    return status;
  }
  ZelCoreArray clips(Pool(), kOwnerExecutive), none(Pool(), kOwnerExecutive);
  clips.Append(clip);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (!media) return kVideoErrRefused;
  ResetBlanking();
  fLoopM = loop;
  return media->PlayClips(&clips, &none, 0, proxy ? proxy->GetSessionId() : 0);
}

// Always counts as looping, whatever the segments are; value is passed through untouched.
int32_t OutputState::PlayLoopset(TvVideoProxy* proxy, ZelCoreArray* segments, ZelCoreArray* followOn,
                                 int32_t value) {
  Stop();
  modeM = kOutputLoopset;
  AssociateProxy(proxy);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (!media) return kVideoErrRefused;
  ResetBlanking();
  fLoopM = 1;
  return media->PlayClips(segments, followOn, value, proxy ? proxy->GetSessionId() : 0);
}

// Leaves fOutputVideoBlackM alone, so FVideoShown keeps its answer, and UpdateBlanking sends again
// only when its own result changes.
void OutputState::ShowVideo(int32_t flag) {
  // Show and black are the output's blanking on the media side.
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetBlank(flag ? 0 : 1, 0, 1, outputIdM);
}

void OutputState::BlankOutput(int32_t outputId) {
  // Black and silent at once: the sink acts on a black without sound only
  // when it is not forced (a forced one waits for a later unblack).
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetBlank(1, 0, 0, outputId);
}

int32_t OutputState::FVideoShown() { return !fOutputVideoBlackM; }

// Takes effect at once and lasts: each later UpdateBlanking stays black and mute until
// UnforceBlack or ResetBlanking clears the flag.
void OutputState::ForceBlack() {
  fOutputForceBlackM = 1;
  UpdateBlanking(0);
}

// Sends the unblank as forced and without comparing old values, so a new playback starts visible
// even when the flags already read 0. A later heartbeat may blank again.
void OutputState::ResetBlanking() {
  fOutputForceBlackM = 0;
  fOutputVideoBlackM = 0;
  fOutputAudioMuteM = 0;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetBlank(0, 1, 1, outputIdM);
}

// Starts from black and mute and opens up only for a reason. A nonzero grab status keeps both.
// Near live, the input decides: 4 s behind the end, with video but no audio, gives black 0 and
// mute 1, and a lost signal keeps both. Further back, or with no input shown, the material is
// already stored, so both open whatever the signal does.
void OutputState::UpdateBlanking(int32_t force) {
  int32_t black = 1, mute = 1;
  InputState* input = GetInputShown();
  if (!fOutputForceBlackM && force == 0) {
    if (input && input->GetGrabStatus() != 0) {
      // keep both
    } else if (input && FIsNearLive(kNearLiveMs)) {
      if (!fSignalLostM) {
        black = !input->FHasVideo();
        mute = !input->FHasAudio();
      }
    } else {
      black = 0;
      mute = 0;
    }
  }
  // Called on every heartbeat, so the media side hears only of changes.
  if (black == fOutputVideoBlackM && mute == fOutputAudioMuteM) return;
  fOutputVideoBlackM = black;
  fOutputAudioMuteM = mute;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetBlank(black, 0, !mute, outputIdM);
}

// Clearing the last parental state makes the next nonzero answer count as a change, so the proxies
// are told again. With no input shown, input 0 stands in.
void OutputState::SuspendShowing() {
  fLastParentalControlsStateM = 0;
  InputState* input = GetInputShown() ? GetInputShown() : pGutsM->GetInputState(0);
  if (input) input->OnShowStop();
}

// An input on screen gets the full start; otherwise input 0 gets only the default start, which a
// subclass may treat more strictly.
void OutputState::ResumeShowing() {
  fLastParentalControlsStateM = 0;
  if (InputState* input = GetInputShown()) {
    input->OnShowStart();
  } else if (InputState* first = pGutsM->GetInputState(0)) {
    first->OnShowStartDefault();
  }
  pGutsM->AnnounceInputs();
}

// Arming comes before the request, as in the other speed and position calls below: UpdatePosition
// sends one jump report per arming at most.
void OutputState::SetPlaySpeed(int32_t speed) {
  fJumpArmedM = 1;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetPlaySpeed(speed, outputIdM);
}

// Speeds are in percent, so 100, the answer without a media manager, is normal play.
int32_t OutputState::GetPlaySpeed() {
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->GetPlaySpeed(outputIdM) : 100;
}

void OutputState::StepForward() {
  fJumpArmedM = 1;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->StepForward(outputIdM);
}

void OutputState::StepBackward() {
  fJumpArmedM = 1;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->StepBackward(outputIdM);
}

void OutputState::JumpToStart() {
  fJumpArmedM = 1;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->JumpToBeginning(outputIdM);
}

void OutputState::JumpToLive() {
  fJumpArmedM = 1;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->JumpToLive(outputIdM);
}

// Works from the last sample and takes no new one: with 60 s sampled, an interval of -10 s jumps
// to 50 s.
void OutputState::SeekBy(ZelTime interval) {
  fJumpArmedM = 1;
  // The media side jumps to a position: the sampled one plus the interval.
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager())
    media->JumpToTime(ZelTime(positionM.position + interval.Value()), outputIdM);
}

void OutputState::SkipBy(ZelTime interval) {
  fJumpArmedM = 1;
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SkipBy(interval, outputIdM);
}

int32_t OutputState::SetVideoWindow(int32_t a, int32_t b) {
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->SetWindow(a, b, outputIdM) : kVideoErrRefused;
}

// Keeps the rectangle and the time for the getters and logs them; no media call is made here.
void OutputState::SetVideoRect(const TvVideoRect& rect, int64_t transitionNs) {
  videoRectM = rect;
  nVideoRectTransitionNsM = transitionNs;
  ZelLog(0, 6, "TvVideoManager", "output %d: video window %d,%d,%d,%d over %lld ms", static_cast<int>(outputIdM),
         rect.left, rect.top, rect.right, rect.bottom, static_cast<long long>(transitionNs / 1000000));
}

void OutputState::SetOutputAspect(int32_t mode) {
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetAspectMode(mode, outputIdM);
}

void OutputState::ResetTags() {
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->ResetTags(outputIdM);
}

void OutputState::GetPosition(TvOutputPosition* out, int32_t* invalid) const {
  *out = positionM;
  *invalid = fPositionInvalidM;
}

int32_t OutputState::FIsLive() const { return fPositionInvalidM ? 0 : positionM.live; }

// An invalid sample counts as near live, the opposite of FIsLive, so that blanking follows the
// input's signal while nothing can be sampled. For 10000 ms, a gap of 9999 ms is near and one of
// exactly 10 s is not. The product needs the 64-bit kNsPerMs: 10000 ms is 10^10 ns.
int32_t OutputState::FIsNearLive(int32_t ms) const {
  if (fPositionInvalidM) return 1;
  return positionM.position <= positionM.end && positionM.end - positionM.position < ms * kNsPerMs;
}

DbObjId OutputState::GetPlayingRecording() const {
  if (fPositionInvalidM || positionM.live) return DbNullObjId;
  return PositionRecording(positionM);
}

// Takes a fresh sample and, if a request armed it, compares it with the previous one to find a
// jump. On failure the position is zeroed and marked invalid, and the media status is returned.
int32_t OutputState::UpdatePosition() {
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  TvOutputPosition fresh{};
  int32_t status = media ? media->GetPlayTimes(&fresh, outputIdM) : kVideoErrRefused;
  if (status != 0) {
    positionM = TvOutputPosition{};
    fPositionInvalidM = 1;
    return status;
  }
  ZelTime now = Now();
  int64_t elapsedMs = (now.Value() - sampleTimeM.Value()) / kNsPerMs;
  // Needs an earlier sample less than 10 s old with a nonzero speed, so paused or long unsampled
  // outputs report nothing.
  if (modeM != kOutputLoopset && fLoopM == 0 && elapsedMs < 10000 && nSpeedAtSampleM != 0 && fJumpArmedM) {
    int64_t expected = elapsedMs * nSpeedAtSampleM / 100;
    // Ten times the expected movement, either way. With 1000 ms gone at speed 100, expected is
    // 1000 and a change beyond 10 s is a jump; at speed 300 the limit is 30 s.
    int64_t tolerance = std::llabs(10 * expected) * kNsPerMs;
    if (fresh.position > positionM.position + tolerance || fresh.position < positionM.position - tolerance) {
      EvtEvent jump(82);
      // The distance travels as signed milliseconds in an unsigned word; a backward jump must be
      // cast back by the reader.
      jump.SetWord(1, static_cast<uint32_t>(static_cast<int32_t>((fresh.position - positionM.position) / kNsPerMs)));
      SendToProxies(jump);
      fJumpArmedM = 0;
    }
  }
  // Stored only after the comparison above, which needs the old sample. The speed kept here is the
  // one expected to hold until the next sample.
  positionM = fresh;
  sampleTimeM = now;
  fPositionInvalidM = 0;
  nSpeedAtSampleM = GetPlaySpeed();
  return 0;
}

// Gives the wall-clock time at which the picture on screen was broadcast, or zero when it is not
// live play. The order of the tests matters: UpdatePosition runs before the mode is checked, so
// recordings and clips get their position sampled here too.
ZelTime OutputState::GetShownTime() {
  if (!pGutsM->GetMediaManager() || UpdatePosition() != 0 || modeM != kOutputPlayLive) return ZelTime();
  if (InputState* input = GetInputShown()) {
    // While the played stream is the input's current one, matchTimeM follows the clock. When they
    // first differ, it is set once more and then stands still, as the time the old stream's end
    // belongs to.
    if (PositionRecording(positionM) == input->GetRecordingId()) {
      shownTuningDataM = input->GetTuningData();
      matchTimeM = Now();
      fMatchM = 1;
    } else if (fMatchM) {
      matchTimeM = Now();
      fMatchM = 0;
    }
  }
  // The distance behind the end is taken off the match time: position 70 s and end 100 s give 30 s
  // before matchTimeM.
  if (positionM.position >= 0 && positionM.end >= 0 && positionM.position <= positionM.end)
    return ZelTime(matchTimeM.Value() - (positionM.end - positionM.position));
  return matchTimeM;
}

TuningData* OutputState::GetTuningDataOnScreen() const {
  InputState* input = GetInputShown();
  // A failed sample says nothing of what is on screen: the last match may
  // be of another input or channel, and surfing needs a channel to step from.
  if (modeM == kOutputPlayLive && input && (fPositionInvalidM || !shownTuningDataM)) return input->GetTuningData();
  return shownTuningDataM;
}

// The order matters: GetShownTime takes the sample that the near-live test uses and sets the
// tuning data, the showings are refreshed from these, and only then does the parental check read
// them. Outside live play no parental check is made.
void OutputState::Heartbeat() {
  ZelTime t = GetShownTime();
  if (t.Value() > 0) {
    ref<DbChannelListItem> channel = shownTuningDataM ? shownTuningDataM->GetChannel() : nullptr;
    if (pOnNowM->IsStale(channel, &t)) {
      ref<DbShowing> current, next;
      OnNow::Refresh(Pool(), channel, t, &current, &next);
      pOnNowM->Set(channel, current, next);
    }
    shownTimeM = t;
  }
  if (modeM == kOutputPlayLive)
    UpdateBlanking(CheckParentalControls());
  else
    UpdateBlanking(0);
}

// The state is in the upper half of word 0: 0x00010005 gives 1, signal back. A loss counts only
// near live, since older material plays on from storage; other states are ignored. Blanking
// follows at the next UpdateBlanking.
void OutputState::OnSignalEvent(const EvtEvent& event) {
  uint32_t state = event.Word(0) >> 16;
  if (state == 0) {
    if (FIsNearLive(kNearLiveMs)) fSignalLostM = 1;
  } else if (state == 1) {
    fSignalLostM = 0;
  }
}

// The callback gives two separate answers: block is returned and blacks the output, while state
// only drives the notice to the proxies, sent when it changes. A failed check is logged, and
// whatever the callback left in the zeroed variables is used.
int32_t OutputState::CheckParentalControls() {
  if (!pOutputCheckM) return 0;
  ref<DbShowing> current, scheduled;
  pOnNowM->GetShowing(&current);
  pOnNowM->GetNextShowing(&scheduled);
  ref<DbChannelListItem> channel = shownTuningDataM ? shownTuningDataM->GetChannel() : nullptr;
  int32_t block = 0, state = 0, third = 0;
  ref<ZelCore> a, b;
  int32_t status = pOutputCheckM(Pool(), current, scheduled, channel, &block, &state, &third, &a, &b);
  if (status != 0) pLoggerM->Log(prierr, "Error checking parental controls = %s", ZelErrorName(status));
  if (state != fLastParentalControlsStateM) {
    fLastParentalControlsStateM = state;
    NotifyProxies(state ? kCodeParentalSet : kCodeParentalClear, nullptr, 0);
  }
  return block;
}

void OutputState::Dump(ZelDumper* dumper) {
  dumper->DumpInt("outputIdM", outputIdM);
  if (InputState* input = GetInputShown()) dumper->DumpInt("inputIdM", input->GetInputId());
  dumper->DumpBool("fLastParentalControlsStateM", fLastParentalControlsStateM);
  dumper->DumpBool("fOutputVideoBlackM", fOutputVideoBlackM);
  dumper->DumpBool("fOutputAudioMuteM", fOutputAudioMuteM);
  dumper->DumpBool("fOutputForceBlackM", fOutputForceBlackM);
  // Each end is cut to whole seconds before subtracting: 3.9 s to 10.2 s shows 7, not 6.
  dumper->DumpField("momLengthSeconds", "%ld",
                    static_cast<long>(positionM.end / ZelTime::kNsPerSec - positionM.begin / ZelTime::kNsPerSec));
  const struct {
    const char* name;
    int64_t value;
  } times[] = {{"position", positionM.position}, {"begin", positionM.begin}, {"end", positionM.end}};
  for (const auto& t : times) {
    char text[64];
    ZelTime(t.value).FormatIntervalText(text, sizeof text);
    dumper->DumpField(t.name, "%s", text);
  }
  VideoState::Dump(dumper);
}

#pragma once
// The record of one video output: what it plays, which input it shows, the
// last sampled play position, black and mute and why, and the last
// parental-controls answer. Every operation REQUIRES the guts lock.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zeltime.h"
#include "video/videostate.h"

// A video window in screen pixels, right and bottom exclusive; the full
// screen is 0, 0, 720, 480.
struct TvVideoRect {
  int16_t left, top, right, bottom;
};
constexpr TvVideoRect kFullScreenVideoRect{0, 0, 720, 480};

// The media pipeline's output position (40 bytes on the board; kept in
// native fields, nothing outside the process sees it).
struct TvOutputPosition {
  DbObjId recording;  // 0 or -1 in the first word: none
  int64_t position;   // ns on the played stream's time line
  int64_t begin;
  int64_t end;        // the live end while recording
  int32_t live;
  int32_t spare;
};

class OutputState : public VideoState {
 public:
  static constexpr int32_t kNearLiveMs = 10000;

  OutputState(TvVideoGuts* guts, int32_t outputId);
  ~OutputState() override;
  void Dump(ZelDumper* dumper) override;

  // Playing.
  void PlayLive(TvVideoProxy* proxy, InputState* input, int32_t mode);
  int32_t PlayRecording(TvVideoProxy* proxy, DbObjId recording, ZelTime start, int32_t value, int32_t loop);
  int32_t PlayClip(TvVideoProxy* proxy, DbObjId recording, ZelTime clipStart, ZelTime b, ZelTime c, int32_t loop);
  int32_t PlayLoopset(TvVideoProxy* proxy, ZelCoreArray* segments, ZelCoreArray* followOn, int32_t value);
  void Stop();
  void SetInputShown(InputState* input);

  // Picture and sound.
  void ShowVideo(int32_t flag);
  void BlankOutput(int32_t outputId);
  int32_t FVideoShown();
  void ForceBlack();
  void UnforceBlack() { fOutputForceBlackM = 0; }
  void ResetBlanking();
  void UpdateBlanking(int32_t force);
  void SuspendShowing();
  void ResumeShowing();

  // Speed and position; each request arms the jump report.
  void SetPlaySpeed(int32_t speed);
  int32_t GetPlaySpeed();
  void StepForward();
  void StepBackward();
  void JumpToStart();
  void JumpToLive();
  void SeekBy(ZelTime interval);
  void SkipBy(ZelTime interval);
  int32_t SetVideoWindow(int32_t a, int32_t b);
  // Shows the video scaled into rect, moving there over transitionNs (0 at
  // once); logged with its transition time.
  void SetVideoRect(const TvVideoRect& rect, int64_t transitionNs);
  const TvVideoRect& GetVideoRect() const { return videoRectM; }
  int64_t GetVideoRectTransitionNs() const { return nVideoRectTransitionNsM; }
  void SetOutputAspect(int32_t mode);
  // The media side's in-stream tag state of this output starts over.
  void ResetTags();

  // Last sample.
  void GetPosition(TvOutputPosition* out, int32_t* invalid) const;
  int32_t FIsLive() const;
  int32_t FIsNearLive(int32_t ms) const;
  DbObjId GetPlayingRecording() const;
  int32_t UpdatePosition();
  ZelTime GetShownTime();

  // Upkeep.
  void Heartbeat();
  void OnSignalEvent(const EvtEvent& event);
  int32_t CheckParentalControls();

  int32_t GetOutputId() const { return outputIdM; }
  int32_t GetMode() const { return modeM; }
  InputState* GetInputShown() const;
  TuningData* GetShownTuningData() const { return shownTuningDataM; }
  // The tuning data of the picture on screen, for the viewer's channel:
  // while the output plays an input live and no sample of it has matched
  // (nothing played yet, or no picture to sample: no signal), the input's.
  TuningData* GetTuningDataOnScreen() const;
  void SetOutputCheck(TvOutputCheckFn fn) { pOutputCheckM = fn; }
  int32_t GetLoopFlag() const { return fLoopM; }
  int32_t FJumpArmed() const { return fJumpArmedM; }

  // Fields in order.
  int32_t fLoopM;
  int32_t fJumpArmedM;
  int32_t outputIdM;
  int32_t modeM;
  int32_t fLastParentalControlsStateM;
  int32_t fOutputVideoBlackM;
  int32_t fOutputAudioMuteM;
  int32_t fOutputForceBlackM;
  int32_t fSignalLostM;
  ref<ZelCore> inputShownM;  // an InputState
  ref<TuningData> shownTuningDataM;
  TvOutputCheckFn pOutputCheckM;
  TvOutputPosition positionM;
  int32_t fPositionInvalidM;
  ZelTime sampleTimeM;
  int32_t nSpeedAtSampleM;
  ZelTime matchTimeM;
  int32_t fMatchM;
  ZelTime shownTimeM;
  TvVideoRect videoRectM;
  int64_t nVideoRectTransitionNsM;
};

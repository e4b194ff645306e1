#pragma once
// The video manager of a unit with the built-in satellite receiver: one
// input per digital tuner, the access card's permissions switched on only
// while an input is shown, the card's messages about tuning and inputs,
// the picture-in-picture tune-away, a channel check every 1.8 s, and a
// change of audio stream without a channel change.
#include <cstdint>

#include "db/cache/dbtablereader.h"
#include "video/videomanager.h"
#include "video/videostate.h"

class CamMsg;

constexpr int32_t kStelvixPollMs = 1800;
constexpr uint16_t kStelvixMaxChannel = 0x7FFF;
constexpr int32_t kEvtPipTuneaway = 60;
// The satellite guide's boot object.
constexpr uint32_t kStelvixBootFsid = static_cast<uint32_t>(-76);

class StelvixInputState : public InputState {
 public:
  StelvixInputState(TvVideoGuts* guts, int32_t inputId);
  ~StelvixInputState() override;

  // With a card object, 0 when the card reports no video (audio) for the
  // input; else as a plain input (audio: 1).
  int32_t FHasVideo() override;
  int32_t FHasAudio() override;
  // Asks the card while idle (100 ms); else the pipeline's signal state.
  int32_t GetSignalState() override;
  // The base's, and with a card inserted the card done with the input.
  int32_t FIsReady() override;
  void OnShowStart() override;
  void OnShowStop() override;
  // With a card object and no card inserted: permissions on.
  void OnShowStartDefault() override;
  // A new audio stream on the same channel: grabs the tuner again without
  // telling any proxy. Nothing unless the audio differs or force is set.
  void Retune(TuningData* tuning, int32_t force) override;
  // The base's; then, when enabled, the signal again every 30th beat while
  // idle, a re-tune when the guide's channel or boot object changed, and
  // the card's audio/video processing.
  int32_t Heartbeat() override;
  void OnTuneBegin() override;
  // Watches the channel's guide object and the boot object again.
  void OnTuneEnd() override;
  void CheckGuideObjects();
  // The input check's mode to the card (sent only when it changes).
  void UpdateAvProcessing();

  // Fields after InputState's.
  DbFsidWatchList channelWatchM;
  DbFsidWatchList bootWatchM;
};

class TvVideoStelvixGuts : public TvVideoGuts {
 public:
  TvVideoStelvixGuts(ZelMempool* pool, EvtPipeControl* graph, int32_t createMedia);

  // One StelvixInputState per digital tuner, permissions off, then enabled.
  // REQUIRES the guts lock.
  void CreateStelvixInputs();
  // The card's message and menu permissions of the input (no card object:
  // nothing).
  void SetCardInputAllowed(int32_t input, int32_t flag);

  // A card message the user interface offers first: 1 when handled here.
  // Takes the guts lock.
  virtual int32_t HandleCamMessage(CamMsg* message);
  // The card tunes the input to the transponder; its ChannelChangeResponse
  // completes it. REQUIRES the guts lock.
  virtual void TuneTransponder(int32_t input, uint32_t network, int32_t transponder);
  // REQUIRES the guts lock.
  virtual void TuneawayTunerRequest(TvVideoProxy* proxy);
  // 1 when the card answered the request on the proxy's input; 0 when no
  // input holds the proxy or it has no signal. REQUIRES the guts lock.
  virtual int32_t PerformPipTuneaway(TvVideoProxy* proxy, CamMsg* request, CamMsg* response);
  // Every 1800 ms: the shown inputs' stale-channel check.
  void PollInputsHook() override;
  // The input an output shows, or null.
  InputState* GetInputShownOnOutput(int32_t output);
  // Each output playing live: its input's audio chosen afresh from the
  // viewer's settings (a changed choice grabs the tuner again). Nothing
  // without the media layer. Takes the guts lock.
  void ReapplyAudioSettings();
  // The audio stream output 0 plays live, -1 when none is known. Takes the
  // guts lock.
  int32_t GetCurrentAudio();

  // Fields after TvVideoGuts'.
  uint64_t nChannelCheckStampM;
};

// The process's card object, or null.
ref<ZelCore> StelvixCam();

// The two above on the process's video manager, for the audio screens'
// hooks: nothing and -1 on a unit without the satellite video manager.
void StelvixReapplyAudioSettings();
int32_t StelvixPlayingAudioStream();

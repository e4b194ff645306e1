#pragma once
// How sound and picture are delivered on the satellite unit: the alternate
// audio track chooser over live television (context 101) and the three
// setting pages of one pattern, aspect ratio (94), Dolby Digital (96) and
// audio language (97): a text, a short menu with the stored value marked,
// and SELECT storing the choice and applying it at once.
#include <cstdint>

#include "ui/setup/setupbasecontext.h"

class AlternateAudioTracksInfo;
class ListControl;
class TextControl;

// The video manager's seams for what the screens apply; unset, nothing is
// asked or applied (-1: no stream known).
using PlayingAudioStreamFn = int32_t (*)();
using ReapplyAudioSettingsFn = void (*)();
void SetPlayingAudioStreamSource(PlayingAudioStreamFn fn);
void SetReapplyAudioSettingsHook(ReapplyAudioSettingsFn fn);

class AlternateAudioContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 101;
  static constexpr int32_t kSpecialStreamType = 200;

  explicit AlternateAudioContext(const ContextRow* row);
  ~AlternateAudioContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnKey(int32_t key) override;
  void OnUpDown(int32_t down) override;
  // RIGHT as SELECT; LEFT ends with the track playing.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnClear() override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t b) override;
  void DumpState(ZelDumper* dumper) override;
  // The sub-screen's time-out or cancel: ends with the track playing.
  int32_t OnTimeout() override;

  ListControl* GetTrackList() const { return pListCtrlM.get(); }
  const ZelString* GetExplanation() const;
  int32_t GetPlayingIndex() const { return nPlayingM; }
  AlternateAudioTracksInfo* GetTracks() const { return tracksM.get(); }

 private:
  // chosenIndex, then the track list handed back as the result.
  void EndWith(int32_t index);

  ref<TextControl> pTextCtrlM;
  ref<TextControl> pExplainM;
  ref<ListControl> pListCtrlM;
  ref<ListControl> pSpareListM;
  int32_t nPlayingM;
  ref<AlternateAudioTracksInfo> tracksM;
  ref<ZelCore> scrollM;
};

class SetupAudioVideoPage : public SetupBaseContext {
 public:
  enum Kind : int32_t { kAspectRatio, kDolbyDigital, kAudioLanguage };
  static constexpr int32_t kAspectContextId = 94;
  static constexpr int32_t kDolbyContextId = 96;
  static constexpr int32_t kLanguageContextId = 97;

  SetupAudioVideoPage(const ContextRow* row, Kind kind);
  ~SetupAudioVideoPage() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t keepControls, int32_t slideIn) override;

  Kind GetKind() const { return kindM; }
  int32_t GetRowCount() const;
  // The row that shows the stored value (0 when the value is outside).
  int32_t StoredRow() const;
  // The picture the aspect-ratio page shows for the highlighted row.
  uint32_t GetPicture() const { return nPictureM; }

 protected:
  // The confirmation pause; a seam for tests.
  virtual void ConfirmPause();

 private:
  void Store(int32_t row);
  void Apply(int32_t row);

  Kind kindM;
  uint32_t nPictureM;
};

ZelStatus MakeAlternateAudioContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
ZelStatus MakeSetupAspectRatioContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
ZelStatus MakeSetupDolbyDigitalContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
ZelStatus MakeSetupAudioLanguageContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

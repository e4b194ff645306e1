#pragma once
// The error screen (context 31): the title, error title and description
// the context manager's error record holds, a fixed bottom line, and
// SELECT back to the screen the record names. It neither times out to
// live television nor gives way to the standby key.
#include <cstdint>

#include "ui/framework/screenbase.h"

class SelectorControl;
class TextControl;

class ErrorContext : public VxContext {
 public:
  static constexpr RmId kDefaultTitle = 0x2004C;
  static constexpr RmId kBottomLine = 0x200A0;
  static constexpr int32_t kErrorSound = 15;

  explicit ErrorContext(const ContextRow* row);
  ~ErrorContext() override;

  // The background's flat ramp and the controls.
  ZelStatus Initialize() override;
  int32_t FAllowStandby() override { return 0; }
  int32_t FAllowLiveTvTimeout() override { return 0; }
  // Logs where it was entered from, sounds the error and draws the record.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;

  void OnUpDown(int32_t) override { PlayBonk(); }
  // RIGHT acts as SELECT; LEFT is refused.
  void OnLeftRight(int32_t right) override;
  void OnStelvixKey() override { PlayBonk(); }
  void OnRecord() override { PlayBonk(); }
  void OnLiveTvKey() override { PlayBonk(); }
  void OnGuideKey() override { PlayBonk(); }
  // To the record's return id.
  void OnSelect() override;
  void OnThumbs(int32_t) override { PlayBonk(); }
  void OnSurf(int32_t) override { PlayBonk(); }
  void OnNumber(int32_t) override { PlayBonk(); }
  void OnClear() override { PlayBonk(); }
  void OnEnter() override { PlayBonk(); }
  void OnPause() override { PlayBonk(); }
  void OnPlay() override { PlayBonk(); }
  void OnSlow() override { PlayBonk(); }
  void OnPlayDirection(int32_t) override { PlayBonk(); }
  void OnReplay() override { PlayBonk(); }
  void OnCatchup() override { PlayBonk(); }
  void OnDelimiter() override { PlayBonk(); }
  void OnDisplay() override { PlayBonk(); }
  void DisplayEverything(int32_t redraw, int32_t a, int32_t b) override;
  void DumpState(ZelDumper* dumper) override;

  // The id SELECT goes to: the record's, or the main menu when it holds none.
  int32_t ReturnId() const;
  TextControl* GetTitleText() const { return pTitleTextM.get(); }
  TextControl* GetErrorTitleText() const { return pErrortitleTextM.get(); }
  TextControl* GetDescText() const { return pDescTextM.get(); }
  TextControl* GetBottomText() const { return pBottomTextM.get(); }

 private:
  ref<TextControl> pTitleTextM;
  ref<TextControl> pErrortitleTextM;
  ref<TextControl> pDescTextM;
  ref<TextControl> pBottomTextM;
  ref<SelectorControl> selectorM;
};

// The registry's factory of row 31.
ZelStatus MakeErrorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

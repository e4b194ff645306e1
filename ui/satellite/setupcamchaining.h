#pragma once
// Chaining the access card to this receiver (context 95): SELECT sends the
// card a CopyCard and shows the state its CopyStatus reports; once the
// state is final SELECT goes to live television.
#include "ui/setup/setupbasecontext.h"

class TextControl;

class SetupCamChainingContext : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 95;
  static constexpr int32_t kStateNoAnswer = 4;

  explicit SetupCamChainingContext(const ContextRow* row);
  ~SetupCamChainingContext() override;

  ZelStatus Initialize() override;
  // The viewer stays until the chaining is done.
  int32_t FAllowStandby() override { return 0; }
  int32_t FAllowLiveTvTimeout() override { return 0; }
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // RIGHT as SELECT; LEFT refused.
  void OnLeftRight(int32_t right) override;
  void OnMainMenuKey() override { PlayBonk(); }
  void OnStelvixKey() override { PlayBonk(); }
  void OnNowShowingKey() override { PlayBonk(); }
  void OnLiveTvKey() override { PlayBonk(); }
  void OnGuideKey() override { PlayBonk(); }
  void OnSelect() override;
  // The state's text and sound.
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  int32_t GetState() const { return nStateM; }
  const ZelString* GetInfoText() const;

 private:
  void ShowStateText();

  int32_t nStateM;
  ref<TextControl> pInfoCtrlM;
  ref<TextControl> pSelectCtrlM;
};

ZelStatus MakeSetupCamChainingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

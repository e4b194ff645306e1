#pragma once
// The satellite set-up's error page (context 106): what went wrong and
// three ways on. The entry's value chooses the case: 47 networks whose
// guide acquisition failed, 48 the guide boot failed, 49 the dish
// configuration failed (the auto-configuration screen passes its summary).
#include "runtime/zelstring.h"
#include "ui/setup/setupbasecontext.h"

class SetupSatErrorContext : public SetupBaseContext {
 public:
  static constexpr int32_t kNetworksFailed = 47;
  static constexpr int32_t kBootFailed = 48;
  static constexpr int32_t kDishFailed = 49;
  static constexpr int32_t kContextId = 106;
  static constexpr int32_t kContextAutoConfig = 84;

  explicit SetupSatErrorContext(const ContextRow* row);
  ~SetupSatErrorContext() override;
  static ZelStatus Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // LEFT back to the previous entry; RIGHT as SELECT.
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  // A finished acquisition (sub-code 0) on the guide pages carries on.
  void OnApgStatusFilter(const EvtEvent& event) override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  int32_t GetErrorKind() const { return nErrorKindM; }
  const ZelString* GetFailureText() const { return failureTextM.get(); }
  const ZelString* GetTitleText() const;
  const ZelString* GetExplanationText() const;

 private:
  // The page counts as in the guided set-up's sequence of items.
  int32_t FInGuidedSequence() const;
  // Back to item when it is on the stack, else to it afresh.
  void GoToItem(int32_t item);
  NavigationMgr* Navigation() const;
  void MarkGuidedSetup(int32_t complete);

  int32_t nErrorKindM;
  ref<ZelString> failureTextM;
};

ZelStatus MakeSetupSatErrorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

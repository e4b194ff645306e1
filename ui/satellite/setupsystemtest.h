#pragma once
// The satellite receiver's system test (context 104): every configured
// tuner through the access card, then the card's subscriber information,
// then a test call to the service; each step with its icon and result.
#include <cstdint>

#include "ui/setup/setupphonebase.h"

// The call's error text for code n: the call texts are group 0x20 from
// 0x200011 on; a code past them, or one without a text, is the general one.
ref<ZelString> SystemTestCallErrorText(int64_t code);

class SetupSystemTestContext : public SetupPhoneBaseContext {
 public:
  static constexpr int32_t kContextId = 104;
  static constexpr int32_t kCallStep = 3;
  static constexpr int32_t kCardStep = 2;
  static constexpr int32_t kTunerStep = 0;
  static constexpr int32_t kDoneStep = 4;

  explicit SetupSystemTestContext(const ContextRow* row);
  ~SetupSystemTestContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnHeartbeat() override;
  void UpdateData() override;
  void OnCallStatus() override;
  void StartStep(int32_t step) override;

  int32_t FFailed() const { return fFailedM; }
  int32_t FActive() const { return fActiveM; }
  const ZelString* GetPageText() const;
  const ZelString* GetStatusLine() const;
  // The card tests of a run (tuners, then the subscriber information).
  void RunCardTests();

 protected:
  // The one-button notice when a call is already running; a seam for tests.
  virtual void ShowCallInProgress();
  // The video manager's configured tuners and inputs (0 without one).
  virtual void GetCounts(int32_t* tuners, int32_t* inputs);

 private:
  void FillMenu();
  void SetPageText(RmId id);
  void SetStatusLine(RmId id);

  int32_t fFailedM;
  int32_t fActiveM;
};

ZelStatus MakeSetupSystemTestContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

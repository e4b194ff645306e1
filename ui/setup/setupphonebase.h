#pragma once
// The base of the phone setup screens: a list of steps, each with a status
// icon and a result, one of which a call to the service fills. The call is
// started by posting event 30 with the step in the sub-code's high half;
// the phone daemon answers with call events (type 30, sub-codes 7 to 11).
#include <cstdint>

#include "ui/setup/setupbasecontext.h"

class SetupPhoneBaseContext : public SetupBaseContext {
 public:
  enum CallStatus : int32_t { kCallIdle = 0, kCallRunning = 1, kCallSucceeded = 2, kCallFailed = 3 };
  static constexpr uint16_t kEvtCall = 30;
  static constexpr uint32_t kPulseImages[3] = {0xC001A, 0xC001B, 0xC001C};
  static constexpr int32_t kPulseStep = 5;  // heartbeats per image

  explicit SetupPhoneBaseContext(const ContextRow* row);
  ~SetupPhoneBaseContext() override;

  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;
  // Sub-codes 7 to 9 set status bit 0 and keep the text, 10 and 11 bits 1
  // and 2; 7 is success, 8 failure. Every call event sets the new-status flag.
  void OnConnectionEvent(int32_t subCode, const char* text, int32_t length) override;
  // Shows the call's status line; the base has nothing to show.
  virtual void OnCallStatus() {}
  // Starts the call step: posts event 30, sub-code (step << 16) + 30 read
  // as the event's first word.
  virtual void StartStep(int32_t step);

  int32_t GetCallStatus() const { return callStatusM; }
  int32_t GetStatusChange() const { return statusChangeM; }
  int32_t FNewStatus() const { return fNewStatusM; }
  int32_t GetWorkingStep() const { return nWorkingStepM; }
  int32_t GetLastStep() const { return nLastStepM; }
  int32_t GetPulse() const { return nPulseIconM; }
  ListControl* GetStepList() const { return pStepListCtrlM.get(); }
  ListControl* GetResultList() const { return pStatusListCtrlM.get(); }
  ListControl* GetIconList() const { return pStepCheckCtrlM.get(); }
  TextControl* GetResultLine() const { return pResultCtrlM.get(); }
  // The icon at a row (0 none).
  uint32_t GetIconAt(int32_t row) const;
  // The result text at a row ("" none).
  const ZelString* GetResultAt(int32_t row) const;

 protected:
  // The working step's icon moves on every kPulseStep heartbeats; answers
  // 1 when it changed.
  int32_t PulseWorkingStep();
  // Puts image (0: none) beside row, rows below it kept.
  void SetIcon(int32_t row, uint32_t image);
  void SetResult(int32_t row, ZelString* text);
  void ClearSteps();

  ref<TextControl> pResultCtrlM;
  int32_t callStatusM;
  int32_t statusChangeM;
  int32_t fNewStatusM;
  int32_t nLastStepM;
  int32_t nWorkingStepM;
  int32_t nPulseIconM;
  ref<ListControl> pStepListCtrlM;
  ref<ListControl> pStatusListCtrlM;
  ref<ListControl> pStepCheckCtrlM;
  ref<ZelString> callTextM;
  // Icons and results kept by row, so a row can change while others stay.
  std::vector<uint32_t> iconsM;
  std::vector<ref<ZelString>> resultsM;

 private:
  void RebuildColumns();
};

#pragma once
// The satellite receiver's diagnostics (context 103): labels and values
// from the environment, the software, the access card (subscriber and the
// tests per tuner), the video manager and the phone settings, refilled on
// entry, on card insertion or removal and every 20 heartbeats. SELECT shows
// the card's block of test data.
#include <cstdint>
#include <string>

#include "satellite/card/cammsgcard.h"
#include "ui/setup/setupbasecontext.h"

class ListControl;

// The card's test answer as the satellite screens read it: result n is
// present when bit n of the result mask is set.
class CardTestAnswer : public ExecuteTestResponse {
 public:
  CardTestAnswer() = default;
  // The signal value (result 1, byte 16).
  bool GetResult1(uint8_t* value) const;
  // The tuner's status (result 3, byte 21).
  bool GetResult3(uint8_t* value) const;
  // The input the answer is for (the command word's input bit).
  int32_t GetTunerBit() const { return GetFlag() ? 1 : 0; }
};

// Sends test number `test` for an input and waits; false without a card or
// an answer (the answer then reads empty).
bool RunCardTest(ZelMempool* pool, int32_t input, uint16_t test, CardTestAnswer* answer);

// The PROM version out of a "PROMVERSION" value: the text after the space
// that follows the first "version", at most 10 characters, up to a space or
// a line break; "? " when any of them is missing.
std::string PromVersionText(const char* value);

class SetupSystemDiagContext : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 103;
  static constexpr int32_t kVisibleRows = 11;
  static constexpr int32_t kRefillHeartbeats = 20;

  explicit SetupSystemDiagContext(const ContextRow* row);
  ~SetupSystemDiagContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnSelect() override;
  void OnSurf(int32_t up) override;
  void OnNumber(int32_t digit) override;
  void OnHeartbeat() override;
  int32_t OnBackDoor(int32_t action) override;
  int32_t OnCamMessage(CamMsg* message) override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  ListControl* GetLabels() const { return pSystemLabelsM.get(); }
  ListControl* GetValues() const { return pSystemValuesM.get(); }
  int32_t FHiddenMode() const { return fHiddenM; }
  int32_t GetHeartbeats() const { return nHeartbeatsM; }
  // The text the test-data dialog shows (before its lines are broken).
  std::string TestDataText();

 protected:
  // The test-data dialog; a seam for tests.
  virtual void ShowTestData(const std::string& text);
  // The video manager's input count (0 without one).
  virtual int32_t InputCount();

 private:
  ref<ListControl> pSystemLabelsM;
  ref<ListControl> pSystemValuesM;
  int32_t nHeartbeatsM;
  int32_t fHiddenM;
  ref<ZelCore> scrollM;
};

ZelStatus MakeSetupSystemDiagContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

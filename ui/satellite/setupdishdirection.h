#pragma once
// The dish pointing page (context 75): the azimuth, elevation and, for a
// dual or triple dish, the tilt of the viewer's postal code area, read from
// the dish-pointing tables each time the page is entered.
#include <cstdint>

#include "runtime/zelstring.h"
#include "ui/setup/setupbasecontext.h"

class TextControl;
class ZelMempool;

class SetupDishDirection : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 75;

  explicit SetupDishDirection(const ContextRow* row);
  ~SetupDishDirection() override;
  static ZelStatus Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // LEFT back to the previous screen; RIGHT as SELECT.
  void OnLeftRight(int32_t right) override;
  // On to the next screen of the sequence.
  void OnSelect() override;
  // Looks the angles up again.
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t keep, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  TextControl* GetInfo() const { return pInfoCtrlM.get(); }
  TextControl* GetAzimuth() const { return pAzimuthCtrlM.get(); }
  TextControl* GetElevation() const { return pElevationCtrlM.get(); }
  TextControl* GetTilt() const { return pTiltCtrlM.get(); }
  int32_t FValuesValid() const { return fValuesValidM; }

 private:
  NavigationMgr* Navigation() const;

  // Fields in order, after the base's.
  ref<TextControl> pInfoCtrlM;
  ref<TextControl> pHintCtrlM;
  ref<TextControl> pAzimuthCtrlM;
  ref<TextControl> pElevationCtrlM;
  ref<TextControl> pTiltCtrlM;
  // The arrow strip is the base's pArrowCtrlM.
  int32_t fValuesValidM;
};

ZelStatus MakeSetupDishDirection(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

#pragma once
// The menus the access card supplies at run time (context 119): on entry
// the card is asked to open its menu, then each display request it sends
// (menu, dialog box, number entry) is acknowledged, shown as a modal dialog
// and answered with the request's cookie, until the card ends its menu.
#include <cstdint>

#include "satellite/card/cammsgca.h"
#include "ui/setup/setupbasecontext.h"

class DynamicCamMenusContext : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 119;
  static constexpr int32_t kMaxMenuItems = 8;
  static constexpr int32_t kMaxChoices = 4;
  static constexpr int32_t kMaxDigits = 10;
  static constexpr RmId kRmDialogSeconds = 0x18004F;

  explicit DynamicCamMenusContext(const ContextRow* row);
  ~DynamicCamMenusContext() override;

  ZelStatus Initialize() override;
  int32_t FAllowStandby() override { return 0; }
  int32_t FAllowLiveTvTimeout() override { return 0; }
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // The card drives the screen: the remote's own keys are refused.
  void OnLeftRight(int32_t) override { PlayBonk(); }
  void OnMainMenuKey() override { PlayBonk(); }
  void OnStelvixKey() override { PlayBonk(); }
  void OnNowShowingKey() override { PlayBonk(); }
  void OnLiveTvKey() override { PlayBonk(); }
  void OnGuideKey() override { PlayBonk(); }
  void OnSelect() override { PlayBonk(); }
  int32_t OnCamMessage(CamMsg* message) override;
  void UpdateData() override {}
  void DisplayEverything(int32_t redraw, int32_t a, int32_t b) override;

  uint32_t GetCookie() const { return nCookieM; }
  int32_t FDialogRunning() const { return fDialogM; }

 private:
  void RunMenu();
  void RunDialogBox();
  void RunTextEntry();
  // The answer to the card under the last request's cookie.
  void Reply(CamMsg* message);
  int32_t DialogSeconds() const;

  uint32_t nCookieM;
  int32_t fDialogM;
  uint16_t nCommandM;
  uint8_t payloadM[kCaMenuRecordBytes];
};

ZelStatus MakeDynamicCamMenusContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

// The parental-control pages' way out.
#include "ui/setup/setuppcbase.h"

#include "graphics/resourcemanager.h"
#include "satellite/card/cammsg.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/userbroker.h"

// Handles leaving the parental-control pages by a global key, by time-out or because of a card
// message. The key and time-out handlers call LeaveParentalControls before the base class acts, so
// the menu entries are dropped and the question is answered before the base handles the key or
// time-out. This variable decides whether the question is due: 1 makes it possible, and 2 marks it
// as done. Card messages drop the entries as well but ask nothing.
int32_t ParentalLocksChanged = 0;

namespace {

constexpr int32_t kPcLocksOffForNow = 2;
constexpr int32_t kPcLocksOn = 1;
constexpr int32_t kPcDialogSeconds = 30;

}  // namespace

// The result is a row index, so the order of the AddMenuItem calls matters: yes is 0 and no is 1.
// The default result of 1 therefore leaves the locks as they are, as does the -1 given without a
// dialog manager.
int32_t SetupPCBase::AskRelock() {
  DialogManager* dialogs = pDialogsM;
  if (!dialogs) return -1;
  ref<ZelString> title = RmGetString(kRelockTitle);
  ref<ZelString> text = RmGetString(kRelockText);
  dialogs->PrepareDialog(title.get(), text.get(), 2);
  ref<ZelString> yes = RmGetString(kRelockYes);
  ref<ZelString> no = RmGetString(kRelockNo);
  dialogs->AddMenuItem(yes.get(), -1);
  dialogs->AddMenuItem(no.get(), -1);
  dialogs->SetDefaultResult(1);
  return dialogs->RunDialog(kPcDialogSeconds, 1, 0, nullptr);
}

void SetupPCBase::LeaveParentalControls() {
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (navigation) navigation->PopToItem(kItemParentalControls);
  // If the locks are not in state 2, the variable keeps its 1 and a later exit can still ask.
  if (ParentalLocksChanged != 1 || GetLocksState() != kPcLocksOffForNow) return;
  if (AskRelock() == 0) SetLocksState(kPcLocksOn);
  // Set whatever the answer was, so the next exit does not ask again until the variable is back at
  // 1.
  ParentalLocksChanged = 2;
}

void SetupPCBase::OnMainMenuKey() {
  LeaveParentalControls();
  SetupBaseContext::OnMainMenuKey();
}
void SetupPCBase::OnStelvixKey() {
  LeaveParentalControls();
  SetupBaseContext::OnStelvixKey();
}
void SetupPCBase::OnNowShowingKey() {
  LeaveParentalControls();
  SetupBaseContext::OnNowShowingKey();
}
void SetupPCBase::OnLiveTvKey() {
  LeaveParentalControls();
  SetupBaseContext::OnLiveTvKey();
}
void SetupPCBase::OnGuideKey() {
  LeaveParentalControls();
  SetupBaseContext::OnGuideKey();
}
void SetupPCBase::OnDisplayAndArrow(int32_t key) {
  LeaveParentalControls();
  SetupBaseContext::OnDisplayAndArrow(key);
}
int32_t SetupPCBase::OnTimeout() {
  LeaveParentalControls();
  return SetupBaseContext::OnTimeout();
}

int32_t SetupPCBase::OnCamMessage(CamMsg* message) {
  // A null message becomes command 0, which matches none of the three and goes straight to the
  // base.
  const uint16_t command = message ? message->GetCommand() : 0;
  if (command == kCardInserted || command == kCardRemoved || command == kPasswordCleared) {
    NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
    // The menu item is opened afresh only when PopTo reports that it could not return to it.
    if (navigation && !navigation->PopTo(kItemParentalControls, 1))
      navigation->GotoMenuItem(kItemParentalControls, nullptr);
  }
  return SetupBaseContext::OnCamMessage(message);
}

// The shared dialogs and screen helpers of the recording menus.
#include "ui/recordings/contextutil.h"

#include "graphics/resourcemanager.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"

void RunInternalErrorDialog(ZelMempool* pool, const char* message, ZelStatus status) {
  ZelRtAssert(pool != nullptr, "RunInternalErrorDialog");
  if (!message) message = "<No Information Available>";
  ContextManager* contexts = GetContextManager();
  if (!contexts || !contexts->GetCurrentContext()) {
    ZelLog(0, 3, "ContextUtil", "RunInternalErrorDialog: NULL active context");
    return;
  }
  ZelLog(0, 3, "contexutil", "RunInternalErrorDialog: %s (%s)", message, ZelErrorName(status));
  ref<ZelString> text;
  ZelString::Format(&text, pool, "An internal error occurred:\n\n%s", message);
  ref<ZelString> title = RmGetString(kRmInternalErrorTitle);
  contexts->GetDialogManager()->ShowOKDialog(title.get(), text.get(), 1, 0);
}

// Mail counts as new from either source the viewer can read it in.
#include "ui/framework/iconwellutils.h"

#include <string>

#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "ui/framework/basewidget.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/uitextbuild.h"

// Hands out the banner's icon-well task codes and builds the mail text, asking the access card
// only when the message board has nothing new.
int32_t IconWellUtils::LockGetTask() { return BANNER_LOCK_TASK; }

int32_t IconWellUtils::MailGetTask() { return BANNER_MAIL_TASK; }

void IconWellUtils::MailGetDescriptionText(ref<ZelString>* out, ZelMempool* pool) {
  bool fresh = HasNewMessages();
  if (!fresh) {
    ref<Cam> cam;
    GetCamGlobalsCam(&cam);
    // Without a card the reference is null, and the no-mail text is used.
    fresh = cam && cam->HasNewEmail();
  }
  UiOut(out, pool, fresh ? UiRes(kRmMailNew) + UiRes(kRmMailNewSuffix) : UiRes(kRmMailNone));
}

// The watching screens' way to a showcase promotion.
#include "ui/watch/watchpromotion.h"

#include "db/schema/dbmenuitem.h"
#include "ui/recordings/promorotation.h"
#include "ui/recordings/showcasecontext.h"

ZelStatus RunWatchPromotion(ZelMempool* pool, const DbObjId& promotion) {
  return PromoRotation::PromoExecute(pool, promotion);
}

void SetWatchPromotionOrigin(const char* tag, const ZelString* text) { SetShowcaseOrigin(tag, text); }

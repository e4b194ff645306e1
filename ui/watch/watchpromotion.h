#pragma once
// A showcase promotion as the watching screens start it. The promotion's
// screens live with the showcase screens, which build on this library; they
// define these functions, and programs without them leave them null.
#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelString;

// Opens the showcase or package screen the promotion names; its status.
ZelStatus RunWatchPromotion(ZelMempool* pool, const DbObjId& promotion) __attribute__((weak));
// Records where the viewer came from for the usage log and the offer form.
void SetWatchPromotionOrigin(const char* tag, const ZelString* text) __attribute__((weak));

// The origin tag of a promotion started from a preview tag.
constexpr const char* kPreviewPromotionOrigin = "GL";

// A showcase entry's kind: a program wins over a package.
#include "db/schema/dbitemtype.h"
#include "db/schema/dbshowcaseitem.h"

int32_t DbShowcaseItemBase::GetItemType() const {
  if (HasProgram()) return kDbItemProgram;
  if (HasPackage()) return kDbItemPackage;
  if (HasLeadGeneration()) return kDbItemLeadGeneration;
  if (HasClipPlayList()) return kDbItemClipPlayList;
  return kDbItemNone;
}

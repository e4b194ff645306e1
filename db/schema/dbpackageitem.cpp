// A package entry's kind: unlike a showcase entry, a package wins over a
// program.
#include "db/schema/dbitemtype.h"
#include "db/schema/dbpackageitem.h"

int32_t DbPackageItemBase::GetItemType() const {
  if (HasPackage()) return kDbItemPackage;
  if (HasProgram()) return kDbItemProgram;
  if (HasLeadGeneration()) return kDbItemLeadGeneration;
  if (HasClipPlayList()) return kDbItemClipPlayList;
  return kDbItemNone;
}

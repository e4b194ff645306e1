#pragma once
// Showcases and packages, and their items, behind one interface, with the
// tests of whether an item is available: not expired and backed by
// something the viewer can watch (a program, a package that is available,
// or a recorded clip of its play list).
//
// The inner forms run in the caller's job and hand transient statuses back
// so that the retried forms repeat the whole test.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbClip;
class DbClipPlayList;
class DbPackage;
class DbPackageItem;
class DbShowcase;
class DbShowcaseItem;
class ZelMempool;
class ZelString;

class DbShowcaseItemHelper : public ZelCore {
 public:
  // Make with operator new (size, pool); takes a reference to the item.
  explicit DbShowcaseItemHelper(DbShowcaseItem* item);
  explicit DbShowcaseItemHelper(DbPackageItem* item);
  ~DbShowcaseItemHelper() override;
  // A wrapper of the ShowcaseItem or PackageItem; 0x30020 for another type.
  static ZelStatus Create(ZelMempool* pool, const DbObjId& item, ref<DbShowcaseItemHelper>* out);
  // 1 package, 2 program, 3 clip play list, 4 needs nothing recorded, 0 none.
  int32_t GetItemKind() const;
  // available = 1 when not expired (expiring now still counts) and backed.
  ZelStatus FAvailable(ZelMempool* pool, int32_t* available) const;
  ZelStatus FAvailableRetried(ZelMempool* pool, int32_t* available) const;

  // The item's ClipPlayList, none without one.
  ZelStatus GetClipPlayList(ref<DbClipPlayList>* out) const;

  // Fields in order; exactly one is set.
  ref<DbShowcaseItem> showcaseItemM;
  ref<DbPackageItem> packageItemM;
};

class DbShowcaseHelper : public ZelCore {
 public:
  // Make with operator new (size, pool); takes a reference.
  explicit DbShowcaseHelper(DbShowcase* showcase);
  explicit DbShowcaseHelper(DbPackage* package);
  ~DbShowcaseHelper() override;
  // A wrapper of the Showcase or Package; 0x30020 for another type.
  static ZelStatus Create(ZelMempool* pool, const DbObjId& object, ref<DbShowcaseHelper>* out);
  // The index-th item, wrapped in pool.
  ZelStatus GetItem(ZelMempool* pool, int32_t index, ref<DbShowcaseItemHelper>* out) const;
  // The number of available items; the first error ends the count.
  ZelStatus CountAvailableItems(ZelMempool* pool, uint16_t* count) const;
  ZelStatus CountAvailableItemsRetried(ZelMempool* pool, uint16_t* count) const;

  // Fields in order; exactly one is set.
  ref<DbShowcase> showcaseM;
  ref<DbPackage> packageM;
};

// The playable clip of an identifier ("NotAuth/" before it also tries
// "/Clips/NotAuth"), or null. A retried job of its own.
ref<DbClip> DbShowcaseLookup(ZelMempool* pool, const ZelString* ident);
// The playable clip under path's directory whose name, up to its first
// colon, is path's last component; errDbNotFound when none. The latest
// name wins. REQUIRES: no transaction open (the scan runs its own).
ZelStatus DbLookupClip(ZelMempool* pool, const char* path, ref<DbClip>* out);
ZelStatus DbLookupClipRetried(ZelMempool* pool, const char* path, ref<DbClip>* out);
// How many of the list's ClipToPlay identifiers resolve to a playable clip.
ZelStatus DbCountPlayableClips(ZelMempool* pool, const DbClipPlayList* list, int32_t* count);
ZelStatus DbCountPlayableClipsRetried(ZelMempool* pool, const DbClipPlayList* list, int32_t* count);
// has = 1 when at least one of them is playable.
ZelStatus DbFAnyPlayableClip(ZelMempool* pool, const DbClipPlayList* list, int32_t* has);
ZelStatus DbFAnyPlayableClipRetried(ZelMempool* pool, const DbClipPlayList* list, int32_t* has);
// DbCountPlayableClips of the item's ClipPlayList (0 without one).
ZelStatus DbCountItemClips(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* count);
ZelStatus DbCountItemClipsRetried(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* count);
// has = 1 when the item has a playable clip; none = 1 when it has none.
ZelStatus DbFItemHasClip(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* has);
ZelStatus DbFItemHasNoClipRetried(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* none);
// has = 1 when a clip the showcase clip index lists for object is playable.
ZelStatus DbFObjectHasClip(ZelMempool* pool, const DbObjId& object, int32_t* has);
ZelStatus DbFObjectHasClipRetried(ZelMempool* pool, const DbObjId& object, int32_t* has);
// available when the showcase program index is empty, promotes object, or
// object has a playable clip (hasClip).
ZelStatus DbFPackageAvailable(ZelMempool* pool, const DbObjId& object, int32_t* available, int32_t* hasClip);
ZelStatus DbFPackageAvailableRetried(ZelMempool* pool, const DbObjId& object, int32_t* available,
                                     int32_t* hasClip);

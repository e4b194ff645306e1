// The package screen: where its package comes from, the stack of outer
// packages, the row kept across visits and the package's events.
#include "ui/recordings/packagecontext.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/config/dbvxresourceutil.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbitemtype.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbshowcaseitem.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"

namespace {

constexpr char kIdent[] = "ContextMgr";

// Both parts must be zero. The id that SetUpNoRetry builds for a whole package, a file with
// subobject -1, therefore does not count as null.
bool FNull(const DbObjId& id) { return id.idFile == 0 && id.idSubobject == 0; }

// Only decides whether Enter logs a failed set-up. With these statuses the screen still plays the
// refusal sound and goes back, but writes no log line.
bool FTransient(ZelStatus status) {
  return status == 0x21001 || status == 0x21005 || status == 0x10014 || status == 0x10001 || status == 0x30021;
}

}  // namespace

// --- PackageState ---

PackageState::PackageState()
    : ZelCore(kOwnerOsd), idPackageItemM(DbNullObjId), nRowOffsetM(0), fOpenItemM(0), fNestedM(0) {}

// Shares the package by a further reference and copies the plain fields, so changing or emptying
// either state later leaves the other as it was. The stack relies on this: OpenPackage pushes such
// a copy and GoBack makes the live state from one.
PackageState::PackageState(const PackageState* other)
    : ZelCore(kOwnerOsd),
      pPackageM(other->pPackageM),
      idPackageItemM(other->idPackageItemM),
      nRowOffsetM(other->nRowOffsetM),
      fOpenItemM(other->fOpenItemM),
      fNestedM(other->fNestedM) {}

PackageState::~PackageState() { pPackageM = nullptr; }

// Clears the object in place. Copies waiting on the stack are separate objects and keep their own
// package references.
void PackageState::MakeEmpty() {
  pPackageM = nullptr;
  idPackageItemM = DbNullObjId;
  nRowOffsetM = 0;
  fOpenItemM = 0;
  fNestedM = 0;
}

// --- PackageContext ---

PackageContext::PackageContext(const ContextRow* row)
    : ShowcaseBaseContext(row), stackM(Pool(), kOwnerOsd), aServerIdM{}, fBannerM(1), nReturnContextM(0) {}

PackageContext::~PackageContext() = default;

// The state object does not exist before this succeeds, and a failure in the base returns before
// it is made. That is why the small getters test pPackageStateM for null.
ZelStatus PackageContext::Initialize() {
  if (ZelStatus status = ShowcaseBaseContext::Initialize()) return status;
  stackM.Remove(0, stackM.Count());
  pPackageStateM = new (Pool()) PackageState();
  nReturnContextM = 0;
  return 0;
}

// A balloon of -2 gives 0, 3 gives 3 and 9 gives 5.
int32_t PackageContext::InfoRows(int32_t infoBalloon) { return std::clamp(infoBalloon, 0, kMaxInfoRows); }

int32_t PackageContext::GetInfoBalloon() const {
  return pPackageStateM && pPackageStateM->pPackageM ? pPackageStateM->pPackageM->GetInfoBalloon() : 0;
}

int32_t PackageContext::FOpenItem() const { return pPackageStateM ? pPackageStateM->fOpenItemM : 0; }

DbObjId PackageContext::GetBannerId() const {
  DbPackage* package = pPackageStateM ? pPackageStateM->pPackageM.get() : nullptr;
  return package && package->HasBanner() ? package->GetBanner() : DbNullObjId;
}

int32_t PackageContext::FBannerShown() const { return 1; }

void PackageContext::LogInvalidKind(int32_t kind) const {
  ZelLog(0, 3, kIdent, "WARNING: PackageContext::OnSelect: invalid type %d from DbPackageItem::GetItemType()!", kind);
}

// Runs as the body of the retry job, so it is written to be repeatable. The fresh path starts by
// emptying the stack and the state; the nested path changes the state only after both fetches have
// succeeded. Returning kZelOk without a package is a normal result: the list then gets its empty
// row.
ZelStatus PackageContext::SetUpNoRetry(bool fresh, ContextArgs* args, int32_t previousId, BaseContext* previous) {
  PackageState* state = pPackageStateM.get();
  if (fresh) {
    stackM.Remove(0, stackM.Count());
    state->MakeEmpty();
    if (previousId == kShowcaseContext) {
      auto* showcase = dynamic_cast<ShowcaseBaseContext*>(previous);
      DbObjId id = showcase ? showcase->GetHighlightedItem() : DbNullObjId;
      if (FNull(id)) return kZelOk;
      ref<DbShowcaseItem> item;
      if (ZelStatus s = DbShowcaseItem::Fetch(id, &item)) return s;
      if (item->HasPackage()) return item->GetPackageObject(&state->pPackageM);
      return kZelOk;
    }
    static const int32_t kPromoFrom[] = {kContextMainMenu, kContextLiveTv, kClipsContext, 121};
    if (std::find(std::begin(kPromoFrom), std::end(kPromoFrom), previousId) == std::end(kPromoFrom)) return kZelOk;
    PromoTarget target;
    if (!ReadPromoTarget(args ? args->object.get() : nullptr, &target)) return kZelOk;
    state->fOpenItemM = target.itemFlag;
    // An item target names a package item, and its package is the same file with subobject -1:
    // item {812, 40} gives package {812, -1}. A target without the flag is already the package id.
    DbObjId packageId = target.itemFlag ? DbObjId{target.object.idFile, -1} : target.object;
    ref<DbPackage> package;
    ZelStatus s = DbPackage::Fetch(packageId, &package);
    // A package that is not found does not fail the set-up; any other error does, and reaches
    // Enter before the state takes the package or the item.
    if (s && s != errDbNotFound) return s;
    state->pPackageM = package;
    state->idPackageItemM = target.itemFlag ? target.object : DbNullObjId;
    if (target.itemFlag) {
      // Enter opens an item target directly and never reaches UpdateData, which otherwise fills
      // the name, so the title that GetActionsTitle hands out has to be set here.
      nameM = nullptr;
      if (package) package->GetName(&nameM);
    }
    return kZelOk;
  }
  // Only a re-entry from this same screen with fNestedM set goes down into the inner package.
  // GoBack also re-enters from this screen but clears the flag first, so the outer package is kept
  // as it was popped.
  if (previousId != kContextId || !state->fNestedM) return kZelOk;
  ref<DbPackageItem> item;
  if (ZelStatus s = DbPackageItem::Fetch(state->idPackageItemM, &item)) return s;
  if (!item->HasPackage()) return kZelOk;
  ref<DbPackage> inner;
  if (ZelStatus s = item->GetPackageObject(&inner)) return s;
  // The outer state is already on the stack as a copy, so the live one can be emptied. This also
  // clears fNestedM, which would otherwise send the next re-entry down again, and the item id, so
  // the inner package starts on its first row.
  state->MakeEmpty();
  state->pPackageM = inner;
  return kZelOk;
}

void PackageContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  const int32_t argument = args ? args->argument : 0;
  const bool fresh = previousId == kShowcaseContext || argument == kPromoArgument;
  if (!fresh) {
    // The item was opened straight from a promotion, so this screen was never shown and coming
    // back to it passes on. While the stack holds an outer state the test fails and an inner
    // package is shown as usual; it holds again once that state has been popped.
    if (stackM.Count() == 0 && pPackageStateM->fOpenItemM) return GoBack();
    if (!(nReturnContextM && pPackageStateM->pPackageM)) {
      nReturnContextM = kContextMainMenu;
      return GoBack();
    }
  } else {
    // Recorded on a fresh entry only, so it survives nested packages and visits to other screens,
    // and the last GoBack leaves to where the viewer first came from.
    nReturnContextM = previousId;
  }
  fBackFromVideoM = argument == kPromoArgument &&
                    (previousId == kContextLiveTv || previousId == 121 || previousId == kClipsContext);
  DrawBusySign();
  if (GetMainRegion()) GetMainRegion()->GetOsdRegion()->FillClip(0);
  fDisplayedM = 0;
  ZelStatus s = DbRetryJob(Pool(), [&]() { return SetUpNoRetry(fresh, args, previousId, previous); });
  if (s) {
    if (!FTransient(s)) ZelLog(0, 3, kIdent, "PackageContext::Enter: set-up, err: %s", ZelErrorName(s));
    // When an inner package fails to load, the outer state is still on the stack, so GoBack
    // returns to the outer package. After a failed fresh entry the stack is empty and GoBack
    // leaves the screen.
    PlayBonk();
    return GoBack();
  }
  LoadDisplaySettings();
  if (pPackageStateM->fOpenItemM) return OpenItem(pPackageStateM->idPackageItemM, 1);
  SyncLoopset();
  LayOutLists(InfoRows(GetInfoBalloon()));
  // Must come before TakeHighlightedRow. UpdateData reads the stored item id and row offset to
  // find the old row again, and TakeHighlightedRow then overwrites both with the row now selected.
  UpdateData();
  TakeHighlightedRow();
  if (pPackageStateM->pPackageM) PostShowEvent(kPackageSubCode, 1, aServerIdM);
  PlayLeadIn(args);
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
}

void PackageContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
  if (pPackageStateM && pPackageStateM->pPackageM) PostShowEvent(kPackageSubCode, 0, aServerIdM);
}

void PackageContext::LoadDisplaySettings() {
  fBannerM = 1;
  DbPackage* package = pPackageStateM->pPackageM.get();
  int32_t firstResolves = 0;
  aServerIdM[0] = 0;
  if (package) {
    if (package->GetLoopSetNameCount() > 0) {
      ref<ZelString> first;
      package->GetLoopSetName(0, &first);
      DbObjId loopset = DbNullObjId;
      // Only the first loop set name is tested. A result of 1 also implies that package is not
      // null, which the last line of this method depends on.
      firstResolves = first && ValidateLoopSet(Pool(), first->Utf8(), &loopset) == kZelOk;
    }
    ref<ZelString> server;
    if (package->HasServerId()) package->GetServerId(&server);
    // Cut to 15 characters and a terminator. A package without a server id gives "0"; without a
    // package the text stays empty.
    snprintf(aServerIdM, sizeof aServerIdM, "%s", server ? server->Utf8() : "0");
  }
  ApplyDisplaySettings(package ? package->GetNoBanner() : 0, package ? package->GetNoDescriptionBox() : 0,
                       package ? package->GetWienerDisplay() : 0, firstResolves);
  // The banner goes away only if the package asks for it and its first loop set resolves. With the
  // no-banner setting but an unresolved name, fBannerM stays 1.
  if (firstResolves && package->GetNoBanner()) fBannerM = 0;
}

void PackageContext::UpdateData() {
  DbPackage* package = pPackageStateM->pPackageM.get();
  nameM = nullptr;
  if (package) package->GetName(&nameM);
  if (!nameM) nameM = new (Pool()) ZelString("");
  std::vector<DbObjId> items;
  if (package)
    for (int32_t i = 0; i < package->GetItemCount(); i++) items.push_back(package->GetItem(i));
  // Read before the rows are rebuilt, for the return from a program below.
  const int32_t keptSelection = GetSelection(), keptTop = GetTopRow();
  ResetRows();
  nLinkedItemCountM = -1;
  int32_t foundRow = -1, foundKind = 0;
  AddItemRows(items.data(), static_cast<int32_t>(items.size()), package ? package->GetObjectRef().idFile : 0, 1, 1,
              pPackageStateM->idPackageItemM, &foundRow, &foundKind);
  if (vDisplayedItemM.Count() == 0) AddEmptyRow();
  behaviorM->SetItemCount(pListCtrlM->GetItemCount());
  // The stored item must still be in the list and have a kind in this range; otherwise the list
  // starts at the top.
  if (foundRow >= 0 && foundKind >= kDbItemPackage && foundKind <= kDbItemLeadGeneration) {
    // OpenProgram stored -1, which is a mark and not a distance. Used as an offset it would put
    // the top at row 8 for a selection of 7, below the selected row, so the former selection and
    // top are restored instead.
    if (pPackageStateM->nRowOffsetM == -1) {
      behaviorM->SetSelection(keptSelection);
      behaviorM->SetTopIndex(keptTop);
    } else {
      behaviorM->SetSelection(foundRow);
      // Puts the row back at its old height on the screen: row 7 with offset 3 gives top row 4. If
      // the item has moved up to row 2, 2 - 3 is negative and the top is held at 0.
      behaviorM->SetTopIndex(std::max(0, foundRow - pPackageStateM->nRowOffsetM));
    }
  } else {
    behaviorM->SetSelection(0);
    behaviorM->SetTopIndex(0);
  }
  PlaceRightArrow();
}

// Stores the selection so that UpdateData can restore it later: selection 7 with top row 4 gives
// offset 3. This also replaces the -1 left by OpenProgram. A selection outside the displayed items
// leaves the stored id and offset unchanged.
void PackageContext::TakeHighlightedRow() {
  PackageState* state = pPackageStateM.get();
  if (vDisplayedItemM.Count() == 0) {
    state->idPackageItemM = DbNullObjId;
    state->nRowOffsetM = 0;
    nLinkedItemCountM = -1;
  } else if (GetSelection() >= 0 && GetSelection() < vDisplayedItemM.Count()) {
    RowItem(GetSelection(), &state->idPackageItemM, &nLinkedItemCountM);
    state->nRowOffsetM = GetSelection() - GetTopRow();
  }
  idShowcaseItemM = state->idPackageItemM;
}

void PackageContext::DisplayEverything(int32_t redraw, int32_t a, int32_t b) {
  (void)a, (void)b;
  if (fBannerM) DrawBanner(GetBannerId());
  behaviorM->UpdateArrowStates(redraw);
  behaviorM->DrawRows(redraw);
  behaviorM->DrawArrows();
  if (GetInfoBalloon() > 0) ShowSelectedDetails();
  if (GetDrawingScreen()) GetDrawingScreen()->Update();
}

DbObjId PackageContext::GetLoopsetId() {
  DbPackage* package = pPackageStateM ? pPackageStateM->pPackageM.get() : nullptr;
  // Holds a reference to each name until ResolveLoopsets returns, since the array passed to it
  // carries plain pointers only. The names keep the package's order.
  std::vector<ref<ZelString>> names;
  for (int32_t i = 0; package && i < package->GetLoopSetNameCount(); i++) {
    ref<ZelString> name;
    package->GetLoopSetName(i, &name);
    names.push_back(name);
  }
  std::vector<const ZelString*> raw;
  for (const ref<ZelString>& n : names) raw.push_back(n.get());
  return ResolveLoopsets(raw.data(), static_cast<int32_t>(raw.size()));
}

void PackageContext::OnSlow() {
  if (!FBackdoorsEnabled()) return;
  PlaySound(7);
  ref<DbClipPlayList> list;
  DbClipPlayList::NewDetached(&list, Pool());
  Goto(kClipsContext, 0, list.get());
}

void PackageContext::OpenProgram() {
  // Tells UpdateData, on the way back, to restore the selection and top row as they stood.
  pPackageStateM->nRowOffsetM = -1;
  Goto(kProgramActionsContext, 0, nullptr);
}

void PackageContext::OpenPackage() {
  // Set before the copy is made and before Goto: the live state's flag is what makes the re-entry
  // fetch the inner package from idPackageItemM.
  pPackageStateM->fNestedM = 1;
  ref<PackageState> outer = new (Pool()) PackageState(pPackageStateM.get());
  stackM.Append(outer.get());
  Goto(kContextId, 0, nullptr);
}

// Goes back one level per call. With A opened first, then B in it and C in B, the stack holds A
// and B: the first call shows B, the second A, and the third finds the stack empty and leaves the
// screen.
void PackageContext::GoBack() {
  if (stackM.Count() > 0) {
    const int32_t top = stackM.Count() - 1;
    // The copy is made before the entry is removed, while the stack still holds the state it is
    // made from.
    pPackageStateM = new (Pool()) PackageState(static_cast<PackageState*>(stackM.Get(top).get()));
    stackM.Remove(top, 1);
    // The state was pushed with the flag set. Left so, the re-entry would open the inner package
    // again instead of showing the outer one.
    pPackageStateM->fNestedM = 0;
    return Goto(kContextId, 0, nullptr);
  }
  LeaveTo(&nReturnContextM);
}

ZelStatus PackageContext::GetFindActionsInfo(ref<ZelCore>* out) {
  ZelStatus s = ShowcaseBaseContext::GetFindActionsInfo(out);
  // Here an entry without a program is simply not found.
  return s == 0x30020 ? errDbNotFound : s;
}

// The result is never null: before any name is loaded, or after an item target whose package was
// not found, it is a new empty string.
ZelStatus PackageContext::GetActionsTitle(ref<ZelString>* out) {
  *out = nameM ? nameM : ref<ZelString>(new (Pool()) ZelString(""));
  return kZelOk;
}

void PackageContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  // Works before Initialize too: without a state or a package the dump shows 0 and the null id.
  DbPackage* package = pPackageStateM ? pPackageStateM->pPackageM.get() : nullptr;
  dumper->DumpInt("pPackageStateM->pPackageM->GetObjectId()", package ? static_cast<int32_t>(package->GetObjectRef().idFile) : 0);
  const DbObjId item = pPackageStateM ? pPackageStateM->idPackageItemM : DbNullObjId;
  dumper->DumpId("pPackageStateM->idPackageItemM", item.idFile, item.idSubobject);
  dumper->DumpIdList("vDisplayedItemM", &vDisplayedItemM);
  BaseControl::DumpNamedControl(dumper, "pExplicitListM", pExplicitListM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pClipIconImageCtrlM", pClipIconImageCtrlM.get());
}

// Only constructs the screen. Initialize has to succeed before Enter, which uses the state object
// without a null test.
ZelStatus MakePackageContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) PackageContext(row);
  return 0;
}

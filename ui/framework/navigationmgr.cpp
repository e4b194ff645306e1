// The navigation stack: forward along the menu tables, back along the way
// the viewer came, named entries with the data they carry.
#include "ui/framework/navigationmgr.h"

#include <cstring>

#include "ui/framework/contextmanager.h"

NavDataNameValueEntry::NavDataNameValueEntry(const char* name, const char* value)
    : ZelCore(kOwnerOsd), nameM(new (Pool()) ZelString(name)), valueM(new (Pool()) ZelString(value)) {}

NavDataObject::NavDataObject(const char* name) : ZelCore(kOwnerOsd), nameM(new (Pool()) ZelString(name)) {}

// Entries form a singly linked list searched from the front. A known name keeps its place and only
// gets a new string, so text obtained earlier from GetValue for that name should not be held
// across this call.
void NavDataObject::SetValue(const char* name, const char* value) {
  for (NavDataNameValueEntry* e = entriesM.get(); e; e = e->nextM.get()) {
    if (ZelString::EqualsUtf8(e->nameM.get(), name)) {
      e->valueM = new (Pool()) ZelString(value);
      return;
    }
  }
  // The new pair must take over the old head before it becomes the head itself; the other way
  // round the list would lose its older pairs. Setting "a" and then "b" leaves b, a.
  ref<NavDataNameValueEntry> added = new (Pool()) NavDataNameValueEntry(name, value);
  added->nextM = entriesM;
  entriesM = added;
}

const char* NavDataObject::GetValue(const char* name) const {
  // Null has two causes here: no entry of that name, or an entry whose value string is null.
  for (const NavDataNameValueEntry* e = entriesM.get(); e; e = e->nextM.get())
    if (ZelString::EqualsUtf8(e->nameM.get(), name)) return e->valueM ? e->valueM->Utf8() : nullptr;
  return nullptr;
}

NavigationMgr::NavigationMgr(ContextManager* contexts)
    : ZelCore(kOwnerOsd),
      pContextsM(contexts),
      aRowsM(),
      aNamedM(),
      nCountM(0),
      pDataPoolM(Pool()),
      pCommonM(nullptr),
      pModelM(nullptr),
      nCommonCountM(0),
      nModelCountM(0),
      nNamedCountM(0),
      pNamedM(nullptr),
      nDepthM(0),
      nSavedDepthM(0) {}

NavigationMgr::~NavigationMgr() = default;

void NavigationMgr::SetMenuTables(const MenuRow* common, int32_t commonCount, const MenuRow* model,
                                  int32_t modelCount) {
  // A null table forces its count to 0, so the search loops never index a null pointer whatever
  // count the caller passed.
  pCommonM = common;
  nCommonCountM = common ? commonCount : 0;
  pModelM = model;
  nModelCountM = model ? modelCount : 0;
}

void NavigationMgr::SetNamedEntries(int32_t count, const NamedEntry* table) {
  nNamedCountM = table ? count : 0;
  pNamedM = table;
}

// The first match wins, so an item present in both tables resolves to the common row. The result
// points into the caller's table, which lets PopTo compare rows by address.
const MenuRow* NavigationMgr::FindRow(int32_t item) const {
  for (int32_t i = 0; i < nCommonCountM; i++)
    if (pCommonM[i].item == item) return &pCommonM[i];
  for (int32_t i = 0; i < nModelCountM; i++)
    if (pModelM[i].item == item) return &pModelM[i];
  return nullptr;
}

int32_t NavigationMgr::FHasMenuContext(int32_t context) const {
  for (int32_t i = 0; i < nCommonCountM; i++)
    if (pCommonM[i].context == context) return 1;
  for (int32_t i = 0; i < nModelCountM; i++)
    if (pModelM[i].context == context) return 1;
  return 0;
}

const NamedEntry* NavigationMgr::FindNamed(int32_t id) const {
  for (int32_t i = 0; i < nNamedCountM; i++)
    if (pNamedM[i].id == id) return &pNamedM[i];
  return nullptr;
}

const NamedEntry* NavigationMgr::FindNamed(const char* name) const {
  if (!name) return nullptr;
  for (int32_t i = 0; i < nNamedCountM; i++)
    if (pNamedM[i].name && strcmp(pNamedM[i].name, name) == 0) return &pNamedM[i];
  return nullptr;
}

// The three arrays run in parallel, one slot of each per level. Callers give either a row or a
// named entry, never both, and the code that reads the top relies on this to tell the two kinds
// apart.
void NavigationMgr::Push(const MenuRow* row, const NamedEntry* named, NavDataObjectList* data) {
  // A full stack starts over: "back" from the new entry then leads to the root.
  if (nCountM >= kStackMax)
    while (nCountM > 0) PopOne();
  aRowsM[nCountM] = row;
  aNamedM[nCountM] = named;
  aDataM[nCountM] = data;
  nCountM++;
}

void NavigationMgr::PopOne() {
  if (nCountM == 0) return;
  nCountM--;
  aRowsM[nCountM] = nullptr;
  aNamedM[nCountM] = nullptr;
  // Clearing the slot drops this level's hold on its data chain; data carried up from the level
  // below stays referenced there.
  aDataM[nCountM] = nullptr;
}

void NavigationMgr::Unwind(int32_t n) {
  // Entries pushed without a forward move (a reset's row, named entries)
  // are popped too; the step shown never goes below the first.
  nDepthM = nDepthM > n ? nDepthM - n : 0;
}

void NavigationMgr::Show(const MenuRow* row, ZelCore* object) {
  if (!row) return GoToRoot(object);
  if (pContextsM) pContextsM->GotoContext(row->context, row->argument, object);
}

// Leaves the stack and the depth as they are, so a caller that treats this as a fresh start sets
// the depth to 0 itself. Without a policy or a context manager nothing is shown.
void NavigationMgr::GoToRoot(ZelCore* object) {
  if (policyM && pContextsM) pContextsM->GotoContext(policyM->GetRootContext(object), 0, object);
}

void NavigationMgr::ResetTo(int32_t item) {
  while (nCountM > 0) PopOne();
  nDepthM = 0;
  nSavedDepthM = 0;
  if (item == -1) return;
  if (const MenuRow* row = FindRow(item)) Push(row, nullptr, nullptr);
}

// An explicit item passes the policy first; item -1 is worked out from the top row by asking its
// handler, then its next item, then its back item. Only a forward move shown with go raises the
// depth, so PushItem fills the stack without counting a step.
void NavigationMgr::Navigate(int32_t item, int32_t go, int32_t choice, ZelCore* object) {
  if (item == -1) {
    const MenuRow* top = nCountM > 0 ? aRowsM[nCountM - 1] : nullptr;
    if (!top) {
      // Nothing to move on from: an empty stack or a named entry on top.
      nDepthM = 0;
      return GoToRoot(object);
    }
    // top points into the menu table, not into the stack, so its next and back items can still be
    // read after a handler has changed the stack.
    if (top->handler) item = top->handler(this, choice);
    if (item == -1) item = top->next;
    if (item == -1) {
      // The row leads nowhere forward, so the move turns into a return: to the named back item if
      // it is on the stack, otherwise by a single level. Both paths show their own screen, hence
      // the return without a push.
      if (top->back != -1) {
        PopTo(top->back, 1);
      } else {
        PopEntry(1);
      }
      return;
    }
  } else if (policyM) {
    // The policy runs before the push, so any change it makes to the stack ends up beneath the new
    // row.
    policyM->OnMenuAction(this, item);
  }
  const MenuRow* row = FindRow(item);
  if (!row) {
    nDepthM = 0;
    return GoToRoot(object);
  }
  Push(row, nullptr, nullptr);
  if (go) {
    nDepthM++;
    Show(row, object);
  }
}

void NavigationMgr::GoBack() {
  // Popping comes first because the screen to show is the one underneath. When that was the last
  // level, the current screen simply stays up.
  PopOne();
  if (nCountM == 0) return;
  if (const MenuRow* row = aRowsM[nCountM - 1]) {
    Unwind(1);
    return Show(row, nullptr);
  }
  // No row on top means a named entry. It is shown again with -2, where GotoNamed passes -1, so
  // the screen can tell a return from a first visit; the depth is not lowered on this path.
  if (const NamedEntry* named = aNamedM[nCountM - 1])
    if (pContextsM) pContextsM->GotoContext(named->context, -2, nullptr);
}

void NavigationMgr::PopEntry(int32_t go) {
  PopOne();
  Unwind(1);
  if (!go) return;
  const MenuRow* row = nCountM > 0 ? aRowsM[nCountM - 1] : nullptr;
  if (row) return Show(row, nullptr);
  // With no row to return to, the depth is forced to 0 to match the root screen, whatever Unwind
  // left.
  nDepthM = 0;
  GoToRoot(nullptr);
}

// Searches down from the top, so the nearest of several equal rows is taken. With rows A, B, C and
// B wanted, at is 1 and popped is 3 - 1 - 1 = 1: C goes and the depth falls by one. An empty stack
// starts at -1 and answers 0.
int32_t NavigationMgr::PopTo(int32_t item, int32_t go) {
  const MenuRow* row = FindRow(item);
  if (!row) return 0;
  int32_t at = nCountM - 1;
  while (at >= 0 && aRowsM[at] != row) at--;
  if (at < 0) return 0;
  int32_t popped = nCountM - 1 - at;
  while (nCountM > at + 1) PopOne();
  Unwind(popped);
  if (go) Show(row, nullptr);
  return 1;
}

// One level is exchanged for another, so the depth stays the same. The old top is gone even when
// item has no row and the root screen is shown instead.
void NavigationMgr::ReplaceTop(int32_t item, int32_t go) {
  PopOne();
  const MenuRow* row = FindRow(item);
  if (!row) {
    nDepthM = 0;
    return GoToRoot(nullptr);
  }
  Push(row, nullptr, nullptr);
  if (go) Show(row, nullptr);
}

void NavigationMgr::GoToNextOfTop(int32_t go) {
  const MenuRow* top = nCountM > 0 ? aRowsM[nCountM - 1] : nullptr;
  if (!top || top->next == -1) {
    nDepthM = 0;
    return GoToRoot(nullptr);
  }
  ReplaceTop(top->next, go);
}

void NavigationMgr::PushNamed(const NamedEntry* entry, NavDataObject* object) {
  // A given object becomes the last link of the level's chain, since carried data is put in front
  // of it below.
  ref<NavDataObjectList> chain = object ? new (pDataPoolM) NavDataObjectList(object, nullptr) : nullptr;
  Push(nullptr, entry, chain.get());
  // Each carried name comes from the level below unless the given object
  // is itself that datum.
  if (nCountM < 2) return;
  const NavDataObjectList* below = aDataM[nCountM - 2].get();
  for (const NavNameNode* n = entry->names; n; n = n->next) {
    if (object && ZelString::EqualsUtf8(object->GetName(), n->name)) continue;
    for (const NavDataObjectList* link = below; link; link = link->nextM.get()) {
      if (!link->objectM || !ZelString::EqualsUtf8(link->objectM->GetName(), n->name)) continue;
      // The link is new but the data object is shared, so a value set through either level is seen
      // by both. The old chain is handed to the new link before the slot is overwritten, which
      // keeps it alive.
      aDataM[nCountM - 1] = new (pDataPoolM) NavDataObjectList(link->objectM.get(), aDataM[nCountM - 1].get());
      break;
    }
  }
}

void NavigationMgr::GotoNamed(int32_t id, NavDataObject* object) {
  const NamedEntry* entry = FindNamed(id);
  if (!entry) return;
  PushNamed(entry, object);
  if (pContextsM) pContextsM->GotoContext(entry->context, -1, nullptr);
}

void NavigationMgr::GotoNamedEntry(const char* name, NavDataObject* object) {
  // The name is only turned into an id, which GotoNamed looks up again; should ids repeat, the
  // first entry with that id is used.
  if (const NamedEntry* entry = FindNamed(name)) GotoNamed(entry->id, object);
}

void NavigationMgr::PushNamedEntry(int32_t id) {
  if (const NamedEntry* entry = FindNamed(id)) PushNamed(entry, nullptr);
}

int32_t NavigationMgr::GetCurrentItem() const {
  // A named entry on top has no item number and answers -1, just like an empty stack.
  if (nCountM == 0 || !aRowsM[nCountM - 1]) return -1;
  return aRowsM[nCountM - 1]->item;
}

const MenuRow* NavigationMgr::ItemAt(int32_t index) const {
  return index >= 0 && index < nCountM ? aRowsM[index] : nullptr;
}

const NamedEntry* NavigationMgr::GetNamedAt(int32_t depth) const {
  // With three levels, depth 0 gives index 2 and depth -2 gives index 0. A level holding a row
  // also answers null.
  int32_t at = nCountM - 1 + depth;
  return depth <= 0 && at >= 0 && at < nCountM ? aNamedM[at] : nullptr;
}

int32_t NavigationMgr::FIsTopNamedContext(int32_t context) const {
  const NamedEntry* top = GetNamedAt(0);
  return top && top->context == context ? 1 : 0;
}

NavDataObject* NavigationMgr::FindNavData(const char* name) const {
  if (nCountM == 0) return nullptr;
  // Only the top level is searched; data from lower levels is visible here only if PushNamed
  // carried it over.
  for (const NavDataObjectList* link = aDataM[nCountM - 1].get(); link; link = link->nextM.get())
    if (link->objectM && ZelString::EqualsUtf8(link->objectM->GetName(), name)) return link->objectM.get();
  return nullptr;
}

NavDataObject* NavigationMgr::GetOrCreateNavData(const char* name) {
  if (nCountM == 0) return nullptr;
  if (NavDataObject* found = FindNavData(name)) return found;
  ref<NavDataObject> made = new (pDataPoolM) NavDataObject(name);
  // The new object goes in front of the chain and belongs to this level, so it is released with it
  // unless a higher level or a caller still holds it.
  aDataM[nCountM - 1] = new (pDataPoolM) NavDataObjectList(made.get(), aDataM[nCountM - 1].get());
  return made.get();
}

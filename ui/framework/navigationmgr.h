#pragma once
// The menus are paths through tables of numbered items, not screens of their
// own. NavigationMgr keeps the stack of items the viewer walked through,
// moves forward and back along the tables and switches screens through the
// context manager; its policy supplies the product's menu actions and the
// root screen. Everything here runs on the context manager's event thread.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class ContextManager;
class NavDataObject;
class NavigationMgr;
class ZelMempool;

// A row handler: the item to move on to from the row on top, or -1 to take
// the row's next and back items. choice is what the screen chose.
using MenuRowHandler = int32_t (*)(NavigationMgr* navigation, int32_t choice);

// One menu row (constant tables; six words on the board).
struct MenuRow {
  int32_t item;
  int32_t context;
  int32_t argument;
  int32_t next;  // -1 none
  MenuRowHandler handler;  // may be null
  int32_t back;  // -1 none
};

// A node of a named entry's list of data names it carries over.
struct NavNameNode {
  const char* name;
  const NavNameNode* next;
};

// A named entry: a screen reached by id (or name) rather than by a row.
struct NamedEntry {
  int32_t id;
  const char* name;  // may be null
  int32_t context;
  const NavNameNode* names;  // may be null
};

// One name/value pair of a data object.
class NavDataNameValueEntry : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  NavDataNameValueEntry(const char* name, const char* value);
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  ref<NavDataNameValueEntry> nextM;
  ref<ZelString> nameM;
  ref<ZelString> valueM;
};

// Named data a level of the stack carries (the live screen's "Channel").
class NavDataObject : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit NavDataObject(const char* name);
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  const ZelString* GetName() const { return nameM.get(); }
  // Replaces the value of an existing entry, else adds one in front.
  void SetValue(const char* name, const char* value);
  // The value's UTF-8 text (owned by the object), or null.
  const char* GetValue(const char* name) const;

 private:
  ref<ZelString> nameM;
  ref<NavDataNameValueEntry> entriesM;
};

// One link of a level's chain of data objects.
class NavDataObjectList : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  NavDataObjectList(NavDataObject* object, NavDataObjectList* next) : ZelCore(kOwnerOsd), nextM(next), objectM(object) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  ref<NavDataObjectList> nextM;
  ref<NavDataObject> objectM;
};

// The product's decisions the navigation asks for.
class NavigationMgrPolicy : public ZelCore {
 public:
  NavigationMgrPolicy() : ZelCore(kOwnerOsd) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  // Runs before an explicitly named item is looked up and pushed.
  virtual void OnMenuAction(NavigationMgr* navigation, int32_t item) = 0;
  // Told every screen the context manager switches to; answers the id.
  virtual int32_t OnGotoContext(int32_t id) = 0;
  // The screen for "nowhere else to go".
  virtual int32_t GetRootContext(ZelCore* object) = 0;
};

class NavigationMgr : public ZelCore {
 public:
  static constexpr int32_t kStackMax = 100;

  // REQUIRES: made by operator new (size, pool); contexts outlives it (may
  // be null: then nothing is shown).
  explicit NavigationMgr(ContextManager* contexts);
  ~NavigationMgr() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  void SetPolicy(NavigationMgrPolicy* policy) { policyM = policy; }
  NavigationMgrPolicy* GetPolicy() const { return policyM.get(); }
  // REQUIRES: the tables outlive the manager. The common table is searched first.
  void SetMenuTables(const MenuRow* common, int32_t commonCount, const MenuRow* model, int32_t modelCount);
  void SetNamedEntries(int32_t count, const NamedEntry* table);

  // Empties the stack, depth and saved depth 0, then pushes item's row
  // (no screen change) unless item is -1 or has none.
  void ResetTo(int32_t item);
  // The core move: item -1 moves on from the row on top; go shows the
  // pushed row; choice reaches the top row's handler.
  void Navigate(int32_t item, int32_t go, int32_t choice, ZelCore* object);
  void GotoMenuItem(int32_t item, ZelCore* object) { Navigate(item, 1, 0, object); }
  void PushItem(int32_t item) { Navigate(item, 0, 0, nullptr); }
  void GoNext(int32_t choice, ZelCore* object) { Navigate(-1, 1, choice, object); }
  // Pops and shows the new top (a named entry's screen with argument -2);
  // an empty stack shows nothing.
  void GoBack();
  // Pops (one step back); with go shows the new top row, or the root
  // screen (step 0) when no row is on top.
  void PopEntry(int32_t go);
  void Pop() { PopEntry(0); }
  // Pops every entry above the topmost one holding item's row; with go
  // shows it. 0 (nothing changed) when item is not on the stack.
  int32_t PopTo(int32_t item, int32_t go);
  int32_t PopToItem(int32_t item) { return PopTo(item, 0); }
  // Pops the top and pushes item's row; with go shows it.
  void ReplaceTop(int32_t item, int32_t go);
  // The top row's next item replaces the top; without one the root screen.
  void GoToNextOfTop(int32_t go);
  // Pushes entry id with object as its level's first datum, carries the
  // entry's data names over from the level below, shows its screen with
  // argument -1. An unknown id does nothing.
  void GotoNamed(int32_t id, NavDataObject* object);
  void GotoNamedEntry(const char* name, NavDataObject* object);
  void PushNamedEntry(int32_t id);
  void GoToRoot(ZelCore* object);

  int32_t GetCurrentItem() const;
  // The row at stack index (0 the bottom), or null.
  const MenuRow* ItemAt(int32_t index) const;
  // The named entry depth levels below the top (depth <= 0), or null.
  const NamedEntry* GetNamedAt(int32_t depth) const;
  int32_t FIsTopNamedContext(int32_t context) const;
  const MenuRow* FindRow(int32_t item) const;
  int32_t FHasMenuContext(int32_t context) const;
  const NamedEntry* FindNamed(int32_t id) const;
  const NamedEntry* FindNamed(const char* name) const;

  // The top level's data object of that name, or null.
  NavDataObject* FindNavData(const char* name) const;
  // The same, made and linked when missing; null on an empty stack.
  NavDataObject* GetOrCreateNavData(const char* name);

  int32_t GetEntryCount() const { return nCountM; }
  int32_t GetDepth() const { return nDepthM; }
  void SetDepth(int32_t depth) { nDepthM = depth; }
  int32_t GetSavedDepth() const { return nSavedDepthM; }
  void SetSavedDepth(int32_t depth) { nSavedDepthM = depth; }
  int32_t GetCommonCount() const { return nCommonCountM; }
  int32_t GetModelCount() const { return nModelCountM; }
  const MenuRow* GetCommonTable() const { return pCommonM; }
  const MenuRow* GetModelTable() const { return pModelM; }

 private:
  void Push(const MenuRow* row, const NamedEntry* named, NavDataObjectList* data);
  void PopOne();
  void Show(const MenuRow* row, ZelCore* object);
  // Lowers the depth by n, never below 0.
  void Unwind(int32_t n);
  void PushNamed(const NamedEntry* entry, NavDataObject* object);

  ContextManager* pContextsM;
  ref<NavigationMgrPolicy> policyM;
  const MenuRow* aRowsM[kStackMax];
  const NamedEntry* aNamedM[kStackMax];
  ref<NavDataObjectList> aDataM[kStackMax];
  uint16_t nCountM;
  ZelMempool* pDataPoolM;
  const MenuRow* pCommonM;
  const MenuRow* pModelM;
  int32_t nCommonCountM;
  int32_t nModelCountM;
  int32_t nNamedCountM;
  const NamedEntry* pNamedM;
  int32_t nDepthM;
  int32_t nSavedDepthM;
};

#pragma once
// One per full-screen video screen: orders the screen's widgets by
// priority, decides which may be shown and where (moving movable ones out
// of each other's way inside the bounds), hands each remote key to the
// widgets that own it, ticks them and redraws the dirty ones.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "ui/framework/basewidget.h"

class ZelDumper;

class WidgetManager : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool); region not null.
  WidgetManager(VxOsdRegion* region, const Rect& bounds);
  ~WidgetManager() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // A new node at the head of the list; the layout is re-arbitrated at the
  // next update.
  void AddWidget(BaseWidget* widget);
  // Unlinks the widget (nothing when absent); a shown widget is erased
  // (with erase set) and no longer shown.
  void RemoveWidget(BaseWidget* widget, int32_t erase = 1);
  int32_t Contains(const BaseWidget* widget) const;
  void MarkChanged() { fLayoutDirtyM = 1; }
  int32_t GetLayoutDirty() const { return fLayoutDirtyM; }
  int32_t GetUpdating() const { return fUpdatingM; }

  // Re-arbitrates when the layout is dirty, redraws dirty shown widgets and
  // flushes the region's screen.
  void UpdateWidgets();
  void Update() { UpdateWidgets(); }
  void TickWidgets();
  // 1 when a widget took the key (CLEAR always answers 1); update set runs
  // UpdateWidgets afterwards.
  int32_t DispatchKey(int32_t key, int32_t argument, int32_t update);
  int32_t Query(int32_t event, int32_t argument);
  int32_t DispatchVideoSessionEvent(int32_t event, int32_t argument);
  void DispatchEndOfPlay(int32_t event, int32_t argument);
  void HideAll();
  void MarkShownDirty(int32_t value);
  // 1 when some widget answers QueryFlag with non-zero.
  int32_t AnyQueryFlag();
  void SetClearColor(uint32_t colour);
  void ForwardTag(intptr_t tag);
  void DumpState(ZelDumper* dumper);

  VxOsdRegion* GetDrawRegion() const { return regionM.get(); }
  const Rect& GetBounds() const { return boundsM; }
  // Widgets in list order (descending effective priority after an update);
  // null past the end.
  BaseWidget* GetWidget(int32_t index) const;
  int32_t GetWidgetCount() const;

 private:
  struct Node;
  void SortByPriority();
  void Arbitrate();
  // Moves node's tentative rectangle clear of the eligible nodes up to and
  // including last; 1 on success.
  int32_t FitWidget(Node* node, Node* last, int32_t vertical);
  int32_t FitDirection(Node* node, Node* last, int32_t vertical, int32_t direction, Rect* candidate);
  Node* FirstConflict(Node* node, Node* last, const Rect& candidate) const;
  void ShowAt(Node* node);

  Node* pHeadM;
  int32_t fLayoutDirtyM;
  ref<VxOsdRegion> regionM;
  Rect boundsM;
  int32_t fUpdatingM;
};

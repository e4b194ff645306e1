// The overlay arbiter: priority order, key grants, fitting movable widgets
// inside the bounds, and the per-update show, hide, move and redraw.
#include "ui/framework/widgetmanager.h"

#include <vector>

#include "graphics/imagecache.h"
#include "runtime/zelassert.h"

struct WidgetManager::Node {
  Node* next = nullptr;
  ref<BaseWidget> widget;
  int32_t eligible = 0;
  WidgetKeySet required = 0;
  WidgetKeySet claimed = 0;
  WidgetKeySet shared = 0;
  Rect placement;
  int32_t covered = 0;
  Rect tentative;
  int32_t needsKeyUpdate = 0;
  int32_t prevWantShown = 0;
};

namespace {

bool Overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A snapshot of the widgets, so that a handler may add or remove widgets
// while the manager walks them.
template <class NodeT>
std::vector<ref<BaseWidget>> Snapshot(NodeT* head) {
  std::vector<ref<BaseWidget>> out;
  for (NodeT* n = head; n; n = n->next) out.push_back(n->widget);
  return out;
}

void Deliver(BaseWidget* w, int32_t key, int32_t argument) {
  w->HandleRemoteKeyEvent(key);
  w->AfterRemoteKeyEvent(argument);
}

}  // namespace

WidgetManager::WidgetManager(VxOsdRegion* region, const Rect& bounds)
    : ZelCore(kOwnerOsd), pHeadM(nullptr), fLayoutDirtyM(0), regionM(region), boundsM(bounds), fUpdatingM(0) {
  ZelRtAssert(region != nullptr, "WidgetManager");
}

WidgetManager::~WidgetManager() {
  while (Node* n = pHeadM) {
    pHeadM = n->next;
    if (n->widget->GetManager() == this) n->widget->SetManager(nullptr);
    delete n;
  }
}

void WidgetManager::AddWidget(BaseWidget* widget) {
  Node* n = new Node;
  n->widget = widget;
  n->next = pHeadM;
  pHeadM = n;
  widget->SetManager(this);
  fLayoutDirtyM = 1;
}

void WidgetManager::RemoveWidget(BaseWidget* widget, int32_t erase) {
  Node** link = &pHeadM;
  while (*link && (*link)->widget.get() != widget) link = &(*link)->next;
  Node* n = *link;
  if (!n) return;
  *link = n->next;
  fLayoutDirtyM = 1;
  if (widget->GetShown()) {
    if (erase) widget->Erase();
    widget->SetShown(0);
  }
  widget->SetManager(nullptr);
  delete n;
}

int32_t WidgetManager::Contains(const BaseWidget* widget) const {
  for (Node* n = pHeadM; n; n = n->next)
    if (n->widget.get() == widget) return 1;
  return 0;
}

BaseWidget* WidgetManager::GetWidget(int32_t index) const {
  Node* n = pHeadM;
  for (int32_t i = 0; n && i < index; i++) n = n->next;
  return index >= 0 && n ? n->widget.get() : nullptr;
}

int32_t WidgetManager::GetWidgetCount() const {
  int32_t count = 0;
  for (Node* n = pHeadM; n; n = n->next) count++;
  return count;
}

void WidgetManager::SortByPriority() {
  // A widget that has just asked to be shown with raise-on-show wins ties.
  auto effective = [](const Node* n) {
    const BaseWidget* w = n->widget.get();
    bool raised = n->prevWantShown == 0 && w->GetWantShown() && w->GetRaiseOnShow();
    return w->GetPriority() + (raised ? 1 : 0);
  };
  Node* cur = pHeadM;
  while (cur && cur->next) {
    Node* succ = cur->next;
    int32_t p = effective(succ);
    if (p <= effective(cur)) {
      cur = succ;
      continue;
    }
    cur->next = succ->next;
    Node** link = &pHeadM;
    while (*link && effective(*link) >= p) link = &(*link)->next;
    succ->next = *link;
    *link = succ;
  }
}

WidgetManager::Node* WidgetManager::FirstConflict(Node* node, Node* last, const Rect& candidate) const {
  if (!last) return nullptr;
  for (Node* m = pHeadM; m; m = m->next) {
    if (m != node && m->eligible && Overlaps(candidate, m->tentative)) return m;
    if (m == last) break;
  }
  return nullptr;
}

int32_t WidgetManager::FitDirection(Node* node, Node* last, int32_t vertical, int32_t direction, Rect* candidate) {
  for (;;) {
    Node* other = FirstConflict(node, last, *candidate);
    if (!other) {
      node->tentative = *candidate;
      return 1;
    }
    const Rect& o = other->tentative;
    if (!vertical) {
      int32_t dx = direction == 0 ? o.left - candidate->right : o.right - candidate->left;
      candidate->Offset(dx, 0);
      if (direction == 0 ? candidate->left < boundsM.left : candidate->right > boundsM.right) return 0;
      continue;
    }
    int32_t dy = direction == 0 ? o.bottom - candidate->top : o.top - candidate->bottom;
    candidate->Offset(0, dy);
    if (direction == 0 ? candidate->bottom > boundsM.bottom : candidate->top < boundsM.top) return 0;
    node->tentative = *candidate;
    if (FitWidget(node, last, 0)) return 1;
  }
}

int32_t WidgetManager::FitWidget(Node* node, Node* last, int32_t vertical) {
  const Rect start = node->tentative;
  if (vertical && FitWidget(node, last, 0)) return 1;
  for (int32_t direction = 0; direction < 2; direction++) {
    Rect candidate = start;
    node->tentative = start;
    if (FitDirection(node, last, vertical, direction, &candidate)) return 1;
  }
  node->tentative = start;
  return 0;
}

void WidgetManager::Arbitrate() {
  WidgetKeySet claimedSoFar = 0;
  Node* prev = nullptr;
  for (Node* n = pHeadM; n; prev = n, n = n->next) {
    BaseWidget* w = n->widget.get();
    n->eligible = w->GetWantShown() ? 1 : 0;
    n->required = w->GetRequiredKeys();
    n->claimed = w->GetClaimedKeys();
    n->shared = w->GetSharedKeys();
    if (n->required & claimedSoFar) n->eligible = 0;
    n->placement = n->tentative = w->GetRequestedRect();
    if (n->eligible && !w->GetMovable()) {
      for (Node* m = pHeadM; m != n; m = m->next) {
        if (!m->eligible) continue;
        bool fits = m->widget->GetMovable() ? FitWidget(m, n, 1) != 0 : !Overlaps(m->tentative, n->placement);
        if (!fits) {
          n->eligible = 0;
          break;
        }
      }
      // The earlier widgets' moves stand only when this one is shown.
      for (Node* m = pHeadM; m != n; m = m->next) {
        if (n->eligible)
          m->placement = m->tentative;
        else
          m->tentative = m->placement;
      }
    }
    if (n->eligible && w->GetMovable()) {
      if (!FitWidget(n, prev, 1)) n->eligible = 0;
      n->placement = n->tentative;
    }
    WidgetKeySet granted = 0;
    if (n->eligible) {
      granted = (n->required | n->claimed) & ~claimedSoFar;
      claimedSoFar |= granted;
    }
    w->SetGrantedKeys(granted);
    n->tentative = n->placement;
  }
  for (Node* n = pHeadM; n; n = n->next) {
    WidgetKeySet shared = n->shared & ~claimedSoFar;
    // CLEAR is heard by every widget that shares it.
    if (n->shared & WidgetKeyBit(kWidgetKeyClear)) shared |= WidgetKeyBit(kWidgetKeyClear);
    n->widget->SetGrantedSharedKeys(shared);
    claimedSoFar |= shared;
  }
}

void WidgetManager::ShowAt(Node* node) {
  BaseWidget* w = node->widget.get();
  w->SetShown(1);
  w->MoveTo(node->placement);
  w->UpdateKeySet();
  node->needsKeyUpdate = 0;
}

void WidgetManager::UpdateWidgets() {
  ImageStampScope oneLook;
  if (fLayoutDirtyM) {
    fUpdatingM = 1;
    fLayoutDirtyM = 0;
    SortByPriority();
    Arbitrate();
    for (Node* n = pHeadM; n; n = n->next) {
      n->covered = 0;
      n->prevWantShown = n->widget->GetWantShown();
      if (!n->eligible) continue;
      for (Node* o = pHeadM; o; o = o->next)
        if (o != n && o->widget->GetShown() && Overlaps(o->widget->GetRect(), n->placement)) n->covered = 1;
    }
    for (Node* n = pHeadM; n; n = n->next) {
      BaseWidget* w = n->widget.get();
      n->needsKeyUpdate = 1;
      if (w->GetShown() && (n->covered || !n->eligible)) {
        w->SetShown(0);
        w->Erase();
        w->UpdateKeySet();
        n->needsKeyUpdate = 0;
      } else if (!w->GetShown() && n->eligible && !n->covered) {
        ShowAt(n);
      } else if (w->GetShown() && n->eligible && !n->covered && !(w->GetRect() == n->placement)) {
        w->MoveTo(n->placement);
        w->UpdateKeySet();
        n->needsKeyUpdate = 0;
      }
    }
    // Covered only by widgets the pass above hid or moved.
    for (Node* n = pHeadM; n; n = n->next)
      if (n->eligible && !n->widget->GetShown()) ShowAt(n);
    for (Node* n = pHeadM; n; n = n->next)
      if (n->needsKeyUpdate) n->widget->UpdateKeySet();
    fUpdatingM = 0;
  }
  for (Node* n = pHeadM; n; n = n->next) {
    BaseWidget* w = n->widget.get();
    if (!w->GetDirty()) continue;
    if (w->GetShown()) w->Redraw();
    w->SetDirty(0);
  }
  if (VxOsdScreen* screen = regionM->GetScreen()) screen->Update();
}

void WidgetManager::TickWidgets() {
  for (const ref<BaseWidget>& w : Snapshot(pHeadM)) w->Tick();
}

int32_t WidgetManager::DispatchKey(int32_t key, int32_t argument, int32_t update) {
  const WidgetKeySet bit = WidgetKeyBit(key);
  std::vector<ref<BaseWidget>> widgets = Snapshot(pHeadM);
  int32_t handled = 0;
  for (const ref<BaseWidget>& w : widgets) {
    if (w->GetShown() && (w->GetGrantedKeys() & bit)) {
      Deliver(w.get(), key, argument);
      handled = 1;
      break;
    }
  }
  if (!handled) {
    for (const ref<BaseWidget>& w : widgets) {
      if (!(w->GetGrantedSharedKeys() & bit)) continue;
      Deliver(w.get(), key, argument);
      handled = 1;
    }
  }
  for (const ref<BaseWidget>& w : widgets) {
    if (!(w->GetBackgroundKeys() & bit) || ((w->GetGrantedKeys() | w->GetGrantedSharedKeys()) & bit)) continue;
    Deliver(w.get(), key, argument);
    handled = 1;
  }
  if (update) UpdateWidgets();
  return key == kWidgetKeyClear ? 1 : handled;
}

int32_t WidgetManager::Query(int32_t event, int32_t argument) {
  for (const ref<BaseWidget>& w : Snapshot(pHeadM))
    if (int32_t answer = w->OnQuery(event, argument)) return answer;
  return 0;
}

int32_t WidgetManager::DispatchVideoSessionEvent(int32_t event, int32_t argument) {
  for (const ref<BaseWidget>& w : Snapshot(pHeadM))
    if (int32_t answer = w->OnVideoSessionEvent(event, argument)) return answer;
  return 0;
}

void WidgetManager::DispatchEndOfPlay(int32_t event, int32_t argument) {
  for (const ref<BaseWidget>& w : Snapshot(pHeadM)) w->OnEndOfPlay(event, argument);
}

void WidgetManager::HideAll() {
  for (const ref<BaseWidget>& w : Snapshot(pHeadM)) {
    if (!w->GetShown()) continue;
    w->SetShown(0);
    w->Erase();
    w->UpdateKeySet();
  }
}

void WidgetManager::MarkShownDirty(int32_t value) {
  for (Node* n = pHeadM; n; n = n->next)
    if (n->widget->GetWantShown() == value) n->widget->SetDirty(1);
}

int32_t WidgetManager::AnyQueryFlag() {
  for (const ref<BaseWidget>& w : Snapshot(pHeadM))
    if (w->QueryFlag()) return 1;
  return 0;
}

void WidgetManager::SetClearColor(uint32_t colour) {
  for (Node* n = pHeadM; n; n = n->next) n->widget->SetBackgroundColor(colour);
}

void WidgetManager::ForwardTag(intptr_t tag) {
  for (const ref<BaseWidget>& w : Snapshot(pHeadM)) w->OnTag(tag);
}

void WidgetManager::DumpState(ZelDumper* dumper) {
  for (Node* n = pHeadM; n; n = n->next) n->widget->DumpState(dumper);
}

// The pipe control: edges, deliveries along them, and the master element.
#include <algorithm>
#include <utility>
#include <vector>

#include "events/evtpipe.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelsema.h"

namespace {

// Holds the control's lock shared for a scope.
class SharedHold {
 public:
  explicit SharedHold(ZelLockShared* lock) : pLockM(lock) { pLockM->LockShared(nullptr); }
  ~SharedHold() { pLockM->UnlockShared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  // Borrowed, not owned: ~EvtPipeControl deletes the lock, so no hold may outlive the control.
  ZelLockShared* pLockM;
};

bool Holds(const std::vector<EvtPipeElem*>& list, const EvtPipeElem* element) {
  return std::find(list.begin(), list.end(), element) != list.end();
}

}  // namespace

// --- edges ---

EvtPipeGraph::EvtPipeGraph(EvtPipeElem* from, EvtPipeElem* to)
    : ZelCore(kOwnerZelevent), pFromM(from), pToM(to) {}

EvtPipeGraph::~EvtPipeGraph() {
  // Unlink the rest of a chain iteratively: a long edge list must not
  // recurse once per edge.
  ref<EvtPipeGraph> next = std::move(pNextM);
  // A count of 1 means `next` is the sole holder, so the tail can be taken out before the node
  // dies and its own destructor finds nothing to walk. A node that someone else still holds keeps
  // its tail, and the loop ends there.
  while (next && next->RefCount() == 1) {
    ref<EvtPipeGraph> after = std::move(next->pNextM);
    next = std::move(after);
  }
}

void* EvtPipeGraph::InterfaceId() { return reinterpret_cast<void*>(&EvtPipeGraph::InterfaceId); }

void EvtPipeGraph::Query(void* interfaceId, ref<ZelCore>* out) {
  if (interfaceId == InterfaceId())
    *out = this;
  else
    ZelCore::Query(interfaceId, out);
}

void EvtPipeGraph::Connect(EvtPipeControl* graph, EvtPipeElem* from, EvtPipeElem* to) {
  graph->Connect(from, to);
}
int32_t EvtPipeGraph::Disconnect(EvtPipeControl* graph, EvtPipeElem* from, EvtPipeElem* to) {
  return graph->Disconnect(from, to);
}
void EvtPipeGraph::DisconnectAll(EvtPipeControl* graph, EvtPipeElem* element) {
  graph->DisconnectAll(element);
}
int32_t EvtPipeGraph::Send(EvtPipeControl* graph, EvtPipeElem* from, const EvtEvent& event) {
  return graph->Send(from, event);
}
int32_t EvtPipeGraph::Broadcast(EvtPipeControl* graph, const EvtEvent& event) {
  return graph->Broadcast(event);
}
int32_t EvtPipeGraph::SendTo(EvtPipeControl* graph, EvtPipeElem* to, const EvtEvent& event) {
  return graph->SendTo(to, event);
}
int32_t EvtPipeGraph::SendToMaster(EvtPipeControl* graph, const EvtEvent& event) {
  return graph->SendToMaster(event);
}

// --- control ---

EvtPipeControl::EvtPipeControl()
    : ZelCore(kOwnerZelevent), tracerM(Pool(), kOwnerZelevent), pLockM(nullptr) {
  pLockM = new (Pool()) ZelLockShared();
}

EvtPipeControl::~EvtPipeControl() {
  pEdgesM = nullptr;
  pMasterM = nullptr;
  delete pLockM;
}

void* EvtPipeControl::InterfaceId() {
  return reinterpret_cast<void*>(&EvtPipeControl::InterfaceId);
}

void EvtPipeControl::Query(void* interfaceId, ref<ZelCore>* out) {
  if (interfaceId == InterfaceId())
    *out = this;
  else
    ZelCore::Query(interfaceId, out);
}

// Walks the links rather than the edges, so the link that ends the search is also the place for
// the new edge: the head of an empty list, else the last pNextM. Appending keeps the order in
// which SendLocked offers events, and refusing a duplicate keeps a receiver from being offered one
// event twice by the same sender.
void EvtPipeControl::Connect(EvtPipeElem* from, EvtPipeElem* to) {
  pLockM->LockExclusive(nullptr);
  ref<EvtPipeGraph>* link = &pEdgesM;
  bool exists = false;
  while (*link) {
    if ((*link)->pFromM.get() == from && (*link)->pToM.get() == to) {
      exists = true;
      break;
    }
    link = &(*link)->pNextM;
  }
  if (!exists) *link = new (Pool()) EvtPipeGraph(from, to);
  pLockM->UnlockExclusive();
}

int32_t EvtPipeControl::Disconnect(EvtPipeElem* from, EvtPipeElem* to) {
  ref<EvtPipeGraph> removed;
  pLockM->LockExclusive(nullptr);
  for (ref<EvtPipeGraph>* link = &pEdgesM; *link; link = &(*link)->pNextM) {
    if ((*link)->pFromM.get() == from && (*link)->pToM.get() == to) {
      // The tail goes back into the list before `removed` is released; otherwise releasing this
      // one edge would take all later edges with it.
      removed = std::move(*link);
      *link = std::move(removed->pNextM);
      break;
    }
  }
  pLockM->UnlockExclusive();
  // Released outside the lock: the last reference to an element stops its
  // thread, which may be delivering.
  return removed ? 1 : 0;
}

void EvtPipeControl::DisconnectAll(EvtPipeElem* element) {
  ref<EvtPipeGraph> removed;  // chain of removed edges, released after unlocking
  pLockM->LockExclusive(nullptr);
  ref<EvtPipeGraph>* link = &pEdgesM;
  while (*link) {
    if ((*link)->pFromM.get() == element || (*link)->pToM.get() == element) {
      // The link is not advanced after a removal, since it already holds the successor. With edges
      // (A,B), (B,C), (C,D) and element B, the first two are unlinked and `removed` ends as (B,C),
      // (A,B), while the list keeps (C,D).
      ref<EvtPipeGraph> edge = std::move(*link);
      *link = std::move(edge->pNextM);
      edge->pNextM = std::move(removed);
      removed = std::move(edge);
    } else {
      link = &(*link)->pNextM;
    }
  }
  pLockM->UnlockExclusive();
}

// Callers hold the lock shared while Classify runs inside postEvent. A Classify that changed edges
// would ask for the exclusive lock while its own thread still holds the shared one.
int32_t EvtPipeControl::Offer(EvtPipeElem* to, const EvtEvent& event) {
  int32_t answer = to->postEvent(event);
  tracerM.Delivered(to, event, answer);
  return answer;
}

int32_t EvtPipeControl::Send(EvtPipeElem* from, const EvtEvent& event) {
  if (!from) return Broadcast(event);
  SharedHold hold(pLockM);
  return SendLocked(from, event, 0);
}

// Offers to all direct receivers first and follows the PROPAGATE answers afterwards. With edges
// A-B, A-C, B-D and B passing on, the order is B, C, D. An element reached through two different
// passers is offered the event twice. The raw pointers in passOn stay valid because the shared
// lock keeps the edges, and their references, in place.
int32_t EvtPipeControl::SendLocked(EvtPipeElem* from, const EvtEvent& event, int32_t depth) {
  // Nothing remembers who has seen the event across levels, so a cycle of
  // elements that pass it on would recurse until the stack ran out.
  ZelRtAssert(depth < kMaxPassOnDepth, "Send");
  std::vector<EvtPipeElem*> passOn;
  int32_t found = 0;
  for (EvtPipeGraph* edge = pEdgesM.get(); edge; edge = edge->pNextM.get()) {
    if (edge->pFromM.get() != from) continue;
    found = 1;
    EvtPipeElem* to = edge->pToM.get();
    if (Offer(to, event) == PROPAGATE && !Holds(passOn, to)) passOn.push_back(to);
  }
  for (EvtPipeElem* next : passOn) SendLocked(next, event, depth + 1);
  return found;
}

int32_t EvtPipeControl::Broadcast(const EvtEvent& event) {
  SharedHold hold(pLockM);
  std::vector<EvtPipeElem*> offered;
  for (EvtPipeGraph* edge = pEdgesM.get(); edge; edge = edge->pNextM.get()) {
    // Both ends count, the receiver first: edges (A,B) and (B,C) give the order B, A, C. A master
    // that ends no edge is not offered the event.
    for (EvtPipeElem* element : {edge->pToM.get(), edge->pFromM.get()}) {
      if (Holds(offered, element)) continue;
      Offer(element, event);
      offered.push_back(element);
    }
  }
  return offered.empty() ? 0 : 1;
}

int32_t EvtPipeControl::SendTo(EvtPipeElem* to, const EvtEvent& event) {
  SharedHold hold(pLockM);
  int32_t answer = Offer(to, event);
  if (answer == PROPAGATE) SendLocked(to, event, 0);
  return answer;
}

int32_t EvtPipeControl::SendToMaster(const EvtEvent& event) {
  SharedHold hold(pLockM);
  EvtPipeElem* master = pMasterM.get();
  return master ? Offer(master, event) : NOINTEREST;
}

void EvtPipeControl::SetMaster(EvtPipeElem* master) {
  // After the swap `keep` holds the old master and releases it on return, after the unlock,
  // because a last release stops the element's thread.
  ref<EvtPipeElem> keep(master);
  pLockM->LockExclusive(nullptr);
  std::swap(keep, pMasterM);
  pLockM->UnlockExclusive();
}

ref<EvtPipeElem> EvtPipeControl::Master() {
  SharedHold hold(pLockM);
  // The reference is taken under the lock, before another thread can swap the master out and
  // release it.
  return pMasterM;
}

int32_t EvtPipeControl::EdgeCount() {
  SharedHold hold(pLockM);
  int32_t n = 0;
  for (EvtPipeGraph* edge = pEdgesM.get(); edge; edge = edge->pNextM.get()) n++;
  return n;
}

int32_t EvtPipeControl::HasEdge(EvtPipeElem* from, EvtPipeElem* to) {
  SharedHold hold(pLockM);
  for (EvtPipeGraph* edge = pEdgesM.get(); edge; edge = edge->pNextM.get())
    if (edge->pFromM.get() == from && edge->pToM.get() == to) return 1;
  return 0;
}

// Elements refer to their control and the control's edges refer to elements; dropping edges and
// master here breaks that ring. StopSecondaryThread waits, and the awaited thread may itself need
// the lock to deliver, so the elements are collected under the lock and stopped after it.
// `elements` keeps them alive while the edges go.
void EvtPipeControl::Shutdown() {
  std::vector<ref<EvtPipeElem>> elements;
  auto collect = [&elements](EvtPipeElem* element) {
    if (!element) return;
    for (const ref<EvtPipeElem>& e : elements)
      if (e.get() == element) return;
    elements.emplace_back(element);
  };
  ref<EvtPipeGraph> edges;
  pLockM->LockExclusive(nullptr);
  for (EvtPipeGraph* edge = pEdgesM.get(); edge; edge = edge->pNextM.get()) {
    collect(edge->pFromM.get());
    collect(edge->pToM.get());
  }
  collect(pMasterM.get());
  edges = std::move(pEdgesM);
  pLockM->UnlockExclusive();
  edges = nullptr;
  for (const ref<EvtPipeElem>& e : elements) e->StopSecondaryThread();
  SetMaster(nullptr);
}

// The coverage map's interval arithmetic on signed 64-bit times.
#include "satellite/guide/apgguidemap.h"

#include "runtime/zellog.h"

namespace {

// Key function of the station table: the id must not change while the map is stored there.
uint32_t StationOf(ApgChannelMap* m) { return m->stationIdM; }
bool Empty(const ZelTime& s, const ZelTime& e) { return !(s < e); }

}  // namespace

// node must have a successor. The local reference keeps that item alive while its own link is read
// and node is relinked past it.
void ApgChannelMap::DropNext(ApgMapItem* node) {
  ref<ApgMapItem> gone = node->next;
  node->next = gone->next;
  gone->next = nullptr;
}

void ApgChannelMap::Insert(ApgMapItem* item) {
  // A reversed interval is treated as empty: inserted it would break the order
  // the merges rely on.
  if (!item || Empty(item->start, item->end)) return;
  // Coalesce may merge item into its predecessor and unlink it; this reference keeps it alive
  // until the return.
  ref<ApgMapItem> keep = item;
  if (!headM || item->start <= headM->start) {
    item->next = headM;
    headM = item;
  } else {
    ApgMapItem* at = headM.get();
    while (at->next && at->next->start <= item->start) at = at->next.get();
    item->next = at->next;
    at->next = item;
  }
  Coalesce();
}

// Restores the list's rule: ordered by start, with neighbours neither touching nor overlapping.
// After a merge node stays put, to be compared with its new successor: [1,4) [4,6) [5,9) becomes
// [1,6) [5,9), then [1,9).
void ApgChannelMap::Coalesce() {
  ApgMapItem* node = headM.get();
  while (node && node->next) {
    ApgMapItem* succ = node->next.get();
    // With no link backwards, an empty node cannot unlink itself, so it takes over its successor's
    // bounds and drops the successor.
    if (Empty(node->start, node->end)) {
      node->start = succ->start;
      node->end = succ->end;
      DropNext(node);
    } else if (node->end == succ->start) {
      node->end = succ->end;
      DropNext(node);
    } else if (succ->start < node->end) {
      // The end only grows: a successor lying wholly inside node, such as [2,3) in [1,9), must not
      // shorten it.
      if (node->end < succ->end) node->end = succ->end;
      DropNext(node);
    } else {
      node = succ;
    }
  }
  // A lone empty head (only AdvanceTo could leave one) goes as well.
  if (headM && !headM->next && Empty(headM->start, headM->end)) headM = nullptr;
}

// Removes [s, e) from the coverage: [1,4) [5,9) less [3,8) leaves [1,3) [8,9). prev trails the
// walk so that a fully covered node can be unlinked.
void ApgChannelMap::Subtract(const ZelTime& s, const ZelTime& e) {
  if (Empty(s, e)) return;
  ApgMapItem* prev = nullptr;
  ApgMapItem* node = headM.get();
  while (node) {
    if (node->start >= s) {
      // The node outlasts the cut, so at most its front goes. Later nodes start later still and
      // need no look.
      if (e < node->end) {
        if (node->start < e) node->start = e;
        break;
      }
      // The node lies within [s, e].
      ApgMapItem* after = node->next.get();
      if (prev)
        DropNext(prev);
      else
        headM = node->next;
      node = after;
      continue;
    }
    if (s < node->end) {
      if (e < node->end) {
        // The cut lies inside the node: [1,10) less [3,5) becomes [1,3) [5,10). The tail has to be
        // made before node->end is overwritten, as it takes its end from there.
        ref<ApgMapItem> tail = new (Pool()) ApgMapItem(e, node->end);
        tail->next = node->next;
        node->end = s;
        node->next = tail;
        break;
      }
      node->end = s;
    }
    prev = node;
    node = node->next.get();
  }
  Coalesce();
}

// Forgets coverage before now. At 5, [1,3) is dropped and [4,8) becomes [5,8). Since the list is
// ordered, the walk stops at the first item reaching past now.
void ApgChannelMap::AdvanceTo(const ZelTime& now) {
  while (headM) {
    bool startsBefore = headM->start < now, endsBefore = headM->end < now;
    if (!startsBefore && !endsBefore) return;
    // An item ending exactly at now goes too; trimming it would leave an empty interval.
    if (endsBefore || headM->end == now) {
      headM = headM->next;
      continue;
    }
    headM->start = now;
    return;
  }
}

void ApgChannelMap::Clear() {
  // Unlinked one by one: a long list released from its head would recurse once
  // per item.
  while (headM) headM = ref<ApgMapItem>(headM->next);
}

void ApgChannelMap::Dump(const char* label) {
  ZelLogger* log = pMapM ? pMapM->Logger() : nullptr;
  if (!log) return;
  log->LogAtDefault("%s Dumping station %ld *****************", label, static_cast<long>(stationIdM));
  for (ApgMapItem* it = headM.get(); it; it = it->next.get()) {
    char start[64], end[64];
    it->start.FormatText(start, sizeof start);
    it->end.FormatText(end, sizeof end);
    log->LogAtDefault("-- %s %s -> %s", label, start, end);
  }
}

ApgGuideMap::ApgGuideMap(ZelMempool* pool, const char* name)
    : ZelCore(kOwnerApg), stationsM(pool, 1, 1, &StationOf, &ZelHashU32, &ZelCompareU32, kOwnerZel) {
  nameM = new (pool) ZelString(name);
  ZelLogger* logger = new (pool) ZelLogger();
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (pool) ZelString("ApgGuideMap");
  loggerM = logger;
}

ApgGuideMap::~ApgGuideMap() { stationsM.RemoveAll(); }

// A station already present keeps its numbers. AddInterval creates unknown stations with zeros, so
// a station must be added before its first interval for its real numbers to be stored.
void ApgGuideMap::AddStation(uint32_t stationId, uint32_t channelNumber, uint32_t sourceId, uint32_t networkId) {
  if (stationsM.LookupEntry(stationId)) return;
  stationsM.Store(new (Pool()) ApgChannelMap(this, stationId, channelNumber, sourceId, networkId));
}

int32_t ApgGuideMap::HasStation(uint32_t stationId) { return stationsM.LookupEntry(stationId) != nullptr; }

ApgChannelMap* ApgGuideMap::FindStation(uint32_t stationId) { return stationsM.LookupEntry(stationId); }

void ApgGuideMap::AddInterval(uint32_t stationId, const ZelTime& start, const ZelTime& end) {
  // Guarantees that the lookup below finds an entry.
  AddStation(stationId, 0, 0, 0);
  ref<ApgMapItem> item = new (Pool()) ApgMapItem(start, end);
  stationsM.LookupEntry(stationId)->Insert(item.get());
}

void ApgGuideMap::RemoveInterval(uint32_t stationId, const ZelTime& start, const ZelTime& end) {
  if (ApgChannelMap* m = stationsM.LookupEntry(stationId)) m->Subtract(start, end);
}

void ApgGuideMap::Advance(const ZelTime& now) {
  for (ZelHashIterator it(&stationsM); it.IsValid(); it.Next())
    reinterpret_cast<ApgChannelMap*>(it.Current())->AdvanceTo(now);
}

// Only the intervals go; the stations stay in the table and HasStation still finds them.
void ApgGuideMap::Clear() {
  for (ZelHashIterator it(&stationsM); it.IsValid(); it.Next())
    reinterpret_cast<ApgChannelMap*>(it.Current())->Clear();
}

void ApgGuideMap::DumpStation(uint32_t stationId) {
  if (ApgChannelMap* m = stationsM.LookupEntry(stationId))
    m->Dump(Name());
  else
    loggerM->LogAtDefault("CAN'T FIND STATION %ld", static_cast<long>(stationId));
}

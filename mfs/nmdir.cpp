// Directory B-tree nodes.
#include "mfs/nmdir.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mfs/fsactive.h"
#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/fspagecache.h"
#include "mfs/nmcache.h"
#include "mfs/tmtrans.h"
#include "runtime/zelassert.h"

namespace {
// Keeps a directory as a B-tree of pages, held in memory as NmActive nodes, and does look-up,
// insertion, removal and stepping over it. Activate loads or creates a node and lists it, so a
// transaction works on one copy of a page. LinkEntry and UnlinkEntry check their arguments, search
// for the leaf and call Insert or RemoveEntry, which split or balance pages up to the root.
// Changes stay in the buffers until Prepare writes them. Climbing relies on parent links, so code
// that moves records between pages must call Repoint.
NmActive* pActiveListG = nullptr;  // this process's active nodes, newest first
}  // namespace

void NmEntry::SetName(const char* name, uint32_t length) {
  // The length leaves out the NUL, so the longest name accepted here has 198 bytes.
  ZelRtAssert(length + 1 < 200, "SetName");
  std::memcpy(nameM, name, length);
  nameM[length] = 0;
  sizeM = RecordSize(length);
}

NmActive* NmActive::ActiveList() { return pActiveListG; }

NmActive::NmActive(TmTransaction* trans, uint32_t fsid, NmActive* parent, ZelMempool* pool)
    // Before the node files' own objects write; node objects are counted
    // as directory memory, like their pages.
    : TmObject(trans, fsid, 1, kOwner),
      pParentM(parent),
      fDirtyM(false),
      cIteratorM(0),
      pHeaderM(nullptr),
      cbBufferM(0),
      pNextActiveM(pActiveListG),
      pPoolM(pool) {
  // pNextActiveM has already taken the old head, so the rest of the list stays linked.
  pActiveListG = this;
}

NmActive::~NmActive() {
  // Walking by the address of the link lets the head be removed like any other node.
  NmActive** pp = &pActiveListG;
  while (*pp && *pp != this) pp = &(*pp)->pNextActiveM;
  ZelRtAssert(*pp != nullptr, "*ppActive");
  *pp = pNextActiveM;
  if (pHeaderM) pPoolM->ReturnChunk(pHeaderM);
  // Offsets that share the page's chunk went back with it above; only a separate chunk is returned
  // here.
  if (pIndexM && !fIndexInChunkM) pPoolM->ReturnChunk(pIndexM);
}

// Stores the record offsets that let Search use bisection. A cIndexM of 0 means there are none and
// the page is walked record by record.
void NmActive::SetIndex(const uint16_t* offsets, uint32_t count) {
  // A short page is walked as fast; without room the page is walked too.
  constexpr uint32_t kWorthIt = 16;
  if (count < kWorthIt || count > FsPageCache::kDirIndexMax) return;
  if (!pIndexM) {
    pIndexM = static_cast<uint16_t*>(
        pPoolM->GetChunk(FsPageCache::kDirIndexMax * sizeof(uint16_t), kOwner));
    if (!pIndexM) return;
  }
  // Activate may have filled the node's own room directly, and then there is nothing to copy.
  if (offsets != pIndexM) std::memcpy(pIndexM, offsets, count * sizeof(uint16_t));
  cIndexM = count;
}

// Makes the buffer hold at least the given bytes, rounded up to a multiple of 1024, so 8193
// becomes 9216. When it grows, the page moves to a new chunk, and pointers into the old one, such
// as those from Rec, are no longer valid.
ZelStatus NmActive::GrowBuffer(NmActive* node, uint32_t bytes) {
  if (bytes <= node->cbBufferM) return 0;
  // An idle cache buffer goes back to the heap first when the chunk comes
  // from that heap; a page from another pool gains nothing by it, and the
  // buffer is a page a later transaction reads again (the heap is still
  // relieved when short).
  if (pVolumeG && node->pPoolM == FsHeap())
    pVolumeG->ScavengeBuffers();
  else if (pVolumeG)
    pVolumeG->FreeMemory();
  uint32_t size = (bytes + 1023) & ~1023u;
  // The first page room also holds the offsets: one chunk an activation.
  const bool withIndex = !node->pHeaderM && !node->pIndexM;
  const uint32_t indexRoom = withIndex ? FsPageCache::kDirIndexMax * sizeof(uint16_t) : 0;
  auto* chunk = static_cast<uint8_t*>(node->pPoolM->GetChunk(size + indexRoom, kOwner));
  if (!chunk) return errNmNoMemory;
  if (node->pHeaderM) {
    // Size() covers the page header and the records, which is all that is in use.
    std::memcpy(chunk, node->pHeaderM, node->Size());
    if (node->fIndexInChunkM) {
      // The offsets went with the old chunk; a search walks the page again.
      node->pIndexM = nullptr;
      node->cIndexM = 0;
      node->fIndexInChunkM = false;
    }
    node->pPoolM->ReturnChunk(node->pHeaderM);
  }
  node->pHeaderM = chunk;
  node->cbBufferM = size;
  if (withIndex) {
    node->pIndexM = reinterpret_cast<uint16_t*>(chunk + size);
    node->fIndexInChunkM = true;
  }
  return 0;
}

namespace {

// Whether the n bytes hold a NUL. A record's padding is zeros, so its last
// byte answers at once for every sound record.
bool HasNul(const uint8_t* p, uint32_t n) {
  if (n > 0 && p[n - 1] == 0) return true;
  for (uint32_t i = 0; i < n; i++)
    if (p[i] == 0) return true;
  return false;
}

}  // namespace

// Gives the node for fsid, or creates a new directory file with an empty page when fsid is 0. The
// leaf argument matters for a new page only, since a stored page carries its own flag, hence the
// assertion against giving both.
ZelStatus NmActive::Activate(ZelMempool* pool, uint32_t fsid, NmActive* parent, bool leaf,
                             NmActive** out) {
  *out = nullptr;
  TmTransaction* trans = TmTransaction::Current();
  ZelStatus err = trans->ReadyForActivation();
  if (err) return err;
  ZelRtAssert(!(leaf && fsid != 0), "Activate");
  if (fsid) {
    for (NmActive* n = pActiveListG; n; n = n->pNextActiveM) {
      // A node already active in this transaction is handed out again with its unwritten changes.
      // A second copy would miss them, and the two could overwrite each other when written.
      if (n->Id() == fsid && n->pTransM == trans) {
        ZelRtAssert(n->pParentM == parent, "Activate");
        *out = n;
        return 0;
      }
    }
  }
  uint32_t id = fsid;
  if (!id) {
    err = FsFile::Create(trans, FsFile::tyDir, &id);
    if (err) return err;
  }
  NmActive* n = new (pool) NmActive(trans, id, parent, pool);
  // Every page may grow to the largest size: take room for it at once.
  err = GrowBuffer(n, kNmPageMax);
  if (!err && !fsid) {
    // Four bytes are an empty page: the header and no records. A page made without a parent is
    // marked as the root.
    NmSetPageSize(n->pHeaderM, 4);
    n->pHeaderM[2] = uint8_t((leaf ? kNmLeaf : 0) | (parent ? 0 : kNmRoot));
    n->pHeaderM[3] = 0;
    n->fDirtyM = true;
  } else if (!err) {
    // The buffer holds the largest page: one read answers the page and its
    // size. The activation keeps other transactions off the directory; a
    // page this process kept, already checked, answers while it is current.
    uint32_t got = 0, size = 0;
    bool kept = false, keep = false;
    FsPageCache::DirStamps stamps;
    // The offsets go straight to the node's own room when it has one.
    uint16_t room[FsPageCache::kDirIndexMax];
    uint16_t* offsets = n->pIndexM ? n->pIndexM : room;
    uint32_t records = 0;
    FsActive* dir = nullptr;
    {
      FsGimme gimme;
      err = FsActive::Activate(FsFile::tyDir, trans, fsid, TmActive::kModeRead, &dir);
      if (!err) kept = FsPageCache::GetDirPage(dir, n->pHeaderM, n->cbBufferM, offsets, &records);
      if (kept) {
        got = size = dir->Size();
      } else if (!err) {
        keep = FsPageCache::StampDir(dir, &stamps);
        err = dir->GetPart(0, n->pHeaderM, n->cbBufferM, &got, &size);
      }
    }
    if (!err && (size < 4 || size > kNmPageMax)) {
      FsAssertText(false, "pHeaderM->sizeM == sRead");
    }
    if (!err) {
      FsAssertText(n->Size() == got, "pHeaderM->sizeM == sRead");
      ZelRtAssert(n->FRoot() == (parent == nullptr), "Activate");
      // A zero record size is damage; so is a record that runs past the
      // page or a name without its NUL, which the walks would read beyond,
      // or a name longer than any entry holds, which the name copies refuse.
      for (uint32_t p = 4; !kept && p < n->Size(); p += NmEntry::Size(n->Rec(p))) {
        uint32_t rec = NmEntry::Size(n->Rec(p));
        FsAssertText(rec != 0, "sizeM != 0");
        // The name starts after six bytes. Looking at no more than kNmMaxName + 1 bytes makes an
        // over-long name fail even if a NUL follows further on.
        uint32_t nameRoom = rec > 6 ? std::min(rec - 6, kNmMaxName + 1) : 0;
        FsAssertText(rec > 6 && p + rec <= n->Size() && HasNul(n->Rec(p) + 6, nameRoom), "pNext <= pEnd");
        if (records < FsPageCache::kDirIndexMax) offsets[records] = uint16_t(p);
        // Counting goes on when the room is full, so SetIndex sees that the list is incomplete and
        // refuses it.
        records++;
      }
      if (keep) FsPageCache::PutDirPage(dir, n->pHeaderM, got, offsets, records, stamps);
      n->SetIndex(offsets, records);
    }
  }
  if (err) {
    n->SetStatus(err);
    // The destructor takes the half-made node off the active list, so a later Activate cannot find
    // it.
    delete n;
    return err;
  }
  *out = n;
  return 0;
}

// The pages of a directory have file ids of their own; the one that stands for the directory is
// the root's, found by climbing.
uint32_t NmActive::DirFsid() const {
  const NmActive* n = this;
  while (n->pParentM) n = n->pParentM;
  return n->Id();
}

// Writes a changed page into the transaction. A node with iterators on it is refused even when
// clean. If breaking the watches or the write fails, fDirtyM stays set and the page still counts
// as unwritten.
ZelStatus NmActive::Prepare() {
  if (cIteratorM) return errNmDirBusy;
  if (!fDirtyM) return 0;
  if (pVolumeG && pVolumeG->Globals() && pVolumeG->Globals()->pDibsM) {
    ZelStatus err = pVolumeG->Globals()->pDibsM->BreakWatches(DirFsid());
    if (err) return err;
  }
  ZelStatus err = FsFile::Set(pTransM, FsFile::tyDir, Id(), pHeaderM, Size());
  if (!err) {
    fDirtyM = false;
    KeepWritten();
  }
  return err;
}

void NmActive::KeepWritten() {
  // The next transaction of this process finds the page without reading it
  // back, whether or not this one commits: its copy answers only while the
  // directory's node names the sectors just written.
  uint16_t room[FsPageCache::kDirIndexMax];
  const uint16_t* offsets = cIndexM ? pIndexM : room;
  uint32_t count = cIndexM;
  if (count == 0) {
    for (uint32_t p = 4; p < Size(); p += NmEntry::Size(Rec(p))) {
      // Giving up here only means the page is not kept: a zero size would never advance, and a
      // partial list of offsets must not be stored as complete.
      if (NmEntry::Size(Rec(p)) == 0 || count == FsPageCache::kDirIndexMax) return;
      room[count++] = uint16_t(p);
    }
    offsets = room;
  }
  FsGimme gimme;
  FsActive* dir = nullptr;
  if (FsActive::Activate(FsFile::tyDir, pTransM, Id(), TmActive::kModeRead, &dir) != 0) return;
  FsPageCache::KeepWrittenDir(dir, pHeaderM, Size(), offsets, count);
}

void NmActive::RemoveIterator() {
  FsAssertText(cIteratorM > 0, "cIteratorM > 0");
  cIteratorM--;
}

uint32_t NmActive::LastPos() const {
  // The offsets, while current, hold every record of the page.
  if (cIndexM) return pIndexM[cIndexM - 1];
  // Records start at 4, so 0 can stand for an empty page.
  uint32_t last = 0;
  for (uint32_t p = 4; p < Size(); p += NmEntry::Size(Rec(p))) last = p;
  return last;
}

// Records have no link backwards, so the page is walked from its start. The result is 0 when pos
// is the first record, and the last record when pos is the page's end.
uint32_t NmActive::PrevPos(uint32_t pos) const {
  uint32_t prev = 0;
  for (uint32_t p = 4; p < pos && p < Size(); p += NmEntry::Size(Rec(p))) prev = p;
  return prev;
}

void NmActive::IncrSize(NmActive* node, int32_t delta) {
  node->Touch();
  int32_t s = int32_t(node->Size()) + delta;
  // A page holds from 4 to 8192 bytes, header included, and must also fit its buffer.
  ZelRtAssert(s - 4 >= 0 && s - 4 <= 8188 && uint32_t(s) <= node->cbBufferM, "IncrSize");
  NmSetPageSize(node->pHeaderM, uint32_t(s));
  node->fDirtyM = true;
}

// Moves the bytes from pos to the end of the page by delta and adjusts the size. A positive delta
// opens a gap at pos, a negative one closes the gap before it: removing a 20-byte record at 100
// means pos 120 and delta -20.
void NmActive::Shift(NmActive* node, uint32_t pos, int32_t delta) {
  int32_t len = int32_t(node->Size()) - int32_t(pos);
  ZelRtAssert(len >= 0, "Shift");
  ZelRtAssert(int64_t(node->Size()) + delta <= int64_t(node->cbBufferM), "Shift");
  // Source and target can overlap, so memcpy would not do. The move must use the old size, which
  // IncrSize changes afterwards.
  std::memmove(node->pHeaderM + pos + delta, node->pHeaderM + pos, uint32_t(len));
  node->fDirtyM = true;
  IncrSize(node, delta);
}

// Finds the first record not below the name, in this page alone or, with descend, down in a leaf.
// With stayInLeaf the result is a place to insert; without it, a name past the end of one leaf
// moves on to the first record after it.
ZelStatus NmActive::Search(NmActive* node, const char* name, bool descend, bool stayInLeaf,
                           NmActive** outNode, uint32_t* outPos, bool* atEnd, bool* found) {
  uint32_t pos = 4, prev = 0;
  if (node->cIndexM) {
    // The first record not below the name, and the one before it.
    uint32_t lo = 0, hi = node->cIndexM;
    while (lo < hi) {
      // Bisection ends with the same pos and prev as the walk in the other branch.
      uint32_t mid = (lo + hi) / 2;
      if (NmCompare(NmEntry::Name(node->Rec(node->pIndexM[mid])), name) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    pos = lo < node->cIndexM ? node->pIndexM[lo] : node->Size();
    prev = lo ? node->pIndexM[lo - 1] : 0;
  } else {
    while (pos < node->Size() && NmCompare(NmEntry::Name(node->Rec(pos)), name) < 0) {
      prev = pos;
      pos += NmEntry::Size(node->Rec(pos));
    }
  }
  bool end = pos >= node->Size();
  if (node->FLeaf() || !descend) {
    *outNode = node;
    *outPos = pos;
    *atEnd = end && node->FLeaf();
    *found = !end && NmCompare(NmEntry::Name(node->Rec(pos)), name) == 0;
    return 0;
  }
  uint32_t chosen;
  // An inner record leads to the names from its own up to the next one's. With keys a, g and p,
  // searching for h stops at p and takes g, while g itself is taken directly. A name below the
  // first key goes to the first child.
  if (!end && (prev == 0 || NmCompare(NmEntry::Name(node->Rec(pos)), name) == 0)) {
    chosen = pos;
  } else {
    chosen = prev;
  }
  // Zero would mean an inner page without records, which leaves no child to enter.
  ZelRtAssert(chosen != 0, "Search");
  NmActive* child;
  ZelStatus err = Activate(node->pPoolM, NmEntry::Fsid(node->Rec(chosen)), node, false, &child);
  if (err) return err;
  err = Search(child, name, true, stayInLeaf, outNode, outPos, atEnd, found);
  if (err) return err;
  uint32_t last = node->LastPos();
  // The name lies past the last record of the chosen child, but another child follows, so the
  // record after the name is that child's first. An insertion stays where it is, since the name
  // still belongs under the chosen key.
  if (*atEnd && !stayInLeaf && chosen != last) {
    uint32_t next = chosen + NmEntry::Size(node->Rec(chosen));
    err = Activate(node->pPoolM, NmEntry::Fsid(node->Rec(next)), node, false, &child);
    if (err) return err;
    err = Search(child, name, true, stayInLeaf, outNode, outPos, atEnd, found);
    if (err) return err;
    ZelRtAssert(!*atEnd, "Search");
  }
  // atEnd speaks for the whole subtree, so it holds only on the path of last children. With
  // stayInLeaf, pos can therefore be the end of its leaf while atEnd is false.
  if (chosen != last) *atEnd = false;
  return 0;
}

// Active nodes whose parent is `from` go to toHigh when their first name is
// not below pivot, else to toLow.
void NmActive::Repoint(NmActive* from, NmActive* toLow, NmActive* toHigh, const char* pivot) {
  for (NmActive* n = pActiveListG; n; n = n->pNextActiveM) {
    // The targets themselves are skipped: after RaiseRoot the new child has the old root as its
    // parent, and would otherwise become its own parent.
    if (n->pParentM != from || n->pTransM != from->pTransM || n == toLow || n == toHigh) continue;
    // Without a pivot all go to toLow, and so does an empty page, which has no first name to
    // compare.
    bool high = pivot && n->Size() > 4 && NmCompare(NmEntry::Name(n->Rec(4)), pivot) >= 0;
    n->pParentM = high ? toHigh : toLow;
  }
}

// pos must come from a search for this name in this page, and the name must not be there yet. A
// full page is split first, and the call then repeats on the half that covers the name.
ZelStatus NmActive::Insert(NmActive* node, const NmEntry& entry, uint32_t pos) {
  ZelRtAssert(pos >= node->Size() || NmCompare(NmEntry::Name(node->Rec(pos)), entry.nameM) != 0,
              "Insert");
  if (node->Size() + entry.sizeM > kNmPageMax) {
    NmActive *left, *right;
    ZelStatus err = Split(node, &left, &right);
    if (err) {
      node->pTransM->Abort(err);
      return err;
    }
    // A name equal to or above the right half's first name goes right, in line with the key the
    // parent now holds for that half.
    NmActive* half =
        NmCompare(entry.nameM, NmEntry::Name(right->Rec(4))) < 0 ? left : right;
    NmActive* at;
    bool atEnd, found;
    // The search does not descend, because an entry for an inner page belongs at this level and
    // not in a leaf below.
    err = Search(half, entry.nameM, false, true, &at, &pos, &atEnd, &found);
    ZelRtAssert(!err && !found, "Insert");
    return Insert(half, entry, pos);
  }
  // The offsets stay good for a plain insert: the records from pos on move
  // by the new one's size. Without this, every later search of the
  // transaction walks the page.
  uint16_t* index = node->pIndexM;
  const uint32_t count = node->cIndexM;
  uint32_t at = 0;
  bool keepIndex = count != 0 && count < FsPageCache::kDirIndexMax;
  if (keepIndex) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (index[mid] < pos)
        lo = mid + 1;
      else
        hi = mid;
    }
    at = lo;
    // The offsets can be mended only if pos is one of them or the end of the page.
    keepIndex = at < count ? index[at] == pos : pos == node->Size();
  }
  Shift(node, pos, entry.sizeM);
  entry.Encode(node->Rec(pos));
  node->fDirtyM = true;
  if (keepIndex && node->pIndexM == index) {
    // Runs from the top down so that each offset is read before it is overwritten. Offsets 4, 24,
    // 44 with a 16-byte record put in at 24 become 4, 24, 40, 60.
    for (uint32_t i = count; i > at; i--) index[i] = uint16_t(index[i - 1] + entry.sizeM);
    index[at] = uint16_t(pos);
    node->cIndexM = count + 1;
  }
  // An entry holds one reference to the file it names, which RemoveEntry gives back.
  ZelStatus err = FsFile::Ref(node->pTransM, entry.fsidM);
  if (err) node->pTransM->Abort(err);
  return err;
}

// Gives back the file's reference and closes the gap. Balancing may then move records or merge
// pages, so the caller must not rely on the node's contents or positions afterwards.
ZelStatus NmActive::RemoveEntry(NmActive* node, uint32_t pos) {
  ZelRtAssert(pos >= 4 && pos < node->Size(), "RemoveEntry");
  uint32_t size = NmEntry::Size(node->Rec(pos));
  ZelStatus err = FsFile::Deref(node->pTransM, NmEntry::Fsid(node->Rec(pos)));
  // A file that no longer exists does not stop its name from being removed. Other errors return
  // before the page is changed.
  if (err && err != errFsFileNotFound) return err;
  Shift(node, pos + size, -int32_t(size));
  return Balance(node);
}

// Gives an entry a new name while it keeps its file id, as BalanceWith needs when a page begins
// with another name. When done in place, no reference count changes.
ZelStatus NmActive::ReplaceEntry(NmActive* node, uint32_t pos, const NmEntry& entry) {
  ZelRtAssert(NmEntry::Fsid(node->Rec(pos)) == entry.fsidM, "ReplaceEntry");
  ZelRtAssert(pos != 4, "ReplaceEntry");
  uint32_t old = NmEntry::Size(node->Rec(pos));
  if (node->Size() - old > 6041) {
    // A directory node takes one reference only: drop it, then take it
    // again with the new entry. Above 6041 bytes the removal cannot balance.
    ZelStatus err = RemoveEntry(node, pos);
    if (!err) {
      NmActive* at;
      bool atEnd, found;
      err = Search(node, entry.nameM, false, true, &at, &pos, &atEnd, &found);
      ZelRtAssert(!err && !found, "ReplaceEntry");
      err = Insert(node, entry, pos);
    }
    return err;
  }
  // Only the records after the old one move, by the difference in size: 32 bytes in place of 20
  // shift them by 12.
  Shift(node, pos + old, int32_t(entry.sizeM) - int32_t(old));
  entry.Encode(node->Rec(pos));
  return Balance(node);
}

// Adds a level to the tree by moving the root's records into a new child and leaving the root with
// one entry for it. The root keeps its file id, so the directory keeps its identity while it
// grows.
ZelStatus NmActive::RaiseRoot(NmActive* root, NmActive** outChild) {
  ZelRtAssert(root->FRoot(), "RaiseRoot");
  NmActive* child;
  ZelStatus err = Activate(root->pPoolM, 0, root, root->FLeaf(), &child);
  if (err) return err;
  // The size is taken before the root is cut back to its header below.
  uint32_t bytes = root->Size() - 4;
  std::memcpy(child->Rec(4), root->Rec(4), bytes);
  IncrSize(child, int32_t(bytes));
  bool wasLeaf = root->FLeaf();
  root->Touch();
  NmSetPageSize(root->pHeaderM, 4);
  // The child was created with the root's leaf flag, and the root itself is now an inner page.
  root->pHeaderM[2] &= uint8_t(~kNmLeaf);
  root->fDirtyM = true;
  // Active pages that hung from the root must now climb through the new child.
  Repoint(root, child, child, nullptr);
  NmEntry e;
  e.fsidM = child->Id();
  e.typeM = FsFile::tyDir;
  if (wasLeaf || child->Size() == 4) {
    e.SetName("", 0);
  } else {
    const char* n = NmEntry::Name(child->Rec(4));
    e.SetName(n, uint32_t(std::strlen(n)));
  }
  err = Insert(root, e, 4);
  ZelRtAssert(err == 0, "RaiseRoot");
  *outChild = child;
  return 0;
}

// Moves about half of the records into a new right sibling and enters it in the parent. Callers
// must go on with the returned halves, since splitting a root moves its records to another node
// first.
ZelStatus NmActive::Split(NmActive* node, NmActive** outLeft, NmActive** outRight) {
  ZelStatus err;
  // The root can have no sibling. RaiseRoot replaces node with the new child, which has a parent,
  // so this runs at most once.
  while (node->FRoot()) {
    err = RaiseRoot(node, &node);
    if (err) return err;
  }
  uint32_t half = (node->Size() - 4) / 2;
  uint32_t at = 4;
  uint32_t prev = 4;
  // Ends with at on the first record boundary at or past the middle and prev on the one before it.
  while (at < node->Size() && at - 4 < half) {
    prev = at;
    at += NmEntry::Size(node->Rec(at));
  }
  // The boundary nearest the middle: the first one past it can leave the
  // right half short of the minimum fill when records are long.
  if (prev != 4 && half - (prev - 4) < (at - 4) - half) at = prev;
  ZelRtAssert(at != 4 && at < node->Size(), "Split");
  NmActive* right;
  err = Activate(node->pPoolM, 0, node->pParentM, node->FLeaf(), &right);
  if (err) return err;
  uint32_t bytes = node->Size() - at;
  std::memcpy(right->Rec(4), node->Rec(at), bytes);
  IncrSize(right, int32_t(bytes));
  IncrSize(node, -int32_t(bytes));
  // Balance acts on pages of 3889 bytes or less, so both halves must come out above that.
  ZelRtAssert(node->Size() > 3889 && right->Size() > 3889, "Split");
  const char* first = NmEntry::Name(right->Rec(4));
  Repoint(node, node, right, first);
  NmEntry e;
  e.fsidM = right->Id();
  e.typeM = FsFile::tyDir;
  e.SetName(first, uint32_t(std::strlen(first)));
  NmActive* parent = node->pParentM;
  NmActive* p;
  uint32_t pos;
  bool atEnd, found;
  err = Search(parent, e.nameM, false, true, &p, &pos, &atEnd, &found);
  if (err) return err;
  FsAssertText(!found, "! fFound");
  // This may split the parent in turn, which is how growth climbs towards the root.
  err = Insert(parent, e, pos);
  if (err) return err;
  // The parent may itself have split: the halves' parents were re-pointed.
  *outLeft = node;
  *outRight = right;
  return 0;
}

// Looks by id and not by name, because removing a page's first record does not update its key in
// the parent. Zero means not found.
uint32_t NmActive::FindChildEntry(NmActive* node, uint32_t fsid) {
  for (uint32_t p = 4; p < node->Size(); p += NmEntry::Size(node->Rec(p))) {
    if (NmEntry::Fsid(node->Rec(p)) == fsid) return p;
  }
  return 0;
}

ZelStatus NmActive::GetSibling(NmActive* parent, uint32_t fsid, NmActive** left,
                               NmActive** right) {
  *left = *right = nullptr;
  uint32_t pos = FindChildEntry(parent, fsid);
  ZelRtAssert(pos != 0, "GetSibling");
  uint32_t prev = parent->PrevPos(pos);
  uint32_t next = pos + NmEntry::Size(parent->Rec(pos));
  ZelStatus err = 0;
  // The page's neighbours under the same parent are activated, and a side without one stays null.
  if (prev) err = Activate(parent->pPoolM, NmEntry::Fsid(parent->Rec(prev)), parent, false, left);
  if (!err && next < parent->Size()) {
    err = Activate(parent->pPoolM, NmEntry::Fsid(parent->Rec(next)), parent, false, right);
  }
  return err;
}

// The reverse of RaiseRoot: the only child's records move up into the root, so the tree loses a
// level and the directory keeps its file id.
ZelStatus NmActive::CollapseRoot(NmActive* root) {
  NmActive* child;
  ZelStatus err = Activate(root->pPoolM, NmEntry::Fsid(root->Rec(4)), root, false, &child);
  if (err) return err;
  uint32_t bytes = child->Size() - 4;
  root->Touch();
  child->Touch();
  std::memcpy(root->Rec(4), child->Rec(4), bytes);
  NmSetPageSize(root->pHeaderM, child->Size());
  // When the last inner level goes, the root becomes a leaf again.
  if (child->FLeaf()) root->pHeaderM[2] |= kNmLeaf;
  root->fDirtyM = true;
  // Active pages below the child now hang from the root directly.
  Repoint(child, root, root, nullptr);
  child->pParentM = nullptr;
  child->fDirtyM = false;  // its file goes with the last reference
  NmSetPageSize(child->pHeaderM, 4);
  // The root's record for the child was overwritten without RemoveEntry, so the reference it held
  // is given back here.
  return FsFile::Deref(root->pTransM, child->Id());
}

// Restores the minimum fill after a removal. A root has no sibling and may be of any size, but an
// inner root with a single record is collapsed. Any other page at or below the limit is paired
// with its left neighbour, or with the right one if it is the first.
ZelStatus NmActive::Balance(NmActive* node) {
  if (node->Size() > 3889) return 0;
  if (node->FRoot()) {
    if (!node->FLeaf() && node->Size() > 4 &&
        4u + NmEntry::Size(node->Rec(4)) == node->Size()) {
      return CollapseRoot(node);
    }
    return 0;
  }
  NmActive *left, *right;
  ZelStatus err = GetSibling(node->pParentM, node->Id(), &left, &right);
  if (err) return err;
  if (left) return BalanceWith(left, node);
  ZelRtAssert(right != nullptr, "Balance");
  return BalanceWith(node, right);
}

ZelStatus NmActive::RemoveChild(NmActive* parent, NmActive* child) {
  uint32_t pos = FindChildEntry(parent, child->Id());
  ZelRtAssert(pos != 0, "RemoveChild");
  // Cut off before the removal, so that Repoint passes this node over if the parent is balanced in
  // turn.
  child->pParentM = nullptr;
  child->fDirtyM = false;  // freed with its last reference
  return RemoveEntry(parent, pos);
}

// Merges two neighbours when their records fit in one page, and otherwise evens them out. Records
// of 3000 and 5000 bytes merge; with 3000 and 6000 the middle is 4500, and the left page takes at
// least 1500 from the right.
ZelStatus NmActive::BalanceWith(NmActive* left, NmActive* right) {
  uint32_t l = left->Size() - 4, r = right->Size() - 4;
  if (l + r <= 8188) {
    // The records move together with the references they hold, so no file count changes except
    // that of the emptied page.
    std::memcpy(left->Rec(left->Size()), right->Rec(4), r);
    IncrSize(left, int32_t(r));
    Repoint(right, left, left, nullptr);
    right->Touch();
    NmSetPageSize(right->pHeaderM, 4);
    return RemoveChild(left->pParentM, right);
  }
  uint32_t half = (l + r) / 2;
  NmActive* giver;
  if (l <= 3885) {
    uint32_t take = 0;
    while (l + take < half) take += NmEntry::Size(right->Rec(4 + take));
    std::memcpy(left->Rec(left->Size()), right->Rec(4), take);
    IncrSize(left, int32_t(take));
    // The records taken were copied out first, since this move overwrites them.
    std::memmove(right->Rec(4), right->Rec(4 + take), r - take);
    IncrSize(right, -int32_t(take));
    giver = right;
  } else {
    ZelRtAssert(r <= 3885, "BalanceWith");
    uint32_t keep = 0;
    while (keep < half) keep += NmEntry::Size(left->Rec(4 + keep));
    // keep ends on the first record boundary at or past the middle, and what lies beyond it moves.
    uint32_t move = l - keep;
    // The right page's own records make room before the left page's tail is copied in front of
    // them.
    std::memmove(right->Rec(4 + move), right->Rec(4), r);
    std::memcpy(right->Rec(4), left->Rec(4 + keep), move);
    IncrSize(right, int32_t(move));
    IncrSize(left, -int32_t(move));
    giver = left;
  }
  const char* first = NmEntry::Name(right->Rec(4));
  // Only active children of the page that gave records away can have changed parents.
  Repoint(giver, left, right, first);
  ZelRtAssert(left->Size() - 4 > 3885 && right->Size() - 4 > 3885, "BalanceWith");
  NmEntry e;
  e.fsidM = right->Id();
  e.typeM = FsFile::tyDir;
  e.SetName(first, uint32_t(std::strlen(first)));
  NmActive* parent = right->pParentM;
  uint32_t pos = FindChildEntry(parent, right->Id());
  ZelRtAssert(pos != 0, "BalanceWith");
  // The right page now begins with another name, so its key must follow. The left page still
  // begins as before and keeps its key.
  return ReplaceEntry(parent, pos, e);
}

// Goes down the first children to a leaf. An empty page gives status 0 with a null node, so
// callers must test the node as well as the status.
ZelStatus NmActive::FirstEntry(NmActive* n, NmActive** node, uint32_t* pos) {
  *node = nullptr;
  while (n->Size() > 4) {
    if (n->FLeaf()) {
      *node = n;
      *pos = 4;
      return 0;
    }
    ZelStatus err = Activate(n->pPoolM, NmEntry::Fsid(n->Rec(4)), n, false, &n);
    if (err) return err;
  }
  return 0;
}

ZelStatus NmActive::LastEntry(NmActive* n, NmActive** node, uint32_t* pos) {
  *node = nullptr;
  while (n->Size() > 4) {
    // Mirrors FirstEntry: the last record is followed at each level.
    uint32_t last = n->LastPos();
    if (n->FLeaf()) {
      *node = n;
      *pos = last;
      return 0;
    }
    ZelStatus err = Activate(n->pPoolM, NmEntry::Fsid(n->Rec(last)), n, false, &n);
    if (err) return err;
  }
  return 0;
}

// Moves a position to the following entry, across pages if needed. After the last entry the node
// becomes null with status 0.
ZelStatus NmActive::NextEntry(NmActive** node, uint32_t* pos) {
  NmActive* n = *node;
  uint32_t next = *pos + NmEntry::Size(n->Rec(*pos));
  if (next < n->Size()) {
    *pos = next;
    return 0;
  }
  // Climb until an ancestor has an entry after ours, then descend.
  while (n->pParentM) {
    NmActive* parent = n->pParentM;
    uint32_t at = FindChildEntry(parent, n->Id());
    ZelRtAssert(at != 0, "NextEntry");
    uint32_t after = at + NmEntry::Size(parent->Rec(at));
    if (after < parent->Size()) {
      NmActive* sib;
      ZelStatus err = Activate(parent->pPoolM, NmEntry::Fsid(parent->Rec(after)), parent, false, &sib);
      if (err) return err;
      return FirstEntry(sib, node, pos);
    }
    n = parent;
  }
  *node = nullptr;
  return 0;
}

ZelStatus NmActive::PrevEntry(NmActive** node, uint32_t* pos) {
  NmActive* n = *node;
  // The end of the node counts as a boundary: a scan may stand there.
  if (*pos > n->Size()) return errNmNotAnEntry;
  // Walks to check that the position starts a record or is the end. With records at 4, 24 and 44
  // and a size of 60, 44 and 60 pass while 30 gives errNmNotAnEntry.
  uint32_t p = 4;
  while (p < *pos) p += NmEntry::Size(n->Rec(p));
  if (p != *pos) return errNmNotAnEntry;
  uint32_t prev = n->PrevPos(*pos);
  if (prev) {
    *pos = prev;
    return 0;
  }
  while (n->pParentM) {
    NmActive* parent = n->pParentM;
    uint32_t at = FindChildEntry(parent, n->Id());
    ZelRtAssert(at != 0, "PrevEntry");
    uint32_t before = parent->PrevPos(at);
    // Zero means this page is its parent's first child, so the climb goes on one level higher.
    if (before) {
      NmActive* sib;
      ZelStatus err = Activate(parent->pPoolM, NmEntry::Fsid(parent->Rec(before)), parent, false, &sib);
      if (err) return err;
      return LastEntry(sib, node, pos);
    }
    n = parent;
  }
  *node = nullptr;
  return 0;
}

// Adds a name to the directory after a chain of checks in which the first failure wins. The
// branches with an empty body belong to calls that set err while being tested.
ZelStatus NmActive::LinkEntry(NmActive* root, const char* name, uint32_t fsid, bool allowDir, bool abortIfTaken) {
  size_t len = std::strlen(name);
  ZelStatus err = 0;
  uint8_t type = 0;
  NmActive* at;
  uint32_t pos;
  bool atEnd, found;
  if (len == 0) {
    err = errNmEmptyName;
  } else if (len > kNmMaxName) {
    err = errNmNameTooLong;
  } else if (root->cIteratorM) {
    // An insertion can move records or split pages under an iterator's position, so it is refused
    // while one exists.
    err = errNmDirBusy;
  } else if ((err = FsFile::GetType(root->pTransM, fsid, &type)) != 0) {
  } else if (type == FsFile::tyDir && !allowDir) {
    err = errNmIsDirectory;
  } else if ((err = Search(root, name, true, true, &at, &pos, &atEnd, &found)) != 0) {
  } else if (found) {
    err = errNmNameAlreadyExists;
  } else {
    NmEntry e;
    e.fsidM = fsid;
    // The type is stored beside the id, so LookupEntry can return it from the record alone.
    e.typeM = type;
    e.SetName(name, uint32_t(len));
    err = Insert(at, e, pos);
  }
  // An error aborts the whole transaction, except that a caller may choose to handle a taken name
  // itself.
  if (err && (abortIfTaken || err != errNmNameAlreadyExists)) root->pTransM->Abort(err);
  return err;
}

ZelStatus NmActive::UnlinkEntry(NmActive* root, const char* name, bool allowDir, bool abortIfMissing) {
  ZelStatus err = 0;
  NmActive* at;
  uint32_t pos;
  bool atEnd, found;
  if (root->cIteratorM) {
    err = errNmDirBusy;
  } else if ((err = Search(root, name, true, false, &at, &pos, &atEnd, &found)) != 0) {
  } else if (!found) {
    err = errNmNameNotFound;
  } else if (NmEntry::Type(at->Rec(pos)) == FsFile::tyDir && !allowDir) {
    err = errNmIsDirectory;
  } else {
    // The cached name goes before the record does. If the removal then fails, the loss is only a
    // later cache miss.
    if (NmCache* cache = NmCache::Current()) cache->Remove(root->Id(), name);
    err = RemoveEntry(at, pos);
  }
  // Only a missing name can be left for the caller to handle; other errors abort the transaction.
  if (err && (abortIfMissing || err != errNmNameNotFound)) root->pTransM->Abort(err);
  return err;
}

ZelStatus NmActive::LookupEntry(NmActive* root, const char* name, uint32_t* fsid,
                                uint8_t* type, bool askCache) {
  NmCache* cache = NmCache::Current();
  // A cache miss says nothing about whether the name exists, since only directories are put there,
  // so the tree is searched next.
  if (askCache && cache && cache->Lookup(root->Id(), name, fsid, type) == 0) return 0;
  NmActive* at;
  uint32_t pos;
  bool atEnd, found;
  ZelStatus err = Search(root, name, true, false, &at, &pos, &atEnd, &found);
  if (err) return err;
  if (!found) return errNmNameNotFound;
  *fsid = NmEntry::Fsid(at->Rec(pos));
  *type = NmEntry::Type(at->Rec(pos));
  // Only what this transaction has not changed may be seen by others.
  if (*type == FsFile::tyDir && !at->fDirtyM && cache) cache->Insert(root->Id(), name, *fsid, *type);
  return 0;
}

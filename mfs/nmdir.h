#pragma once
// NmActive: one directory B-tree node inside one transaction. It reads the
// node page when activated, changes it in memory and writes it back when
// the transaction commits. A directory's fsid is its root node's fsid.
// Positions are byte offsets into the page (4 is the first entry, sizeM
// the end).
#include <cstdint>

#include "mfs/nmentry.h"
#include "mfs/tmobject.h"
#include "runtime/mempool.h"

class NmActive : public TmObject {
 public:
  static constexpr int32_t kOwner = 5;
  ZEL_ALLOCATED_FOR_OWNER(kOwner)

  // Transaction is the thread's current one. fsid 0 makes a new node file.
  // *out belongs to the transaction (one object per fsid in it; never
  // delete it). parent is the node above (null: the directory's root);
  // leaf only with fsid 0. A damaged page is a file-system assertion.
  static ZelStatus Activate(ZelMempool* pool, uint32_t fsid, NmActive* parent, bool leaf,
                            NmActive** out);
  ~NmActive() override;

  ZelStatus Prepare() override;  // write back
  ZelStatus Commit() override { return 0; }
  ZelStatus Abort() override { return 0; }

  // An open scan pins the node: while any is open, changes answer
  // errNmDirBusy and so does the commit.
  void AddIterator() { cIteratorM++; }
  void RemoveIterator();

  // Where name is or would go: *outNode and *outPos (borrowed), *found on a
  // match, *atEnd past the last entry. descend walks down to a leaf;
  // stayInLeaf keeps an insert point at a leaf's end instead of moving on.
  static ZelStatus Search(NmActive* node, const char* name, bool descend, bool stayInLeaf,
                          NmActive** outNode, uint32_t* outPos, bool* atEnd, bool* found);
  // The B-tree steps below keep every non-root node more than 3889 bytes
  // full and each entry's reference: an entry holds one on its fsid.
  // Puts entry at pos (REQUIRES: no entry of that name there), splitting a
  // full node; takes a reference on entry.fsidM. A failure aborts.
  static ZelStatus Insert(NmActive* node, const NmEntry& entry, uint32_t pos);
  // The entry at pos renamed (same fsid, not the first position), then
  // rebalanced.
  static ZelStatus ReplaceEntry(NmActive* node, uint32_t pos, const NmEntry& entry);
  // Drops the entry at pos and its reference, then rebalances.
  static ZelStatus RemoveEntry(NmActive* node, uint32_t pos);
  // Halves a node (raising a root first); the parent gets the right half.
  static ZelStatus Split(NmActive* node, NmActive** left, NmActive** right);
  // Refills an underfull node from a sibling, or merges the two.
  static ZelStatus Balance(NmActive* node);
  static ZelStatus BalanceWith(NmActive* left, NmActive* right);
  // Moves the root's entries into a new child, so the root stays the fsid.
  static ZelStatus RaiseRoot(NmActive* root, NmActive** child);
  // Takes the only child's entries back into the root and drops the child.
  static ZelStatus CollapseRoot(NmActive* root);
  static ZelStatus RemoveChild(NmActive* parent, NmActive* child);
  // The children beside fsid's entry (null at an edge). REQUIRES: parent
  // holds an entry for fsid.
  static ZelStatus GetSibling(NmActive* parent, uint32_t fsid, NmActive** left, NmActive** right);
  static uint32_t FindChildEntry(NmActive* node, uint32_t fsid);  // 0: absent
  static void Shift(NmActive* node, uint32_t pos, int32_t delta);
  static void IncrSize(NmActive* node, int32_t delta);
  // Room for a page of bytes (1 KiB steps, from the node's pool);
  // errNmNoMemory keeps the old buffer.
  static ZelStatus GrowBuffer(NmActive* node, uint32_t bytes);

  // Walking (positions may land in other nodes). *node null: none.
  // PrevEntry answers errNmNotAnEntry for a pos that is not an entry's.
  static ZelStatus FirstEntry(NmActive* subtree, NmActive** node, uint32_t* pos);
  static ZelStatus LastEntry(NmActive* subtree, NmActive** node, uint32_t* pos);
  static ZelStatus NextEntry(NmActive** node, uint32_t* pos);
  static ZelStatus PrevEntry(NmActive** node, uint32_t* pos);

  // Named operations on a directory (its root node).
  // Adds name for fsid, taking a reference; errNmEmptyName,
  // errNmNameTooLong, errNmDirBusy, errNmIsDirectory (a directory without
  // allowDir), errNmNameAlreadyExists. Any failure aborts the transaction,
  // except a taken name without abortIfTaken (nothing is changed then).
  static ZelStatus LinkEntry(NmActive* root, const char* name, uint32_t fsid, bool allowDir,
                             bool abortIfTaken = true);
  // Drops name and its reference; errNmNameNotFound, errNmDirBusy or
  // errNmIsDirectory, each aborting the transaction, except a missing name
  // without abortIfMissing.
  static ZelStatus UnlinkEntry(NmActive* root, const char* name, bool allowDir, bool abortIfMissing = true);
  // askCache off: the caller has just asked the name cache and missed.
  // errNmNameNotFound leaves the transaction as it is.
  static ZelStatus LookupEntry(NmActive* root, const char* name, uint32_t* fsid, uint8_t* type,
                               bool askCache = true);

  uint32_t Size() const { return NmPageSize(pHeaderM); }
  bool FLeaf() const { return pHeaderM[2] & kNmLeaf; }
  bool FRoot() const { return pHeaderM[2] & kNmRoot; }
  const uint8_t* Page() const { return pHeaderM; }
  uint8_t* Rec(uint32_t pos) const { return pHeaderM + pos; }
  // The process's active nodes of every transaction, newest first.
  static NmActive* ActiveList();

  NmActive* pParentM;
  bool fDirtyM;
  // The offsets of the page's records while the page is as it was read
  // (count 0 after any change): a search halves the page instead of
  // walking it. The block is the node's pool's; an activation keeps it in
  // the page's chunk, past the page's room.
  uint16_t* pIndexM = nullptr;
  uint32_t cIndexM = 0;
  bool fIndexInChunkM = false;
  int32_t cIteratorM;
  uint8_t* pHeaderM;
  uint32_t cbBufferM;
  NmActive* pNextActiveM;
  ZelMempool* pPoolM;

 private:
  NmActive(TmTransaction* trans, uint32_t fsid, NmActive* parent, ZelMempool* pool);
  uint32_t LastPos() const;
  uint32_t PrevPos(uint32_t pos) const;  // 0 when pos is the first
  static void Repoint(NmActive* from, NmActive* toLow, NmActive* toHigh, const char* pivot);
  uint32_t DirFsid() const;
  // After the page went to its new sectors: this process keeps it.
  void KeepWritten();
  // Every change of the page goes through here: the offsets are void.
  void Touch() { cIndexM = 0; }
  // Takes the offsets of the page as read (count records).
  void SetIndex(const uint16_t* offsets, uint32_t count);
};

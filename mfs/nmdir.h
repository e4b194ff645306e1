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

  // Transaction is the thread's current one. fsid 0 makes a new node file.
  static ZelStatus Activate(ZelMempool* pool, uint32_t fsid, NmActive* parent, bool leaf,
                            NmActive** out);
  ~NmActive() override;

  ZelStatus Prepare() override;  // write back
  ZelStatus Commit() override { return 0; }
  ZelStatus Abort() override { return 0; }

  void AddIterator() { cIteratorM++; }
  void RemoveIterator();

  static ZelStatus Search(NmActive* node, const char* name, bool descend, bool stayInLeaf,
                          NmActive** outNode, uint32_t* outPos, bool* atEnd, bool* found);
  static ZelStatus Insert(NmActive* node, const NmEntry& entry, uint32_t pos);
  static ZelStatus ReplaceEntry(NmActive* node, uint32_t pos, const NmEntry& entry);
  static ZelStatus RemoveEntry(NmActive* node, uint32_t pos);
  static ZelStatus Split(NmActive* node, NmActive** left, NmActive** right);
  static ZelStatus Balance(NmActive* node);
  static ZelStatus BalanceWith(NmActive* left, NmActive* right);
  static ZelStatus RaiseRoot(NmActive* root, NmActive** child);
  static ZelStatus CollapseRoot(NmActive* root);
  static ZelStatus RemoveChild(NmActive* parent, NmActive* child);
  static ZelStatus GetSibling(NmActive* parent, uint32_t fsid, NmActive** left, NmActive** right);
  static uint32_t FindChildEntry(NmActive* node, uint32_t fsid);  // 0: absent
  static void Shift(NmActive* node, uint32_t pos, int32_t delta);
  static void IncrSize(NmActive* node, int32_t delta);
  static ZelStatus GrowBuffer(NmActive* node, uint32_t bytes);

  // Walking (positions may land in other nodes). *node null: none.
  static ZelStatus FirstEntry(NmActive* subtree, NmActive** node, uint32_t* pos);
  static ZelStatus LastEntry(NmActive* subtree, NmActive** node, uint32_t* pos);
  static ZelStatus NextEntry(NmActive** node, uint32_t* pos);
  static ZelStatus PrevEntry(NmActive** node, uint32_t* pos);

  // Named operations on a directory (its root node).
  static ZelStatus LinkEntry(NmActive* root, const char* name, uint32_t fsid, bool allowDir);
  static ZelStatus UnlinkEntry(NmActive* root, const char* name, bool allowDir);
  // askCache off: the caller has just asked the name cache and missed.
  static ZelStatus LookupEntry(NmActive* root, const char* name, uint32_t* fsid, uint8_t* type,
                               bool askCache = true);

  uint32_t Size() const { return NmPageSize(pHeaderM); }
  bool FLeaf() const { return pHeaderM[2] & kNmLeaf; }
  bool FRoot() const { return pHeaderM[2] & kNmRoot; }
  const uint8_t* Page() const { return pHeaderM; }
  uint8_t* Rec(uint32_t pos) const { return pHeaderM + pos; }
  static NmActive* ActiveList();

  NmActive* pParentM;
  bool fDirtyM;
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
};

#pragma once
// A few flag bits for every 32-bit key, paying only for touched key regions:
// a radix tree whose inner levels take `a` key bits each and whose leaves
// are bitmaps of 2^b keys.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelMempool;
class ZelFlagSetIterator;

class ZelFlagSet {
 public:
  // REQUIRES: (32 - leafBits) / indexBits >= 1 levels covering exactly 32
  // bits (assertion ZelFlagSet).
  ZelFlagSet(ZelMempool* pool, uint32_t flagsPerKey, uint32_t indexBits, uint32_t leafBits, int32_t owner);
  ~ZelFlagSet() { Clear(); }
  ZelFlagSet(const ZelFlagSet&) = delete;
  ZelFlagSet& operator=(const ZelFlagSet&) = delete;

  // Creates the key's leaf when needed. REQUIRES: flag < flags per key.
  void SetFlag(uint32_t key, uint32_t flag, int32_t value);
  // Nonzero when set; creates nothing.
  int32_t TestFlag(uint32_t key, uint32_t flag) const;
  // 1 when any flag of the key is set; creates nothing.
  int32_t AnyFlag(uint32_t key) const;
  // Frees every node and leaf.
  void Clear();
  // Whether no flag was set since the set was made or cleared: one word,
  // read without the owner's lock. A set that one of its flags is being
  // set in meanwhile may still answer true, as if read just before.
  bool FEmpty() const { return __atomic_load_n(&pRootM, __ATOMIC_ACQUIRE) == nullptr; }
  uint32_t MemoryUsed() const;
  void Counts(uint32_t* innerNodes, uint32_t* leaves) const {
    *innerNodes = nInnerM;
    *leaves = nLeavesM;
  }
  ref<ZelFlagSetIterator> NewIterator();

  uint32_t Levels() const { return nLevelsM; }
  uint32_t LeafSize() const { return nLeafSizeM; }
  // The leaf holding key, or null (for inspection).
  const uint8_t* LeafOf(uint32_t key) const;

 private:
  friend class ZelFlagSetIterator;
  void* GetLeaf(uint32_t key, int32_t create, uint32_t level, void** slot);
  void FreeNode(void* node, uint32_t level);
  // Bit number of (key, flag) within its leaf.
  uint32_t BitOf(uint32_t key, uint32_t flag) const {
    return (key & (nKeysPerLeafM - 1)) * nFlagsM + flag;
  }
  int32_t LeafAny(const uint8_t* leaf, uint32_t slot) const;

  int32_t nOwnerM;
  uint32_t nFlagsM;
  uint32_t nIndexBitsM;
  uint32_t nFanOutM;
  uint32_t nLeafBitsM;
  uint32_t nKeysPerLeafM;
  uint32_t nLeafSizeM;
  uint32_t nLevelsM;
  ZelMempool* pPoolM;
  void* pRootM;
  uint32_t nInnerM;
  uint32_t nLeavesM;
};

// Walks the keys that carry a flag, in increasing order.
class ZelFlagSetIterator : public ZelSeed {
 public:
  explicit ZelFlagSetIterator(ZelFlagSet* set);
  ~ZelFlagSetIterator() override;

  uint32_t Key() const;
  void Next();
  int32_t Done() const { return nDoneM; }

 private:
  void FindFirstLeaf();
  int32_t NextLeaf();
  uint32_t CurrentLeafPath() const;
  const uint8_t* CurrentLeaf() const;
  // Stops at the first key with a flag from the current slot on.
  void Seek();

  ZelFlagSet* pSetM;
  void*** pppPathM;   // inner node at each level
  uint32_t* pIndexM;  // index taken at each level
  uint32_t nSlotM;
  int32_t nDoneM;
};

#include "runtime/zelflagset.h"

#include "runtime/mempool.h"
#include "runtime/zelassert.h"

ZelFlagSet::ZelFlagSet(ZelMempool* pool, uint32_t flagsPerKey, uint32_t indexBits, uint32_t leafBits,
                       int32_t owner)
    : nOwnerM(owner),
      nFlagsM(flagsPerKey),
      nIndexBitsM(indexBits),
      nFanOutM(0),
      nLeafBitsM(leafBits),
      nKeysPerLeafM(0),
      nLeafSizeM(0),
      nLevelsM(0),
      pPoolM(pool),
      pRootM(nullptr),
      nInnerM(0),
      nLeavesM(0) {
  ZelRtAssert(flagsPerKey >= 1 && indexBits >= 1 && indexBits < 32 && leafBits < 32, "ZelFlagSet");
  nFanOutM = 1u << indexBits;
  nKeysPerLeafM = 1u << leafBits;
  nLeafSizeM = (nKeysPerLeafM * nFlagsM + 7) / 8;
  int32_t levels = (32 - static_cast<int32_t>(leafBits)) / static_cast<int32_t>(indexBits);
  ZelRtAssert(levels > 0, "ZelFlagSet");
  nLevelsM = static_cast<uint32_t>(levels);
  ZelRtAssert(indexBits * nLevelsM + leafBits == 32, "ZelFlagSet");
}

void* ZelFlagSet::GetLeaf(uint32_t key, int32_t create, uint32_t level, void** slot) {
  for (;;) {
    if (*slot == nullptr) {
      if (!create) return nullptr;
      uint32_t size = level < nLevelsM ? nFanOutM * static_cast<uint32_t>(sizeof(void*)) : nLeafSizeM;
      void* node = pPoolM->AllocZero(size, nOwnerM);
      ZelRtAssert(node != nullptr, "GetLeaf");
      __atomic_store_n(slot, node, __ATOMIC_RELEASE);  // FEmpty reads the root unlocked
      if (level < nLevelsM)
        nInnerM++;
      else
        nLeavesM++;
    }
    if (level == nLevelsM) return *slot;
    ZelRtAssert(level < nLevelsM, "GetLeaf");
    uint32_t child = (key >> ((nLevelsM - level - 1) * nIndexBitsM + nLeafBitsM)) & (nFanOutM - 1);
    slot = &static_cast<void**>(*slot)[child];
    level++;
  }
}

const uint8_t* ZelFlagSet::LeafOf(uint32_t key) const {
  void* root = pRootM;
  return static_cast<const uint8_t*>(const_cast<ZelFlagSet*>(this)->GetLeaf(key, 0, 0, &root));
}

void ZelFlagSet::SetFlag(uint32_t key, uint32_t flag, int32_t value) {
  // A flag index past the key's bits would write into another key or past the leaf.
  ZelRtAssert(flag < nFlagsM, "SetFlag");
  uint8_t* leaf = static_cast<uint8_t*>(GetLeaf(key, 1, 0, &pRootM));
  uint32_t bit = BitOf(key, flag);
  uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
  if (value)
    leaf[bit / 8] |= mask;
  else
    leaf[bit / 8] &= static_cast<uint8_t>(~mask);
}

int32_t ZelFlagSet::TestFlag(uint32_t key, uint32_t flag) const {
  ZelRtAssert(flag < nFlagsM, "TestFlag");
  const uint8_t* leaf = LeafOf(key);
  if (!leaf) return 0;
  uint32_t bit = BitOf(key, flag);
  return (leaf[bit / 8] & (0x80u >> (bit % 8))) != 0;
}

int32_t ZelFlagSet::LeafAny(const uint8_t* leaf, uint32_t slot) const {
  uint32_t first = slot * nFlagsM;
  for (uint32_t bit = first; bit < first + nFlagsM; bit++)
    if (leaf[bit / 8] & (0x80u >> (bit % 8))) return 1;
  return 0;
}

int32_t ZelFlagSet::AnyFlag(uint32_t key) const {
  const uint8_t* leaf = LeafOf(key);
  return leaf ? LeafAny(leaf, key & (nKeysPerLeafM - 1)) : 0;
}

void ZelFlagSet::FreeNode(void* node, uint32_t level) {
  if (!node) return;
  if (level < nLevelsM) {
    void** children = static_cast<void**>(node);
    for (uint32_t i = 0; i < nFanOutM; i++) FreeNode(children[i], level + 1);
  }
  pPoolM->Free(node);
}

void ZelFlagSet::Clear() {
  FreeNode(pRootM, 0);
  __atomic_store_n(&pRootM, nullptr, __ATOMIC_RELEASE);
  nInnerM = 0;
  nLeavesM = 0;
}

uint32_t ZelFlagSet::MemoryUsed() const {
  // An inner node is fan-out child pointers; 8 and 64 are the block and set overheads.
  return nInnerM * (nFanOutM * static_cast<uint32_t>(sizeof(void*)) + 8) + nLeavesM * (nLeafSizeM + 8) + 64;
}

ref<ZelFlagSetIterator> ZelFlagSet::NewIterator() { return new (pPoolM) ZelFlagSetIterator(this); }

// --- ZelFlagSetIterator ---

ZelFlagSetIterator::ZelFlagSetIterator(ZelFlagSet* set)
    : ZelSeed(set->nOwnerM), pSetM(set), pppPathM(nullptr), pIndexM(nullptr), nSlotM(0), nDoneM(0) {
  ZelMempool* pool = set->pPoolM;
  pppPathM = static_cast<void***>(pool->AllocZero(set->nLevelsM * sizeof(void**), set->nOwnerM));
  pIndexM = static_cast<uint32_t*>(pool->AllocZero(set->nLevelsM * sizeof(uint32_t), set->nOwnerM));
  if (!set->pRootM) {
    nDoneM = 1;
    return;
  }
  FindFirstLeaf();
  nSlotM = 0;
  Seek();
}

ZelFlagSetIterator::~ZelFlagSetIterator() {
  pSetM->pPoolM->Free(pppPathM);
  pSetM->pPoolM->Free(pIndexM);
}

void ZelFlagSetIterator::FindFirstLeaf() {
  void** node = static_cast<void**>(pSetM->pRootM);
  for (uint32_t level = 0; level < pSetM->nLevelsM; level++) {
    uint32_t i = 0;
    while (i < pSetM->nFanOutM && node[i] == nullptr) i++;
    ZelRtAssert(i < pSetM->nFanOutM, "FindFirstLeaf");
    pppPathM[level] = node;
    pIndexM[level] = i;
    node = static_cast<void**>(node[i]);
  }
}

uint32_t ZelFlagSetIterator::CurrentLeafPath() const {
  uint32_t path = 0;
  for (uint32_t level = 0; level < pSetM->nLevelsM; level++) {
    ZelRtAssert(pIndexM[level] < pSetM->nFanOutM, "CurrentLeafPath");
    // Shifting a 32-bit word by 32 is undefined; a single level of 32 bits cannot occur.
    path = (pSetM->nIndexBitsM < 32 ? path << pSetM->nIndexBitsM : 0) | pIndexM[level];
  }
  return pSetM->nLeafBitsM < 32 ? path << pSetM->nLeafBitsM : 0;
}

const uint8_t* ZelFlagSetIterator::CurrentLeaf() const {
  uint32_t last = pSetM->nLevelsM - 1;
  return static_cast<const uint8_t*>(pppPathM[last][pIndexM[last]]);
}

uint32_t ZelFlagSetIterator::Key() const { return nDoneM ? 0 : (CurrentLeafPath() | nSlotM); }

int32_t ZelFlagSetIterator::NextLeaf() {
  nSlotM = 0;
  uint32_t levels = pSetM->nLevelsM;
  for (int32_t level = static_cast<int32_t>(levels) - 1; level >= 0; level--) {
    void** node = pppPathM[level];
    uint32_t i = pIndexM[level] + 1;
    while (i < pSetM->nFanOutM && node[i] == nullptr) i++;
    if (i == pSetM->nFanOutM) continue;
    pIndexM[level] = i;
    // Down to a leaf by the lowest child at every level below.
    void** child = static_cast<void**>(node[i]);
    for (uint32_t below = static_cast<uint32_t>(level) + 1; below < levels; below++) {
      uint32_t k = 0;
      while (k < pSetM->nFanOutM && child[k] == nullptr) k++;
      ZelRtAssert(k < pSetM->nFanOutM, "FindFirstLeaf");
      pppPathM[below] = child;
      pIndexM[below] = k;
      child = static_cast<void**>(child[k]);
    }
    return 1;
  }
  return 0;
}

void ZelFlagSetIterator::Seek() {
  for (;;) {
    const uint8_t* leaf = CurrentLeaf();
    for (; nSlotM < pSetM->nKeysPerLeafM; nSlotM++)
      if (pSetM->LeafAny(leaf, nSlotM)) return;
    if (!NextLeaf()) {
      nDoneM = 1;
      return;
    }
  }
}

void ZelFlagSetIterator::Next() {
  if (nDoneM) return;
  nSlotM++;
  Seek();
}

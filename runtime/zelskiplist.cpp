/*
 * Keeps counted pairs sorted in linked lists stacked by level: level 0 links every node, higher
 * levels skip ahead. Each level is a ring through the head node, so meeting pHeadM means the end.
 * Insert(), Find() and Remove() descend from the top level; within a run of equal keys taller
 * nodes come first, which Insert() upholds and the other two rely on. The list holds one reference
 * to each node.
 */
#include "runtime/zelskiplist.h"

#include <cstdlib>

ZelSkipListNode::ZelSkipListNode(int32_t levels, ZelCore* key, ZelCore* value)
    : ZelSeed(kOwnerZel),
      keyM(key),
      valueM(value),
      pBackM(nullptr),
      nLevelsM(levels),
      ppNextM(new ZelSkipListNode*[levels]()) {}

ZelSkipListNode::~ZelSkipListNode() { delete[] ppNextM; }

ZelSkipList::ZelSkipList(CompareFn compare, void* user, ZelMempool* pool)
    : pPoolM(pool),
      pfnCompareM(compare),
      pHeadM(nullptr),
      pCursorM(nullptr),
      pUserM(user),
      nSizeM(0),
      nCapacityM(16),
      nLevelCountM(4) {
  // The head gets all kMaxLevels links at once, so nLevelCountM can grow without touching it. Its
  // null key is never compared, because every walk tests for pHeadM first.
  pHeadM = new (pool) ZelSkipListNode(kMaxLevels, nullptr, nullptr);
  ZelSeed::RefSeed(pHeadM);
  ResetHead();
}

ZelSkipList::~ZelSkipList() {
  Clear();
  ZelSeed::UnrefSeed(pHeadM);
}

void ZelSkipList::ResetHead() {
  for (int32_t i = 0; i < kMaxLevels; i++) pHeadM->ppNextM[i] = pHeadM;
  pHeadM->pBackM = pHeadM;
}

int32_t ZelSkipList::RandomLevel() const {
  int32_t level = 1;
  while (level < nLevelCountM) {
    // Half the nodes stop at level 1, a quarter at level 2 and so on, up to the current level
    // count.
    if (random() & 1) break;
    level++;
  }
  return level;
}

void ZelSkipList::Insert(ZelCore* key, ZelCore* value) {
  int32_t levels = RandomLevel();
  ZelSkipListNode* node = new (pPoolM) ZelSkipListNode(levels, key, value);
  ZelSeed::RefSeed(node);
  ZelSkipListNode* x = pHeadM;
  for (int32_t i = nLevelCountM - 1; i >= 0; i--) {
    while (x->ppNextM[i] != pHeadM && pfnCompareM(x->ppNextM[i]->keyM, key, pUserM) < 0) x = x->ppNextM[i];
    // Taller equal nodes stay in front, so a search from the top meets the
    // first of a run of equal keys.
    while (x->ppNextM[i] != pHeadM && x->ppNextM[i]->nLevelsM > levels &&
           pfnCompareM(x->ppNextM[i]->keyM, key, pUserM) == 0)
      x = x->ppNextM[i];
    if (i < levels) {
      node->ppNextM[i] = x->ppNextM[i];
      x->ppNextM[i] = node;
    }
  }
  node->pBackM = x;
  node->ppNextM[0]->pBackM = node;
  nSizeM++;
  pCursorM = node;
  // The newest pair of a run of equal keys goes last: shift the later
  // pairs one node forward.
  ZelSkipListNode* at = node;
  // With a run a (3 levels), b (1 level) and a new c (2 levels), the node lands between a and b;
  // the shift moves b into it and c into the last node, giving a, b, c.
  while (at->ppNextM[0] != pHeadM && pfnCompareM(at->ppNextM[0]->keyM, key, pUserM) == 0) {
    ZelSkipListNode* next = at->ppNextM[0];
    at->keyM = next->keyM;
    at->valueM = next->valueM;
    at = next;
  }
  if (at != node) {
    at->keyM = key;
    at->valueM = value;
  }
  // The 17th pair raises the list to 5 levels and the capacity to 32; the head's link on the new
  // level already forms an empty ring.
  if (nSizeM > nCapacityM && nLevelCountM <= kMaxLevels - 1) {
    nLevelCountM++;
    nCapacityM *= 2;
  }
}

ref<ZelCore> ZelSkipList::Find(ZelCore* key) {
  ZelSkipListNode* x = pHeadM;
  for (int32_t i = nLevelCountM - 1; i >= 0; i--) {
    while (x->ppNextM[i] != pHeadM && pfnCompareM(x->ppNextM[i]->keyM, key, pUserM) < 0) x = x->ppNextM[i];
    ZelSkipListNode* next = x->ppNextM[i];
    if (next != pHeadM && pfnCompareM(next->keyM, key, pUserM) == 0) {
      pCursorM = next;
      return next->valueM;
    }
  }
  // A stored null value also answers null; IsValid() tells it from a miss.
  pCursorM = pHeadM;
  return nullptr;
}

void ZelSkipList::Remove(ZelCore* key, ZelCore* value) {
  ZelSkipListNode* x = pHeadM;
  ZelSkipListNode* found = nullptr;
  for (int32_t i = nLevelCountM - 1; i >= 0; i--) {
    while (x->ppNextM[i] != pHeadM && pfnCompareM(x->ppNextM[i]->keyM, key, pUserM) < 0) x = x->ppNextM[i];
    // When the wanted node is not linked on this level, x stops at the last taller node of the
    // run, which still precedes it, so the descent cannot overshoot.
    while (x->ppNextM[i] != pHeadM && x->ppNextM[i]->valueM.get() != value &&
           pfnCompareM(x->ppNextM[i]->keyM, key, pUserM) == 0)
      x = x->ppNextM[i];
    ZelSkipListNode* next = x->ppNextM[i];
    if (next != pHeadM && next->valueM.get() == value && pfnCompareM(next->keyM, key, pUserM) == 0) {
      x->ppNextM[i] = next->ppNextM[i];
      found = next;
    }
  }
  if (!found) return;
  found->ppNextM[0]->pBackM = x;
  nSizeM--;
  // The cursor may stand on the node about to be released.
  pCursorM = nullptr;
  ZelSeed::UnrefSeed(found);
}

void ZelSkipList::Clear() {
  ZelSkipListNode* node = pHeadM->ppNextM[0];
  while (node != pHeadM) {
    // Read before the release, which may destroy the node.
    ZelSkipListNode* next = node->ppNextM[0];
    ZelSeed::UnrefSeed(node);
    node = next;
  }
  ResetHead();
  pCursorM = nullptr;
  nSizeM = 0;
  nCapacityM = 16;
  nLevelCountM = 4;
}

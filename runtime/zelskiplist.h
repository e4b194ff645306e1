#pragma once
// Ordered skip list of counted key/value pairs under a caller-given order.
// Equal keys are allowed and keep their insertion order.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelSkipListNode : public ZelSeed {
 public:
  ZelSkipListNode(int32_t levels, ZelCore* key, ZelCore* value);
  ~ZelSkipListNode() override;

  ref<ZelCore> keyM;
  ref<ZelCore> valueM;
  ZelSkipListNode* pBackM;  // the node before it on level 0
  int32_t nLevelsM;
  ZelSkipListNode** ppNextM;  // one per level, from the ordinary heap
};

class ZelSkipList {
 public:
  using CompareFn = int32_t (*)(ZelCore* a, ZelCore* b, void* user);
  static constexpr int32_t kMaxLevels = 12;

  ZelSkipList(CompareFn compare, void* user, ZelMempool* pool);
  ~ZelSkipList();
  ZelSkipList(const ZelSkipList&) = delete;
  ZelSkipList& operator=(const ZelSkipList&) = delete;

  void Insert(ZelCore* key, ZelCore* value);
  // A new reference to the value of the first node with an equal key, or
  // null; the cursor stays on that node (on the head when none matched).
  ref<ZelCore> Find(ZelCore* key);
  // Removes the node with an equal key and that very value, if any.
  void Remove(ZelCore* key, ZelCore* value);
  void Clear();

  void First() { pCursorM = pHeadM->ppNextM[0]; }
  int32_t IsValid() const { return pCursorM != nullptr && pCursorM != pHeadM; }
  ref<ZelCore> Current() const { return IsValid() ? pCursorM->valueM : ref<ZelCore>(); }
  void Next() {
    if (IsValid()) pCursorM = pCursorM->ppNextM[0];
  }

  int32_t Size() const { return nSizeM; }
  int32_t Capacity() const { return nCapacityM; }
  int32_t LevelCount() const { return nLevelCountM; }
  // The cursor's node (for inspection), or null.
  ZelSkipListNode* CursorNode() const { return pCursorM; }

 private:
  int32_t RandomLevel() const;
  void ResetHead();

  ZelMempool* pPoolM;
  CompareFn pfnCompareM;
  ZelSkipListNode* pHeadM;
  ZelSkipListNode* pCursorM;
  void* pUserM;
  int32_t nSizeM;
  int32_t nCapacityM;
  int32_t nLevelCountM;
};

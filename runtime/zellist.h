#pragma once
// Singly linked list of counted references. Each node is itself counted and
// lives in the pool of the element it carries, so element and node go back
// to the same pool.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelListElem : public ZelCore {
 public:
  ZelListElem(int32_t owner, ZelCore* element) : ZelCore(owner), elementM(element) {}
  // Drops the rest of the chain without recursing once per node.
  ~ZelListElem() override;

  ref<ZelCore> elementM;
  ref<ZelListElem> nextM;
};

class ZelList {
 public:
  explicit ZelList(int32_t owner) : nOwnerM(owner) {}
  ~ZelList() { RemoveAll(); }
  ZelList(const ZelList&) = delete;
  ZelList& operator=(const ZelList&) = delete;

  // REQUIRES: object not null. Clear the cursor.
  void Append(ZelCore* object);
  // The list takes a reference to each element it carries.
  void Prepend(ZelCore* object);
  // Unlinks the first node carrying that very object. REQUIRES: it is in the list.
  void Remove(ZelCore* object);
  // Drops every node and its reference (and the cursor).
  void RemoveAll();

  // New references, null on an empty list.
  int32_t IsEmpty() const { return !headM; }
  ref<ZelCore> GetHead() const { return headM ? headM->elementM : ref<ZelCore>(); }
  ref<ZelCore> GetTail() const { return tailM ? tailM->elementM : ref<ZelCore>(); }

  void First() { cursorM = headM; }
  int32_t IsValid() const { return cursorM != nullptr; }
  // REQUIRES: a cursor (assertion Current).
  ref<ZelCore> Current() const;
  // REQUIRES: a cursor (assertion Next).
  void Next();

 private:
  ref<ZelListElem> headM;
  ref<ZelListElem> tailM;
  ref<ZelListElem> cursorM;
  int32_t nOwnerM;
};

#include "runtime/zellist.h"

#include "runtime/zelassert.h"

ZelListElem::~ZelListElem() {
  // Unlink successors held only by their predecessor one at a time, so a
  // long chain does not recurse through every destructor.
  ZelListElem* next = nextM.Detach();
  while (next && next->RefCount() == 1) {
    ZelListElem* after = next->nextM.Detach();
    ZelCore::Unref(next);
    next = after;
  }
  ZelCore::Unref(next);
}

void ZelList::Append(ZelCore* object) {
  ZelRtAssert(object != nullptr && !(headM && !tailM), "Append");
  ref<ZelListElem> node = new (object->Pool()) ZelListElem(nOwnerM, object);
  if (tailM)
    tailM->nextM = node;
  else
    headM = node;
  tailM = node;
  cursorM = nullptr;
}

void ZelList::Prepend(ZelCore* object) {
  ZelRtAssert(object != nullptr && !(headM && !tailM), "Prepend");
  ref<ZelListElem> node = new (object->Pool()) ZelListElem(nOwnerM, object);
  node->nextM = headM;
  headM = node;
  if (!tailM) tailM = node;
  cursorM = nullptr;
}

void ZelList::Remove(ZelCore* object) {
  ZelRtAssert(headM, "Remove");
  cursorM = nullptr;
  if (headM->elementM == object) {
    ref<ZelListElem> next = headM->nextM;
    headM = next;
    if (!headM) tailM = nullptr;
    return;
  }
  ref<ZelListElem> previous = headM;
  ref<ZelListElem> node = headM->nextM;
  while (node && node->elementM != object) {
    previous = node;
    node = node->nextM;
  }
  ZelRtAssert(node, "Remove");
  previous->nextM = node->nextM;
  if (tailM == node) tailM = previous;
}

void ZelList::RemoveAll() {
  cursorM = nullptr;
  tailM = nullptr;
  headM = nullptr;
}

ref<ZelCore> ZelList::Current() const {
  ZelRtAssert(cursorM, "Current");
  return cursorM->elementM;
}

void ZelList::Next() {
  ZelRtAssert(cursorM, "Next");
  ref<ZelListElem> next = cursorM->nextM;
  cursorM = next;
}

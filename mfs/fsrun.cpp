/*
 * Keeps a singly linked list of sector runs with a tail pointer and a count, built at the end,
 * consumed from the front, and cut in two by SplitAt. The list owns its runs, which come from the
 * file-system heap. First pointer, last pointer and count must change together, since appending
 * trusts the tail and the run limit trusts the count.
 */
#include "mfs/fsrun.h"

#include "mfs/fsinit.h"

// Being noexcept matters: a null result then skips the constructor and reaches the caller as null.
void* FsRun::operator new(size_t s) noexcept { return FsAlloc(static_cast<uint32_t>(s)); }
void FsRun::operator delete(void* p) noexcept { FsFree(p); }
void* FsRunList::operator new(size_t s) noexcept { return FsAlloc(static_cast<uint32_t>(s)); }
void FsRunList::operator delete(void* p) noexcept { FsFree(p); }

FsRunList::~FsRunList() {
  while (pFirstM) DeleteFirst();
}

ZelStatus FsRunList::Append(uint32_t iPage, uint32_t cPage) {
  FsRun* run = new FsRun(iPage, cPage);
  if (!run) return errFsNoMemory;
  AppendRun(run);
  return kZelOk;
}

void FsRunList::AppendRun(FsRun* run) {
  run->pNextM = nullptr;
  if (pLastM)
    pLastM->pNextM = run;
  else
    pFirstM = run;
  pLastM = run;
  nRunsM++;
  if (nRunsM > kMaxRuns) {
    MfsLog("Tried to construct a runlist with %d (0x%X) runs!\n", static_cast<int>(nRunsM), nRunsM);
    FsAssertText(nRunsM <= kMaxRuns,
                 "nRunsM <= ((512 - sizeof(FsNodePageBase)) / sizeof(FsRunEntry))");
  }
}

void FsRunList::DeleteFirst() {
  FsRun* run = pFirstM;
  if (!run) return;
  pFirstM = run->pNextM;
  // Without this the next append would write through a pointer to the deleted run.
  if (!pFirstM) pLastM = nullptr;
  nRunsM--;
  delete run;
}

// With runs of 8 sectors at 1000 and 4 at 5000, index 10 passes the first run and gives 5000 + (10
// - 8) = 5002.
uint32_t FsRunList::Map(uint32_t i) const {
  uint32_t total = 0;
  for (const FsRun* run = pFirstM; run; run = run->pNextM) {
    // 64-bit so a count near 2^32 cannot wrap the running total.
    if (static_cast<uint64_t>(total) + run->cPageM > i) return run->iPageM + (i - total);
    total += run->cPageM;
  }
  FsAssertText(false, "false");
  return 0;
}

FsRunList* FsRunList::SplitAt(FsRun* run, ZelStatus* status) {
  if (status) *status = kZelOk;
  uint32_t before = 0;
  FsRun* prev = nullptr;
  FsRun* r = pFirstM;
  while (r && r != run) {
    prev = r;
    r = r->pNextM;
    before++;
  }
  // Status stays kZelOk here, which tells a run that is not in the list from a heap shortage.
  if (!r) {
    nRunsM = before;
    return nullptr;
  }
  // Allocated before any link changes, so a failure leaves the list whole. The runs themselves are
  // moved, not copied: cutting five runs at the third leaves 2 here and 3 in the tail.
  FsRunList* tail = new FsRunList();
  if (!tail) {
    if (status) *status = errFsNoMemory;
    return nullptr;
  }
  tail->pFirstM = r;
  tail->pLastM = pLastM;
  tail->nRunsM = nRunsM - before;
  pLastM = prev;
  if (prev)
    prev->pNextM = nullptr;
  else
    pFirstM = nullptr;
  nRunsM = before;
  if (nRunsM > kMaxRuns) {
    MfsLog("Tried to split runlist, ended up with %d (0x%X) runs!\n", static_cast<int>(nRunsM),
           nRunsM);
    FsAssertText(nRunsM <= kMaxRuns,
                 "nRunsM <= ((512 - sizeof(FsNodePageBase)) / sizeof(FsRunEntry))");
  }
  return tail;
}

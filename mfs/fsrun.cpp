#include "mfs/fsrun.h"

#include "mfs/fsinit.h"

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
  if (!pFirstM) pLastM = nullptr;
  nRunsM--;
  delete run;
}

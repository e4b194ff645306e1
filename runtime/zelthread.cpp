#include "runtime/zelthread.h"

#include <unistd.h>

namespace {
// Process globals: a forked thread gets its own copy.
ZelMempool* pCurrentPoolG = nullptr;
int32_t nGroupIdG = 0;
int32_t nRtClassG = 0;
}  // namespace

ZelMempool* ZelThread::CurrentPool() { return pCurrentPoolG; }
void ZelThread::SetCurrentPool(ZelMempool* pool) { pCurrentPoolG = pool; }
int32_t ZelThread::CurrentGroupId() { return nGroupIdG ? nGroupIdG : static_cast<int32_t>(getpgrp()); }
void ZelThread::SetCurrentGroupId(int32_t groupId) { nGroupIdG = groupId; }
int32_t ZelThread::CurrentPid() { return static_cast<int32_t>(getpid()); }
int32_t ZelThread::CurrentRtClass() { return nRtClassG; }
void ZelThread::SetCurrentRtClass(int32_t rtClass) { nRtClassG = rtClass; }

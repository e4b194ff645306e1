#include "runtime/zelfdtaskmanager.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "runtime/zelassert.h"
#include "runtime/zelsocket.h"
#include "runtime/zelthread.h"

// ---------------------------------------------------------------------------
// ZelFdTask and ZelFdTaskManager.

ZelFdTask::ZelFdTask(int32_t fd, int32_t events, ZelFdHandler handler, void* argument)
    : ZelCore(kOwnerZel), nFdM(fd), nEventsM(events), pHandlerM(handler), pArgumentM(argument) {}

void ZelFdTask::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

ZelFdTaskManager::ZelFdTaskManager() : ZelCore(kOwnerZel), tableM(Pool(), 8, 1) {}

ZelFdTaskManager::~ZelFdTaskManager() {}

void ZelFdTaskManager::Query(void* interfaceId, ref<ZelCore>* out) {
  ZelCore::Query(interfaceId, out);
}

void ZelFdTaskManager::Add(int32_t fd, int32_t events, ZelFdHandler handler, void* argument) {
  if (!(events & (kZelFdRead | kZelFdWrite))) return;
  ref<ZelFdTask> task = new (Pool()) ZelFdTask(fd, events, handler, argument);
  tableM.Store(static_cast<uint32_t>(fd), task.get());
}

void ZelFdTaskManager::Remove(int32_t fd) { tableM.RemoveKey(static_cast<uint32_t>(fd)); }

void ZelFdTaskManager::RemoveAll() { tableM.RemoveAll(); }

void ZelFdTaskManager::FillSets(ZelFdSet* readSet, ZelFdSet* writeSet) {
  for (ZelHashIterator it(&tableM); it.IsValid(); it.Next()) {
    auto* pair = reinterpret_cast<ZelHashIntToCore<ZelFdTask>::Pair*>(it.Current());
    ZelFdTask* task = pair->value;
    if ((task->nEventsM & kZelFdRead) && readSet) readSet->Set(task->nFdM);
    if ((task->nEventsM & kZelFdWrite) && writeSet) writeSet->Set(task->nFdM);
  }
}

void ZelFdTaskManager::Dispatch(ZelFdSet* readSet, ZelFdSet* writeSet) {
  // Handlers often remove themselves (a peer closed), so walk a copy.
  std::vector<ref<ZelFdTask>> tasks;
  tasks.reserve(static_cast<size_t>(tableM.Count()));
  for (ZelHashIterator it(&tableM); it.IsValid(); it.Next())
    tasks.emplace_back(reinterpret_cast<ZelHashIntToCore<ZelFdTask>::Pair*>(it.Current())->value);
  auto registered = [this](ZelFdTask* task) {
    ZelFdTask* now = nullptr;
    return tableM.LookupValue(static_cast<uint32_t>(task->nFdM), &now) && now == task;
  };
  for (const ref<ZelFdTask>& task : tasks) {
    int32_t fd = task->nFdM;
    if (writeSet && writeSet->IsSet(fd) && registered(task))
      task->pHandlerM(fd, task->nEventsM, task->pArgumentM);
    if (readSet && readSet->IsSet(fd) && registered(task))
      task->pHandlerM(fd, task->nEventsM, task->pArgumentM);
  }
}

// ---------------------------------------------------------------------------
// RegisterAsyncHandler.

namespace {

// Per process: signals and descriptor owners belong to one process.
ZelAsyncHandler aAsyncHandlersG[ZelFdSet::kMaxFds];

}  // namespace

ZelAsyncHandler ZelAsyncHandlerOf(int32_t fd) {
  return fd >= 0 && fd < ZelFdSet::kMaxFds ? aAsyncHandlersG[fd] : nullptr;
}

void RegisterAsyncHandler(int32_t fd, ZelAsyncHandler handler) {
  ZelRtAssert(fd >= 0 && fd < ZelFdSet::kMaxFds, "RegisterAsyncHandler");
  if (handler) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ZelRtAssert(sigaction(SIGIO, &action, nullptr) == 0, "RegisterAsyncHandler");
    ZelRtAssert(sigaction(SIGURG, &action, nullptr) == 0, "RegisterAsyncHandler");
    if (!aAsyncHandlersG[fd]) {
      int flags = fcntl(fd, F_GETFL);
      ZelRtAssert(flags != -1, "RegisterAsyncHandler");
      ZelRtAssert(fcntl(fd, F_SETFL, flags | O_ASYNC) == 0, "RegisterAsyncHandler");
      ZelRtAssert(fcntl(fd, F_SETOWN, ZelThread::CurrentPid()) == 0, "RegisterAsyncHandler");
    }
    aAsyncHandlersG[fd] = handler;
  } else {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ZelRtAssert(sigaction(SIGIO, &action, nullptr) == 0, "RegisterAsyncHandler");
    ZelRtAssert(sigaction(SIGURG, &action, nullptr) == 0, "RegisterAsyncHandler");
    int flags = fcntl(fd, F_GETFL);
    ZelRtAssert(flags != -1, "RegisterAsyncHandler");
    ZelRtAssert(fcntl(fd, F_SETFL, flags & ~O_ASYNC) == 0, "RegisterAsyncHandler");
    aAsyncHandlersG[fd] = nullptr;
  }
}

void RegisterAsyncHandler(ZelSocket* socket, ZelAsyncHandler handler) {
  ZelRtAssert(socket != nullptr, "RegisterAsyncHandler");
  RegisterAsyncHandler(socket->GetFd(), handler);
}

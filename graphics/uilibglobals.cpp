// The user-interface library's globals and its OSD manager.
#include "graphics/uilibglobals.h"

#include "graphics/vxosdscreen.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelthread.h"

UiLibGlobals::UiLibGlobals()
    : ZelCore(kOwnerOsd),
      nLockM(0),
      pEventThreadM(nullptr),
      serviceStatusM(new (Pool()) ZelString("")),
      serviceCodeM(new (Pool()) ZelString("")),
      thirdStatusM(new (Pool()) ZelString("")),
      nEventFlagM(0),
      pOsdPoolM(nullptr) {}

// The returned copy takes its reference while the lock is held, so a setter on another thread
// cannot drop the object between reading the slot and counting it.
ref<ZelCore> UiLibGlobals::Locked(const ref<ZelCore>& slot) {
  ZelSpinGuard guard(&nLockM);
  return slot;
}

void UiLibGlobals::SetLocked(ref<ZelCore>* slot, ZelCore* value) {
  ref<ZelCore> old;
  {
    ZelSpinGuard guard(&nLockM);
    // Keeps the previous object alive past the guard; its destructor, if this was the last
    // reference, then does not run under a spin lock.
    old = *slot;
    *slot = value;
  }
  // old drops its reference outside the lock
}

ref<VxOsdScreen> UiLibGlobals::GetCurrentScreen() {
  // The slot is typed ZelCore, but its setter accepts only a VxOsdScreen, which is what makes the
  // downcast valid.
  return static_cast<VxOsdScreen*>(Locked(currentScreenM).get());
}
void UiLibGlobals::SetCurrentScreen(VxOsdScreen* screen) { SetLocked(&currentScreenM, screen); }
ref<VxOsdManager> UiLibGlobals::GetVxOsdManager() { return static_cast<VxOsdManager*>(Locked(managerM).get()); }
void UiLibGlobals::SetVxOsdManager(VxOsdManager* manager) { SetLocked(&managerM, manager); }
ref<ZelCore> UiLibGlobals::GetInputSource() { return Locked(inputSourceM); }
void UiLibGlobals::SetInputSource(ZelCore* object) { SetLocked(&inputSourceM, object); }
ZelTime UiLibGlobals::GetLastUserActivity() {
  ZelSpinGuard guard(&nLockM);
  return lastActivityM;
}
void UiLibGlobals::SetLastUserActivity(ZelTime when) {
  ZelSpinGuard guard(&nLockM);
  lastActivityM = when;
}
ref<ZelCore> UiLibGlobals::GetContextManager() { return Locked(contextManagerM); }
void UiLibGlobals::SetContextManager(ZelCore* object) { SetLocked(&contextManagerM, object); }
ref<ZelCore> UiLibGlobals::GetIrDevice() { return Locked(irDeviceM); }
void UiLibGlobals::SetIrDevice(ZelCore* object) { SetLocked(&irDeviceM, object); }
ref<ZelCore> UiLibGlobals::GetVideoManager() { return Locked(videoManagerM); }
void UiLibGlobals::SetVideoManager(ZelCore* object) { SetLocked(&videoManagerM, object); }

ref<UiLibGlobals> GetUiLibGlobals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return nullptr;
  return static_cast<UiLibGlobals*>(group->UiLibGlobals().get());
}

// Must come before VxOsdManager::Create, which uses the globals without a null check. The calling
// thread needs a group.
ZelStatus CreateUiLibGlobals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  ref<UiLibGlobals> globals = new (group->Pool()) UiLibGlobals();
  group->SetUiLibGlobals(globals);
  return kZelOk;
}

void RemoveUiLibGlobals() { ZelThread::CurrentGroup()->SetUiLibGlobals(nullptr); }

ref<VxOsdManager> GetVxOsdManager() {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  return globals ? globals->GetVxOsdManager() : nullptr;
}

void VxOsdManager::Create(ZelMempool* pool) {
  OsdManager::Create(pool);
  // OsdManager::Create has to run first, because this wraps the manager that ::GetOsdManager
  // returns.
  ref<VxOsdManager> manager = new (pool) VxOsdManager(::GetOsdManager());
  GetUiLibGlobals()->SetVxOsdManager(manager);
  // The attach call is itself the assertion's argument; taking the assertion out would take the
  // attach with it.
  ZelRtAssert(manager->managerM->AttachHardware() == 0, "AttachToHardware");
}

// Undoes Create in reverse: hardware, slot, then OsdManager. The globals must still exist, so
// RemoveUiLibGlobals comes later. The local reference keeps the manager alive until the end.
void VxOsdManager::Release() {
  ref<VxOsdManager> manager = GetVxOsdManager();
  if (manager) ZelRtAssert(manager->managerM->ReleaseHardware() == 0, "ReleaseHardware");
  GetUiLibGlobals()->SetVxOsdManager(nullptr);
  OsdManager::Destroy();
}

int32_t FUserRecentlyActive() {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  if (!globals || ZelThread::Current() == globals->GetEventHandlerThread()) return 0;
  ZelTime now;
  now.Now();
  // The comparison is strict: with the last action at 1000 s, the answer is 1 at 1119 s and 0 at
  // 1120 s.
  return globals->GetLastUserActivity().Value() + 120 * ZelTime::kNsPerSec > now.Value();
}

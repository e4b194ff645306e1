#pragma once
// The user-interface library's per-process singletons (the current screen,
// the OSD manager, the framework's objects and status texts), and
// VxOsdManager, which attaches the process to the OSD hardware.
#include <cstdint>

#include "graphics/osd.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class VxOsdScreen;
class ZelMempool;
class ZelThread;

class VxOsdManager : public ZelCore {
 public:
  // Makes the process's OsdManager and this manager in pool, stores it in
  // the globals and attaches the hardware (a refusal is an assertion,
  // AttachToHardware). REQUIRES: the globals exist.
  static void Create(ZelMempool* pool);
  // Releases the hardware (assertion ReleaseHardware) and clears both
  // managers' slots.
  static void Release();

  // REQUIRES: made by operator new (size, pool).
  explicit VxOsdManager(OsdManager* manager) : ZelCore(kOwnerOsd), managerM(manager) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  OsdManager* GetOsdManager() const { return managerM.get(); }

 private:
  ref<ZelCore> spareM;
  ref<OsdManager> managerM;
};

class UiLibGlobals : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  UiLibGlobals();
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Slots under the lock; getters answer new references.
  ref<VxOsdScreen> GetCurrentScreen();
  void SetCurrentScreen(VxOsdScreen* screen);
  ref<VxOsdManager> GetVxOsdManager();
  void SetVxOsdManager(VxOsdManager* manager);
  ref<ZelCore> GetContextManager();
  void SetContextManager(ZelCore* object);
  ref<ZelCore> GetIrDevice();
  void SetIrDevice(ZelCore* object);
  ref<ZelCore> GetVideoManager();
  void SetVideoManager(ZelCore* object);
  // The interface's user event source, beside the remote-control device.
  ref<ZelCore> GetInputSource();
  void SetInputSource(ZelCore* object);
  // Under the lock: the input thread writes it while others read it.
  ZelTime GetLastUserActivity();
  void SetLastUserActivity(ZelTime when);

  // Slots without the lock.
  ZelThread* GetEventHandlerThread() const { return pEventThreadM; }
  void SetEventHandlerThread(ZelThread* thread) { pEventThreadM = thread; }
  ref<ZelString> GetServiceCallStatus() const { return serviceStatusM; }
  void SetServiceCallStatus(ZelString* text) { serviceStatusM = text; }
  ref<ZelString> GetServiceCallCode() const { return serviceCodeM; }
  void SetServiceCallCode(ZelString* text) { serviceCodeM = text; }
  ref<ZelString> GetThirdStatus() const { return thirdStatusM; }
  void SetThirdStatus(ZelString* text) { thirdStatusM = text; }
  int32_t GetEventFlag() const { return nEventFlagM; }
  void SetEventFlag(int32_t flag) { nEventFlagM = flag; }
  ZelMempool* GetOsdPool() const { return pOsdPoolM; }
  void SetOsdPool(ZelMempool* pool) { pOsdPoolM = pool; }
  ref<ZelCore> GetLibServices() const { return servicesM; }
  void SetLibServices(ZelCore* object) { servicesM = object; }

 private:
  ref<ZelCore> Locked(const ref<ZelCore>& slot);
  void SetLocked(ref<ZelCore>* slot, ZelCore* value);

  volatile int32_t nLockM;
  ref<ZelCore> currentScreenM;
  ref<ZelCore> managerM;
  ref<ZelCore> contextManagerM;
  ref<ZelCore> irDeviceM;
  ref<ZelCore> videoManagerM;
  ref<ZelCore> inputSourceM;
  ZelThread* pEventThreadM;
  ZelTime lastActivityM;
  ref<ZelString> serviceStatusM;
  ref<ZelString> serviceCodeM;
  ref<ZelString> thirdStatusM;
  int32_t nEventFlagM;
  ZelMempool* pOsdPoolM;
  ref<ZelCore> servicesM;
};

// The process's globals (thread context), or null.
ref<UiLibGlobals> GetUiLibGlobals();
// Makes the globals in the thread context's pool; 0.
ZelStatus CreateUiLibGlobals();
void RemoveUiLibGlobals();
// The manager from the globals, or null.
ref<VxOsdManager> GetVxOsdManager();
// 1 when a user acted in the last 120 seconds and the caller is not the
// event-handler thread.
int32_t FUserRecentlyActive();

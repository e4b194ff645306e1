// The process's card globals and the card side's start and stop.
#include "satellite/card/camglobals.h"

#include "events/evtpipe.h"
#include "runtime/hwcap.h"
#include "runtime/spinlock.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/cammanager.h"

namespace {
ref<CamGlobals> Globals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return nullptr;
  ref<ZelCore> g = group->CardGlobals();
  return ref<CamGlobals>(static_cast<CamGlobals*>(g.get()));
}
}  // namespace

void CamGlobals::Create(ZelMempool* pool) {
  ref<CamGlobals> g = new (pool) CamGlobals();
  ZelThread::CurrentGroup()->SetCardGlobals(g.get());
}

void CamGlobals::Destroy() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (group) group->SetCardGlobals(nullptr);
}

void SetCamGlobalsCam(Cam* cam) {
  ref<CamGlobals> g = Globals();
  if (!g) return;
  ref<Cam> old;
  {
    ZelSpinGuard guard(&g->nLockM);
    old = g->pCamM;
    g->pCamM = cam;
  }
}

void GetCamGlobalsCam(ref<Cam>* out) {
  *out = nullptr;
  ref<CamGlobals> g = Globals();
  if (!g) return;
  ZelSpinGuard guard(&g->nLockM);
  *out = g->pCamM;
}

void CamStartup(ZelMempool* pool, EvtPipeControl* graph) {
  ref<ZelHwCap> cap = new (pool) ZelHwCap();
  if (cap->GetDigitalTunerCount() <= 0) return;
  ref<Cam> cam = new (pool) Cam(graph);
  cam->Manager()->Start();
  CamGlobals::Create(pool);
  SetCamGlobalsCam(cam.get());
}

void CamShutdown(EvtPipeControl* graph) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam) return;
  if (cam->Manager()) graph->DisconnectAll(cam->Manager());
  cam->Stop();
  SetCamGlobalsCam(nullptr);
  CamGlobals::Destroy();
}

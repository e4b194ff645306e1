#pragma once
// The process-wide holder through which every part of the user-interface
// process finds its Cam, and the start-up and shutdown of the card side.
#include <cstdint>

#include "runtime/zelcore.h"

class Cam;
class EvtPipeControl;
class ZelMempool;

class CamGlobals : public ZelCore {
 public:
  CamGlobals() : ZelCore(kOwnerApg) {}
  // Makes the process's globals in `pool` and registers them with the
  // thread group (REQUIRES: one). Destroy unregisters them.
  static void Create(ZelMempool* pool);
  static void Destroy();

  volatile int32_t nLockM = 0;
  ref<Cam> pCamM;
};

// Replaces the Cam the process's globals hold (null clears it); nothing
// without globals.
void SetCamGlobalsCam(Cam* cam);
// A new reference to the process's Cam, or null: no card interface.
void GetCamGlobalsCam(ref<Cam>* out);

// On a box with a digital tuner: the Cam, its manager started, the globals.
void CamStartup(ZelMempool* pool, EvtPipeControl* graph);
// Disconnects the card manager from the graph, stops the Cam, clears and
// destroys the globals.
void CamShutdown(EvtPipeControl* graph);

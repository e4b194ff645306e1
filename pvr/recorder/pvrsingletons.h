#pragma once
// The recorder-side singletons the registry counts that are not built yet:
// each is only a counted object so that the registry's references compile
// and the start-up can register stand-ins. Their own code replaces these.
#include "pvr/recorder/eventlog.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/zelcore.h"

#define PVR_SINGLETON(Name)                                  \
  class Name : public ZelCore {                              \
   public:                                                   \
    /* REQUIRES: made by operator new (size, pool). */       \
    Name() : ZelCore(kOwnerRecorder) {}                      \
  };

PVR_SINGLETON(Prioritizer)
PVR_SINGLETON(Top100)
PVR_SINGLETON(Profile)
PVR_SINGLETON(VxApgStateMachine)

#undef PVR_SINGLETON

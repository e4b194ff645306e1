#pragma once
// The classes the registry holds that the recorder's own library defines or
// declares; the suggestions engine's and the guide machine's entries are
// their libraries' own (see pvrglobals.h).
#include "pvr/recorder/eventlog.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/zelcore.h"

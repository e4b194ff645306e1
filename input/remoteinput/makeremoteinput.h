#pragma once
// The television interface's remote input: the chosen input device with its
// protocols, front-panel table and accepted address, and the interface's
// event source over the process's pipe graph, both kept in the interface
// library's globals.
#include "input/irdevice.h"

class EvtPipeControl;
class ZelMempool;

// The device, or null with a null graph or when no device could be made.
// The recorder start-up calls it once.
ref<IrDevice> MakeRemoteInput(ZelMempool* pool, EvtPipeControl* graph);

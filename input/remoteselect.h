#pragma once
// Which input device a process uses, and the television user interface's
// front-panel table with the resource file's adjustments.
#include <cstdint>

#include "input/irdevice.h"
#include "input/keluremote.h"

class ZelMempool;

enum RemoteDeviceKind : int32_t {
  kRemoteDeviceNone = 0,  // "NONE": the virtual remote
  kRemoteDeviceKeyboard,  // "KEYBOARD": keys typed on the console
  kRemoteDeviceMicro,     // "MICRO": the packet remote
  kRemoteDeviceKelu,      // "KELU": the front-panel micro
  kRemoteDeviceSerial,    // "KELU" with the serial key-code link
  kRemoteDeviceUnknown,   // anything else: no device
};

// "KELU_REMOTE" (default "KELU"). "KELU" is the serial link when the
// service's serial-control feature is on, "qsvcon" is unset or "false" and
// the satellite receiver is not controlled by IR. An unknown value prints
// the choices on standard output.
RemoteDeviceKind SelectRemoteDevice(int32_t serialControl, int32_t satelliteIr);

// The six protocol flags of the micro remote, from resources 0x1F0014,
// 0x1F0018, 0x1F0019 and 0x1F0015 (each enabled when 1).
struct RemoteProtocolFlags {
  int32_t sony20, sony15, sony12, nec, standAloneOff, comboOff;
};
RemoteProtocolFlags ReadRemoteProtocolFlags();

// The front-panel table (ended by {0, 0}) after the adjustments of
// resources 0x1F0024, 0x1F0027 to 0x1F0031 and 0x1F0025, in that order.
// malloc'd: SetLookupTable takes it.
FrontPanelEntry* BuildFrontPanelTable();

// 1 once a process chose the serial key-code link.
int32_t RemoteUsesSerialLink();

// The chosen device, initialised, or null: for an unknown "KELU_REMOTE",
// and for the devices this build has not got yet (logged).
ref<IrDevice> CreateRemoteDevice(ZelMempool* pool, int32_t sony20, int32_t sony15, int32_t sony12, int32_t nec,
                                 int32_t standAloneOff, int32_t comboOff, int32_t satelliteIr,
                                 int32_t serialControl);

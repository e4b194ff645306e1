// Device selection and the front-panel table.
#include "input/remoteselect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "graphics/resourcemanager.h"
#include "input/jmremote.h"
#include "input/keluremote.h"
#include "input/remotenone.h"
#include "input/remotesimulator.h"
#include "input/serialremote.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

namespace {

// Picks the input device from environment variables, creates and initialises it, and builds the
// table that turns panel button masks into keys. The protocol flags read from resources go back to
// the caller, which passes them on to CreateRemoteDevice. Choosing the serial link also sets this
// process-wide flag, and nothing here clears it again.
int32_t serialLinkG = 0;

// Buttons held together have rows of their own: 0x40002 is DISPLAY's 0x40000 plus LEFT's 0x2. A
// mask of 0 ends the table, so no real row may use it.
const FrontPanelEntry kFrontPanel[] = {
    {0x1, TVKEY_STANDBY},
    {0x8, TVKEY_STELVIX},
    {0x4, TVKEY_KELU},
    {0x400, TVKEY_LIVETV},
    {0x40000, TVKEY_DISPLAY},
    {0x4000000, TVKEY_SELECT},
    {0x2, TVKEY_LEFT},
    {0x200, TVKEY_UP},
    {0x20000, TVKEY_RIGHT},
    {0x2000000, TVKEY_DOWN},
    {0x40002, TVKEY_DISPLAYANDLEFT},
    {0x60000, TVKEY_DISPLAYANDRIGHT},
    {0x2040000, TVKEY_DISPLAYANDDOWN},
    {0x40200, TVKEY_DISPLAYANDUP},
    {0, 0},
};
constexpr int32_t kFrontPanelRows = sizeof kFrontPanel / sizeof kFrontPanel[0];

// Only exact masks match, so changing 0x8 leaves combined rows alone, and a mask that is not in
// the table changes nothing.
void SetButton(FrontPanelEntry* table, uint32_t buttons, TvKeyCode key) {
  for (FrontPanelEntry* e = table; e->buttons; e++)
    if (e->buttons == buttons) e->key = key;
}

bool ResourceIsOne(uint32_t id) { return RmGetInteger(id) == 1; }

}  // namespace

RemoteDeviceKind SelectRemoteDevice(int32_t serialControl, int32_t satelliteIr) {
  const char* name = getenv("KELU_REMOTE");
  if (!name) name = "KELU";
  if (strcmp(name, "NONE") == 0) return kRemoteDeviceNone;
  if (strcmp(name, "KEYBOARD") == 0) return kRemoteDeviceKeyboard;
  if (strcmp(name, "MICRO") == 0) return kRemoteDeviceMicro;
  if (strcmp(name, "KELU") == 0) {
    const char* qsvcon = getenv("qsvcon");
    // Any value of qsvcon other than exactly "false", such as "0", rules the serial link out.
    if (serialControl && (!qsvcon || strcmp(qsvcon, "false") == 0) && satelliteIr == 0) return kRemoteDeviceSerial;
    return kRemoteDeviceKelu;
  }
  printf("KELU_REMOTE unrecognized device for input\n");
  printf("Use one of:\n");
  printf("\"export KELU_REMOTE=NONE\"\n");
  printf("\"export KELU_REMOTE=KEYBOARD\"\n");
  printf("\"export KELU_REMOTE=MICRO\"\n");
  printf("\"export KELU_REMOTE=KELU\"\n");
  fflush(stdout);
  return kRemoteDeviceUnknown;
}

RemoteProtocolFlags ReadRemoteProtocolFlags() {
  RemoteProtocolFlags f = {};
  f.sony20 = ResourceIsOne(0x1F0014);
  f.sony15 = ResourceIsOne(0x1F0018);
  f.sony12 = ResourceIsOne(0x1F0019);
  f.nec = ResourceIsOne(0x1F0015);
  // These two differ on sony15, so at most one is set, and neither is when sony20 is off.
  f.standAloneOff = f.sony20 && f.sony15;
  f.comboOff = f.sony20 && !f.sony15;
  return f;
}

FrontPanelEntry* BuildFrontPanelTable() {
  auto* table = static_cast<FrontPanelEntry*>(malloc(sizeof kFrontPanel));
  if (!table) return nullptr;
  memcpy(table, kFrontPanel, sizeof kFrontPanel);
  static_assert(kFrontPanelRows == 15);
  // Later adjustments win. With 0x1F0024 and 0x1F0027 both 1, button 0x8 becomes LIVETV and then
  // GUIDE; if 0x1F0025 is 1 as well, it ends as LIVETV.
  if (ResourceIsOne(0x1F0024)) {
    SetButton(table, 0x8, TVKEY_LIVETV);
    SetButton(table, 0x400, TVKEY_GUIDE);
  }
  for (uint32_t id : {0x1F0027u, 0x1F0029u, 0x1F002Bu, 0x1F002Fu, 0x1F002Du, 0x1F0031u})
    if (ResourceIsOne(id)) SetButton(table, 0x8, TVKEY_GUIDE);
  if (ResourceIsOne(0x1F0025)) {
    SetButton(table, 0x8, TVKEY_LIVETV);
    SetButton(table, 0x400, TVKEY_GUIDE);
  }
  return table;
}

int32_t RemoteUsesSerialLink() { return serialLinkG; }

ref<IrDevice> CreateRemoteDevice(ZelMempool* pool, int32_t sony20, int32_t sony15, int32_t sony12, int32_t nec,
                                 int32_t standAloneOff, int32_t comboOff, int32_t satelliteIr,
                                 int32_t serialControl) {
  RemoteDeviceKind kind = SelectRemoteDevice(serialControl, satelliteIr);
  ref<IrDevice> device;
  switch (kind) {
    case kRemoteDeviceNone: device = new (pool) RemoteNone(); break;
    case kRemoteDeviceKeyboard: device = new (pool) RemoteSimulator(); break;
    case kRemoteDeviceMicro: device = new (pool) JMRemote(); break;
    case kRemoteDeviceKelu:
      device = new (pool) KeluRemote(sony20, sony15, sony12, nec, standAloneOff, comboOff);
      break;
    case kRemoteDeviceSerial:
      serialLinkG = 1;
      device = new (pool) SerialRemote(sony20, sony15, sony12, nec, standAloneOff, comboOff);
      break;
    case kRemoteDeviceUnknown: return nullptr;
  }
  // The result is not checked, so a device that could not open its line or socket is still
  // returned.
  device->Initialize();
  return device;
}

#pragma once
// The service launcher (switcherstart): the compiled-in table of the box's
// services, the live rows the switcher keeps (EvtService), their keys, the
// phase-by-phase launch and its start-up acknowledgements, the file-system
// daemon started before everything else (-m), and the requests a launcher
// sends to a running switcher (launch, stop, wait).
//
// The switcher calls the launcher through the functions declared at the end
// of events/evtswitcher.h; they are defined in svclauncher.cpp.
#include <sys/types.h>

#include <cstdint>

#include "events/evtwire.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class EvtSwitcher;

// Status codes of the launcher.
// A switcher answered the PING with something else.
inline constexpr ZelStatus errEvtBadPingAnswer = 0x40006;
// The switcher was asked to stop and is still there.
inline constexpr ZelStatus errEvtSwitcherStillActive = 0x190101;
// A service program of the launch could not be started.
inline constexpr ZelStatus errEvtServiceStartFailed = 0x190102;

// A launch request (transport 100) is answered with this many bytes: the
// big-endian status of the launch, 0 when every service of the first phases
// started. A switcher that launched already closes without an answer.
inline constexpr int32_t kEvtLaunchAnswerSize = 4;

// Phases at or above this are never launched.
inline constexpr int32_t kEvtNoPhase = 99999;

// What decides whether a row is wanted on this box.
enum EvtEnableTest : int32_t {
  kEvtEnableNone = 0,    // no test
  kEvtEnableAlways,      // always
  kEvtEnableApg,         // ZelHwCap::UsesApg answers 1
  kEvtEnableNoApg,       // it answers anything else
  kEvtEnableVismora,     // "TVUI" unset or "vismora", and the "runvismora" test
  kEvtEnableGravik,      // "TVUI" is "gravik", and the "runvismora" test
};

// One row of the compiled-in table. Paths are box paths (KeluPath).
struct EvtServiceRow {
  int32_t phase;
  const char* name;       // display name
  const char* directory;  // working directory of the program
  const char* program;    // null: never started
  int32_t userId;         // 0: the launcher's user
  int32_t serviceId;
  int32_t wait;           // holds the later phases until acknowledged
  // The personality whose default key (runtime/defaultkeys.h) the row
  // carries, so a program started by hand is recognised with "kelukeys"
  // "false".
  const char* keyOf;
  const char* disableVariable;  // null: none
  EvtEnableTest enableTest;
};

// The table in table order.
int32_t EvtServiceRowCount();
const EvtServiceRow& EvtServiceRowAt(int32_t index);

// One row made live, held by the switcher in table order.
class EvtService : public ZelCore {
 public:
  enum : int32_t { kNotStarted = 0, kStarted = 1, kAcknowledged = 2 };

  // REQUIRES: made by operator new(size, pool). Copies the row; enabled, the
  // row's default key, state kNotStarted.
  explicit EvtService(const EvtServiceRow& row);
  ~EvtService() override;

  // Starts the program with the key in "KELU_KEY", in the service's folder,
  // at real-time class 0. A disabled service is only logged (answer 0). A
  // program that cannot be started is logged and the service disabled, so no
  // phase waits for it; the answer is then the failure's status.
  ZelStatus Start();

  const char* Name() const { return pNameM->Utf8(); }
  // Null for the row without a program.
  const char* Program() const { return pProgramM ? pProgramM->Utf8() : nullptr; }

  // Fields in order.
  ref<ZelString> pNameM;
  ref<ZelString> pDirectoryM;
  ref<ZelString> pProgramM;  // may be null
  int32_t nUserIdM;
  int32_t nServiceIdM;
  int32_t nPhaseM;
  int32_t nWaitM;
  uint8_t aKeyM[kEvtKeySize];
  pid_t nPidM = 0;
  int32_t nExpectedAcksM = 0;
  int32_t nReceivedAcksM = 0;
  int32_t nStateM = kNotStarted;
  ref<ZelLogger> pLoggerM;  // log id 0, level 3, "EvtService"
  int32_t nEnabledM = 1;
  ref<ZelString> pDisableVariableM;  // may be null
};

// --- Requests to a running switcher (launcher side) ---

// errEvtNoSwitcher when none is active; else connects and writes a handshake
// with a zero key and group id and the transport type (100 launch, 101
// stop). A launch request then reads the switcher's answer (see
// kEvtLaunchAnswerSize) and answers its status.
ZelStatus EvtSendSwitcherRequest(uint32_t transport);
// Stop request, then 5 s for the switcher to go; errEvtSwitcherStillActive
// when the same switcher is still there after that.
ZelStatus EvtStopSwitcher();
// Until a switcher's socket appears (pid: the process that is to open it, or
// 0), then PING and its echo. 0x5000c when pid ended first; errEvtBadPingAnswer
// for a wrong answer; else the failing socket operation's status.
ZelStatus EvtWaitForSwitcher(pid_t pid);
// This program again with the same arguments and "-F", then the wait for it.
ZelStatus StartSwitcherInBackground(int argc, char** argv);

/*
 * Turns the compiled-in service table into live EvtService rows and starts their programs in
 * rising phase order, stopping at a service that must acknowledge its start-up first.
 * EvtBuildServices makes the rows and their keys; LaunchPhasedService then picks and starts them.
 * Acknowledgements arrive in EvtServiceClientStartup, which counts them and, through
 * EvtServiceStarted, calls LaunchPhasedService again for the next stretch. Between those calls
 * pAwaitedServiceM and the state of each row hold the progress. The functions at the end run in
 * the launcher's own process and reach the switcher through its Unix socket, as the test for a
 * live switcher also does.
 */
#include "events/svclauncher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/reboot.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zelrandom.h"
#include "runtime/zelsema.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelsocket.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {

// clang-format off
const EvtServiceRow kServiceRowsG[] = {
  {0,   "Test",         "/tvbin", nullptr,                0, 0xd, 0, "Test",          nullptr,                  kEvtEnableNone},
  {10,  "Mcp",          "/",      "/tvbin/mcp",           0, 3,   1, "mcp",           "dont_start_mcp",         kEvtEnableAlways},
  {20,  "Phone Home",   "/",      "/tvbin/vrphonehome",   0, 5,   1, "vrphonehome",   "dont_start_vrphonehome", kEvtEnableAlways},
  {30,  "Apg Manager",  "/",      "/tvbin/ApgManager",    0, 7,   1, "ApgManager",    "dont_start_apg",         kEvtEnableApg},
  {40,  "Epg Manager",  "/",      "/tvbin/EpgManager",    0, 0xf, 0, "EpgManager",    "dont_start_epg",         kEvtEnableNoApg},
  {50,  "dbgc-mcp",     "/",      "/tvbin/dbgc-mcp",      0, 6,   1, "dbgc-mcp",      "dont_start_dbgc_mcp",    kEvtEnableAlways},
  {60,  "thttpd",       "/",      "/tvbin/thttpd",        0, 9,   1, "thttpd",        "dont_start_thttpd",      kEvtEnableAlways},
  {70,  "DmComponent",  "/",      "/tvbin/DmComponent",   0, 0xb, 1, "DmComponent",   "dont_start_dm",          kEvtEnableAlways},
  {80,  "Vis Mora",     "/tvbin", "/tvbin/vismora",       0, 2,   1, "vismora",       nullptr,                  kEvtEnableVismora},
  {90,  "Gravik",       "/tvbin", "/tvbin/gravik",        0, 0xe, 1, "gravik",        nullptr,                  kEvtEnableGravik},
  {100, "IdlComponent", "/",      "/tvbin/idl-component", 0, 8,   1, "idl-component", "dont_start_idl",         kEvtEnableAlways},
};
// clang-format on

constexpr int32_t kMfsdSemaphoreKey = 1234;
constexpr const char kMfsdPoolName[] = "MfsdSemaphore";
// The launch answer may wait behind a switcher that is busy starting up.
constexpr int kLaunchAnswerWaitMs = 30000;

// The cast is unchecked. It holds because EvtBuildServices appends EvtService objects to
// aServicesM; callers keep i below Count().
EvtService* ServiceAt(EvtSwitcher* switcher, int32_t i) {
  return static_cast<EvtService*>(switcher->aServicesM.Get(i).get());
}

// Just the exact text "false" turns the test off: an unset or empty variable, or "FALSE", still
// passes.
bool RunvismoraPasses() {
  const char* v = getenv("runvismora");
  return !v || strcmp(v, "false") != 0;
}

// Answers 1 when the row is wanted and 0 when not. With "TVUI" unset the vismora test can pass and
// the gravik test fails; with "gravik" it is the other way round; with some other text both fail.
// The two are therefore never started together.
int32_t EnableTestPasses(EvtEnableTest test, ZelMempool* pool) {
  const char* tvui = getenv("TVUI");
  switch (test) {
    case kEvtEnableNone:
    case kEvtEnableAlways:
      return 1;
    case kEvtEnableApg:
    case kEvtEnableNoApg: {
      ref<ZelHwCap> cap = new (pool) ZelHwCap();
      // Reduced to 0 or 1 so that the Apg and NoApg tests are exact opposites: of the rows "Apg
      // Manager" and "Epg Manager", one passes and the other fails.
      int32_t apg = cap->UsesApg() == 1;
      return test == kEvtEnableApg ? apg : !apg;
    }
    case kEvtEnableVismora:
      return (!tvui || strcmp(tvui, "vismora") == 0) && RunvismoraPasses();
    case kEvtEnableGravik:
      return tvui && strcmp(tvui, "gravik") == 0 && RunvismoraPasses();
  }
  // Each enumerator returns from the switch, so this is reached for a value outside the enum,
  // which counts as not wanted.
  return 0;
}

// A child of ours that ended is a zombie to kill(pid, 0); reap it to know.
bool ProcessGone(pid_t pid) {
  int status = 0;
  // waitpid answers 0 for a child that still runs and -1 for a pid that is no child of ours; both
  // go on to the existence test. A child found here is reaped and its exit status dropped, so a
  // later waitpid for it finds nothing.
  if (waitpid(pid, &status, WNOHANG) == pid) return true;
  return ZelProcessExists(pid) != kZelOk;
}

// Tells the launcher that asked (switcherstart -l) how the first batch of
// the launch went; later phases only log.
void AnswerLaunchRequest(EvtSwitcher* switcher, ZelStatus status) {
  TvEventSwitcherClient* c = switcher->pLaunchRequestM;
  if (!c || c->nDeadM) return;
  uint8_t answer[kEvtLaunchAnswerSize];
  // Big-endian on the wire: errEvtServiceStartFailed, 0x190102, goes out as the bytes 00 19 01 02.
  EvtPutWireWord(answer, 0, static_cast<uint32_t>(status));
  // Four bytes into a fresh connection never block; a launcher that is
  // gone already loses nothing.
  ssize_t sent = send(c->pSocketM->GetFd(), answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)sent;
  // Forgotten once answered, because LaunchPhasedService runs again after each awaited
  // acknowledgement and would otherwise send the same launcher a second status.
  switcher->pLaunchRequestM = nullptr;
}

// Runs `path` in `directory` and comes back to where we were.
ZelStatus RunInDirectory(const std::string& directory, const std::string& path, pid_t* pid,
                         ZelLogger* logger) {
  char cwd[4096];
  // When the current folder cannot be read there is nothing to return to, and the way back below
  // is skipped.
  bool haveCwd = getcwd(cwd, 4095) != nullptr;
  // A failed change is logged and no more: the program is then started from the folder the caller
  // is in.
  if (chdir(directory.c_str()) != 0)
    logger->Log(priwarn, "Can't change to %s for %s", directory.c_str(), path.c_str());
  char* args[] = {const_cast<char*>(path.c_str()), nullptr};
  ZelStatus status = ZelRunProgram(args, pid);
  // The working directory belongs to the whole process, so the switcher itself has moved for the
  // time of the call and must come back, whether or not the program started.
  if (haveCwd && chdir(cwd) != 0) logger->Log(priwarn, "Can't change back to %s", cwd);
  return status;
}

}  // namespace

int32_t EvtServiceRowCount() { return static_cast<int32_t>(sizeof kServiceRowsG / sizeof kServiceRowsG[0]); }
// The index is not checked and must lie in 0 to EvtServiceRowCount() - 1. The reference points
// into the static table and stays valid for the life of the program.
const EvtServiceRow& EvtServiceRowAt(int32_t index) { return kServiceRowsG[index]; }

// --- EvtService ---

EvtService::EvtService(const EvtServiceRow& row)
    : ZelCore(kOwnerZelevent),
      nUserIdM(row.userId),
      nServiceIdM(row.serviceId),
      nPhaseM(row.phase),
      nWaitM(row.wait) {
  ZelMempool* pool = Pool();
  ZelString::Create(&pNameM, pool, row.name);
  ZelString::Create(&pDirectoryM, pool, row.directory);
  // The two optional strings stay null when the row has none; Program() and Start() test for that
  // before using the text.
  if (row.program) ZelString::Create(&pProgramM, pool, row.program);
  if (row.disableVariable) ZelString::Create(&pDisableVariableM, pool, row.disableVariable);
  // This key stands until MakeServiceKeys overwrites it, and stays for good when "kelukeys" is
  // "false".
  EvtDecodeKey(row.keyOf ? KeluDefaultKey(row.keyOf) : nullptr, aKeyM);
  pLoggerM = new (pool) ZelLogger;
  pLoggerM->nLogIdM = 0;
  pLoggerM->nDefaultLevelM = prierr;
  ZelString::Create(&pLoggerM->pNameM, pool, "EvtService");
}

EvtService::~EvtService() = default;

// Sets up what the program inherits (priority class, key, folder), runs it, and then puts the
// switcher's own settings back before looking at the result, so that success and failure leave the
// same surroundings. The row ends as kStarted with a pid, or disabled.
ZelStatus EvtService::Start() {
  if (!nEnabledM) {
    pLoggerM->Log(prinotice, "%s was disabled!", Name());
    return kZelOk;
  }
  pLoggerM->Log(prinotice, "Launching %s phase %d", Program() ? Program() : "NULL", nPhaseM);
  if (!Program()) {
    // A row left enabled and kNotStarted would be picked again at once by the loop in
    // LaunchPhasedService, which would then never end.
    nEnabledM = 0;
    return errEvtServiceStartFailed;
  }
  // The program inherits the class it is started at.
  int32_t rtClass = ZelThread::CurrentRtClass();
  ZelSetRealtimePriority(kRtStandard);
  char keyText[kEvtKeyTextLength + 1];
  EvtEncodeKeyText(aKeyM, keyText);
  ZelRtAssert(setenv("KELU_KEY", keyText, 1) == 0, "Start");
  // No row names another user; the program keeps ours.
  pid_t pid = 0;
  ZelStatus status = RunInDirectory(KeluPath(pDirectoryM->Utf8()), KeluPath(Program()), &pid,
                                    pLoggerM.get());
  // Taken out again straight after the start, so that a program launched later, such as the daemon
  // in StartMfsd, does not inherit this service's key.
  unsetenv("KELU_KEY");
  ZelSetRealtimePriority(rtClass);
  if (status != kZelOk) {
    // Marking it started would leave every later phase waiting for it.
    pLoggerM->Log(prierr, "Couldn't launch %s: %s", Program(), ZelHexString(status));
    // Disabling also takes the row out of the choice in LaunchPhasedService; still kNotStarted, it
    // would otherwise be retried without end.
    nEnabledM = 0;
    return status;
  }
  nPidM = pid;
  // For a row with nWaitM set, this state holds back the later phases until EvtServiceStarted
  // moves it to kAcknowledged.
  nStateM = kStarted;
  return kZelOk;
}

// --- The switcher's side (declared in events/evtswitcher.h) ---

void EvtSwitcher::MakeServiceKeys() {
  const char* keys = getenv("kelukeys");
  // With "false" the rows keep the default keys their constructor gave them; another value, or
  // none, gets random keys.
  if (keys && strcmp(keys, "false") == 0) return;
  for (int32_t i = 0; i < aServicesM.Count(); i++) {
    EvtService* service = static_cast<EvtService*>(aServicesM.Get(i).get());
    uint8_t key[kEvtKeySize];
    bool taken;
    // Draws again until the key differs from those of the rows before this one. Row 2 is compared
    // with rows 0 and 1; row 3 will in turn be compared with row 2, so in the end no two rows
    // share a key.
    do {
      ZelReadRandom(key, sizeof key);
      taken = false;
      for (int32_t j = 0; j < i && !taken; j++)
        taken = memcmp(static_cast<EvtService*>(aServicesM.Get(j).get())->aKeyM, key, sizeof key) == 0;
    } while (taken);
    memcpy(service->aKeyM, key, sizeof key);
  }
}

// Makes one live row for each table row, in table order, and appends it even when it is disabled,
// so an index means the same row in both. The checks form a chain: the first reason that applies
// disables the row and the rest are not looked at.
void EvtBuildServices(EvtSwitcher* switcher) {
  ZelMempool* pool = switcher->SwitcherPool();
  for (int32_t i = 0; i < EvtServiceRowCount(); i++) {
    const EvtServiceRow& row = EvtServiceRowAt(i);
    ref<EvtService> service = new (pool) EvtService(row);
    // The presence of the variable is what counts, not its text: "dont_start_mcp" set to "0" or to
    // nothing also disables the row.
    if (row.disableVariable && getenv(row.disableVariable)) {
      fprintf(stderr, "Not going to start %s\n", service->Name());
      service->nEnabledM = 0;
    } else if (!row.program) {
      service->pLoggerM->Log(priinfo, "Service %s has NULL executable name!", service->Name());
      fprintf(stderr, "Not going to start %s service with NULL executable\n",
              row.name ? row.name : "NULL");
      // The "Test" row ends here, as it has neither a program nor a disabling variable.
      service->nEnabledM = 0;
    } else if (!ZelIsExecutable(KeluPath(row.program).c_str())) {
      fprintf(stderr, "Not going to start %s (%s isn't an existing executable)\n", service->Name(),
              row.program);
      service->nEnabledM = 0;
    } else if (row.enableTest != kEvtEnableNone && EnableTestPasses(row.enableTest, pool) != 1) {
      // Unlike the three reasons above, this one prints nothing. A row with kEvtEnableNone skips
      // the test.
      service->nEnabledM = 0;
    }
    switcher->aServicesM.Append(service);
  }
  // Comes after the loop because it walks the complete list of rows.
  switcher->MakeServiceKeys();
}

// Starts services from the lowest phase up until one must be waited for or none is left. It keeps
// no position of its own: each call chooses afresh from the rows' states, so it can be called
// again after an acknowledgement. On a box without Apg, the acknowledgement of "Phone Home" (phase
// 20) starts "Epg Manager" (40), which is not waited for, and in the same call "dbgc-mcp" (50),
// which is.
void LaunchPhasedService(EvtSwitcher* switcher) {
  switcher->Logger()->Log(priinfo, "LaunchPhasedService");
  ZelStatus failed = kZelOk;
  int32_t count = switcher->aServicesM.Count();
  bool waiting = false;
  // A service that was started earlier and has not acknowledged yet still holds the launch, so a
  // call in that time starts nothing.
  for (int32_t i = 0; i < count && !waiting; i++) {
    EvtService* s = ServiceAt(switcher, i);
    waiting = s->nWaitM && s->nStateM == EvtService::kStarted;
  }
  while (!waiting) {
    EvtService* next = nullptr;
    for (int32_t i = 0; i < count; i++) {
      EvtService* s = ServiceAt(switcher, i);
      if (!s->nEnabledM || s->nStateM != EvtService::kNotStarted || s->nPhaseM >= kEvtNoPhase) continue;
      // The strict comparison keeps the earlier table row when two phases are equal.
      if (!next || s->nPhaseM < next->nPhaseM) next = s;
    }
    if (!next) break;
    // Set before the start, so the awaited service is known by the time its program runs; a failed
    // start takes it back below.
    if (next->nWaitM) switcher->pAwaitedServiceM = next;
    ZelStatus status = next->Start();
    if (status != kZelOk) {
      // It is disabled now: the phases after it go on without it.
      if (failed == kZelOk) failed = errEvtServiceStartFailed;
      if (switcher->pAwaitedServiceM == next) switcher->pAwaitedServiceM = nullptr;
      continue;
    }
    waiting = next->nWaitM != 0;
  }
  // Sent as soon as the loop stops, without waiting for the awaited service: 0 says that the
  // programs were started, not that they finished starting up.
  AnswerLaunchRequest(switcher, failed);
}

const uint8_t* EvtServiceKey(const EvtService* service) { return service->aKeyM; }
const char* EvtServiceName(const EvtService* service) { return service->Name(); }
int32_t EvtServiceWaits(const EvtService* service) { return service->nWaitM; }

// Counts the CLIENT_STARTUP events of one service; each carries the total the service expects to
// send. When the count meets the total, the service is acknowledged and the launch can go on.
void EvtServiceClientStartup(EvtSwitcher* switcher, TvEventSwitcherClient* client, uint32_t count) {
  ZelLogger* log = switcher->Logger();
  EvtService* s = client->pServiceM;
  if (!s) {
    log->LogAtDefault("Got CLIENT_STARTUP before INITIAL_HANDSHAKE");
    return;
  }
  if (!s->nWaitM) {
    log->LogAtDefault("Unexpected Acknowledgement by service %s", s->Name());
    return;
  }
  int32_t total = static_cast<int32_t>(count);
  // With a total of 3, the first event sets 1 of 3, and the third brings the count to 3 and passes
  // the test below. With a total of 1 the first event already completes the start-up.
  if (s->nReceivedAcksM == 0) {
    s->nExpectedAcksM = total;
    s->nReceivedAcksM = 1;
    log->LogAtDefault("First CLIENT_STARTUP event, current %ld, total %ld",
                      static_cast<long>(s->nReceivedAcksM), static_cast<long>(s->nExpectedAcksM));
  } else {
    // A changed total is logged and then taken over: if the second event says 2 after a first that
    // said 3, the service is finished at once.
    if (total != s->nExpectedAcksM)
      log->LogAtDefault("I thought I was waiting for %ld CLIENT_STARTUP messages, now its %ld",
                        static_cast<long>(s->nExpectedAcksM), static_cast<long>(total));
    s->nExpectedAcksM = total;
    s->nReceivedAcksM++;
    log->LogAtDefault("Another CLIENT_STARTUP event, current %ld, total %ld",
                      static_cast<long>(s->nReceivedAcksM), static_cast<long>(s->nExpectedAcksM));
  }
  // Tested for equality, so an event beyond the total (4 of 3) does not report the service as
  // started a second time.
  if (s->nReceivedAcksM != s->nExpectedAcksM) return;
  log->LogAtDefault("Service %s has finished startup", s->Name());
  if (s != switcher->pAwaitedServiceM)
    log->LogAtDefault("I was waiting for an unknown service (%s, %s)!", s->Name(),
                      switcher->pAwaitedServiceM ? switcher->pAwaitedServiceM->Name() : "NULL");
  EvtServiceStarted(switcher, s);
}

// The state must change before the launch goes on, since LaunchPhasedService begins by looking for
// a waited-for row that is still kStarted and would stop at this one.
void EvtServiceStarted(EvtSwitcher* switcher, EvtService* service) {
  service->nStateM = EvtService::kAcknowledged;
  if (service != switcher->pAwaitedServiceM) return;
  // Cleared before the call, because LaunchPhasedService stores the next awaited service here;
  // clearing afterwards would lose it.
  switcher->pAwaitedServiceM = nullptr;
  LaunchPhasedService(switcher);
}

// Starts the daemon and blocks until it posts a semaphore in a named shared pool. The pool and the
// semaphore serve this one meeting and are taken down again at the end.
void StartMfsd(EvtSwitcher* switcher) {
  ZelLogger* log = switcher->Logger();
  void* address = nullptr;
  uint32_t size = 0;
  ZelRtAssert(ZelMempool::FindNamed(kMfsdPoolName, &address, &size) == kZelOk, "StartMfsd");
  ZelMempool* pool = nullptr;
  ZelRtAssert(ZelMempool::CreateShared(kMfsdPoolName, size, address, &pool) == kZelOk && pool,
              "StartMfsd");
  // Made under its key before the program is started, so the daemon cannot come up ahead of it.
  ZelSema* ready = MakeMempoolItem<ZelSema>(pool, kMfsdSemaphoreKey, 0);

  pid_t pid = 0;
  ZelStatus status = RunInDirectory(KeluPath("/tvbin"), KeluPath("/tvbin/mfsd"), &pid, log);
  if (status != kZelOk) {
    log->Log(prialert, "Couldn't start the Mfs Daemon, bye-bye!");
    ZelReboot();
  }
  switcher->nMfsdGroupIdM = pid;

  // A daemon that dies before it posts would hold the switcher (and every
  // launcher waiting for it) here for ever: treat it as its death in the loop.
  ZelTime slice(ZelTime::kNsPerSec);
  // Waits in slices of one second; after each time-out the process is checked. Any result other
  // than a time-out ends the wait.
  while (ready->Wait(&slice) == kZelWaitTimeout) {
    if (ProcessGone(pid)) {
      log->Log(priwarn, "The Mfs Daemon has died! ");
      switcher->Terminate();
    }
  }
  // The order matters: the semaphore lies in the pool, so its registry entry and then the
  // semaphore itself go before the pool's memory does.
  pool->GetRegistry()->Unregister(kMfsdSemaphoreKey);
  delete ready;
  pool->~ZelMempool();
}

// --- Launcher side ---

ZelStatus EvtSendSwitcherRequest(uint32_t transport) {
  // Looked up first so that a missing switcher has its own status, apart from a connection that
  // fails.
  if (ZelFindServerSocket(kEvtSwitcherSocketName, nullptr) != kZelOk) return errEvtNoSwitcher;
  ref<ZelSocket> socket;
  ZelStatus status = ZelSocket::ConnectUnix(ZelThread::CurrentPool(), kEvtSwitcherSocketName, &socket);
  if (status != kZelOk) return status;
  EvtHandshake handshake;
  handshake.transport = transport;
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(handshake, image);
  status = socket->Send(image, sizeof image);
  // For a request other than a launch the handshake is the whole exchange, and a successful send
  // is the result.
  if (status != kZelOk || transport != EVT_TRANSPORT_LAUNCH) return status;

  pollfd p = {socket->GetFd(), POLLIN, 0};
  // Gives 0 on a time-out and -1 on an error, which share one status here. A closed connection
  // counts as readable and goes on to the loop. The limit covers the wait for the first bytes, not
  // the reads after it.
  if (poll(&p, 1, kLaunchAnswerWaitMs) != 1) return errZelSystemCall;
  uint8_t answer[kEvtLaunchAnswerSize];
  int32_t got = 0;
  // A stream may deliver the four bytes in pieces: after one byte the next read asks for three.
  while (got < kEvtLaunchAnswerSize) {
    int32_t n = kEvtLaunchAnswerSize - got;
    // A switcher that launched already closes without a word.
    if (socket->RecvSome(answer + got, &n) != kZelOk || n <= 0) {
      // A close before the first byte means the services were launched already, which is a
      // success; a close in the middle of the status is an error.
      if (got == 0) return kZelOk;
      return errZelShortReceive;
    }
    got += n;
  }
  return static_cast<ZelStatus>(EvtGetWireWord(answer, 0));
}

ZelStatus EvtStopSwitcher() {
  pid_t before = 0;
  // Remembers which process is the switcher now. With none active the request below fails and its
  // status is returned.
  ZelFindServerSocket(kEvtSwitcherSocketName, &before);
  ZelStatus status = EvtSendSwitcherRequest(EVT_TRANSPORT_TERMINATE);
  if (status != kZelOk) return status;
  ZelSleepTicks(300);
  pid_t after = 0;
  // Comparing the pids lets a new switcher that took over during the wait count as a successful
  // stop.
  if (ZelFindServerSocket(kEvtSwitcherSocketName, &after) == kZelOk && after == before)
    return errEvtSwitcherStillActive;
  return kZelOk;
}

// First waits for the socket file, then connects as an event client and exchanges a PING, which
// shows that the switcher is serving and not merely that its file exists.
ZelStatus EvtWaitForSwitcher(pid_t pid) {
  // Waiting for a given switcher, its own socket must appear: another
  // switcher's answer would hide that this one never came up.
  std::string own;
  // For pid 812 the file name is S_, the socket name and 812, the form in which a switcher names
  // its own socket.
  if (pid != 0) own = std::string(ZelTmpDir()) + "/S_" + kEvtSwitcherSocketName + std::to_string(pid);
  for (;;) {
    // Checked in every turn, so a switcher that dies while starting ends the wait. With pid 0
    // there is no process to watch and the loop has no time limit.
    if (pid != 0 && ProcessGone(pid)) return errZelNoSuchProcess;
    ZelSleepTicks(60);
    struct stat st;
    if (pid != 0 ? stat(own.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)
                 : ZelFindServerSocket(kEvtSwitcherSocketName, nullptr) == kZelOk)
      break;
  }
  ref<ZelSocket> socket;
  ZelStatus status = ZelSocket::ConnectUnix(ZelThread::CurrentPool(),
                                            pid != 0 ? own.c_str() : kEvtSwitcherSocketName, &socket);
  if (status != kZelOk) return status;
  EvtHandshake handshake;
  handshake.transport = EVT_TRANSPORT_EVENT;
  handshake.groupId = static_cast<uint32_t>(getpid());
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(handshake, image);
  if ((status = socket->Send(image, sizeof image)) != kZelOk) return status;
  uint8_t ping[kEvtWireEventSize];
  EvtEncodeControl(PING, 0, 0, 0, ping);
  if ((status = socket->Send(ping, sizeof ping)) != kZelOk) return status;
  uint8_t answer[kEvtWireEventSize];
  if ((status = socket->Recv(answer, sizeof answer)) != kZelOk) return status;
  // The type and sub-code in word 0 are compared; the other words of the answer are not looked at.
  uint32_t word0 = EvtGetWireWord(answer, 0);
  if (EvtEventTypeOf(word0) != kEvtSwitcherEventType || EvtSubCodeOf(word0) != PING)
    return errEvtBadPingAnswer;
  return kZelOk;
}

ZelStatus StartSwitcherInBackground(int argc, char** argv) {
  constexpr int kMaxArgs = 40;
  // The new list needs argc + 2 places, for the arguments, "-F" and the closing null, so argc may
  // be at most 37.
  ZelRtAssert(argc + 2 < kMaxArgs, "StartSwitcherInBackground");
  // Started by name from "PATH", argv[0] is no path to run.
  char* self = strchr(argv[0], '/') ? strdup(argv[0]) : ZelFindProgram(argv[0]);
  char* args[kMaxArgs];
  args[0] = self;
  for (int i = 1; i < argc; i++) args[i] = argv[i];
  // Makes the copy run the switcher itself; without it the copy would start yet another copy.
  args[argc] = const_cast<char*>("-F");
  args[argc + 1] = nullptr;
  pid_t pid = 0;
  ZelStatus status = ZelRunProgram(args, &pid);
  free(self);
  if (status != kZelOk) {
    fprintf(stderr, "Failed to exec switcher: %s\n", ZelHexString(status));
    // A failed start ends the launcher here, so the caller sees a failure status only from the
    // wait below.
    exit(1);
  }
  return EvtWaitForSwitcher(pid);
}

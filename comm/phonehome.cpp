/*
 * Runs the daemon that calls the service: it decides when to call, makes the call and records how
 * it went. Start repairs the status left by the last run, sets the first delay and registers two
 * timed actions. A trigger or a dialup event leads to VRPhoneHome, which takes the modem lock and
 * sets up the globals, and on to PerformCall, which runs the call and reschedules through
 * ReschedCall. The watchdog runs beside this in the delivering thread and reads callActive and the
 * next attempt's time to notice a stuck call or a missed one.
 */
#include "comm/phonehome.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "comm/callservice.h"
#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/modem.h"
#include "comm/modemdevice.h"
#include "comm/dialconfig.h"
#include "comm/lineupupdate.h"
#include "db/config/dbrbutil.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetupphoneconfig.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/commlog.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/schema/dbpostalcode.h"
#include "db/schema/dbswsystem.h"
#include "mfs/nmscan.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/reboot.h"
#include "runtime/zelassert.h"
#include "runtime/zelproclist.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwaitcap.h"
#include "events/evtconnection.h"
#include "satellite/card/camservices.h"

namespace {

// 2 MiB, for the pool that holds one call's objects and is expected to be empty between calls.
constexpr uint32_t kCommPoolSize = 0x200000;
// Holds the pool between PhoneHomeMakeCommPool and the daemon's constructor, which takes it over
// and leaves null here, so there is one owner at a time.
ZelMempool* pPreparedCommPoolG = nullptr;

// Nanoseconds cut down to whole seconds.
int32_t Now() { return static_cast<int32_t>(KeluClockNow() / 1000000000); }

// Any failure of stat counts as absent, not only a missing file.
bool FileExists(const char* boxPath) {
  struct stat st;
  return stat(KeluPath(boxPath).c_str(), &st) == 0;
}

void TouchFile(CommLogger* logger, const char* boxPath) {
  // An existing file keeps its content and its times, since nothing is written. O_NOFOLLOW makes
  // the open fail on a symbolic link instead of creating its target.
  int fd = open(KeluPath(boxPath).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    logger->Error("Error: %s touching file %s", strerror(errno), boxPath);
    return;
  }
  close(fd);
}

const char* LocalText(int32_t seconds) {
  // One buffer for all callers: the text lasts until the next call, so use it once per log line
  // and don't keep the pointer.
  static char text[64];
  time_t t = seconds;
  struct tm local;
  localtime_r(&t, &local);
  strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

}  // namespace

int32_t RandomBelow(int32_t n) {
  int64_t r = random() & 0x7fffffff;
  // Scales a 31-bit random number to 0 through n - 1. For n = 120 and r = 1073741824, half the
  // range, the result is 60. The product needs 64 bits.
  return static_cast<int32_t>(static_cast<int64_t>(n) * r / 2147483648LL);
}

int32_t DailyCallDelay(int32_t minutesSinceLast) {
  // Aims at 26 to just under 28 hours after the last call, so boxes spread out. With 600 minutes
  // gone and a random 30 the delay is 1560 + 30 - 600 = 990 minutes. A call long overdue still
  // gets 1 minute, never zero or less.
  int32_t delay = 1560 + RandomBelow(120) - minutesSinceLast;
  return delay < 1 ? 1 : delay;
}

// Hours counted from 18:00: 18 gives 0, 23 gives 5, and 0 gives -18 + 24 = 6.
int32_t ShiftHour(int32_t hour) { return ((hour - 18) % 24 + 24) % 24; }

// --- the call action ---

PhoneAction::PhoneAction(uint8_t clientId, const char* name) : McpAction(clientId, name) {
  loggerM = new (Pool()) CommLogger("PhoneAction", 1);
}

PhoneAction::~PhoneAction() = default;

int32_t PhoneAction::Trigger(McpClient* client, int32_t inDeliveringThread) {
  // The delivering thread must not be held for the length of a call, so it only asks for the
  // trigger to be queued; the work below is done on the second round, in the event thread.
  if (inDeliveringThread) return QEVENT;
  PhoneHome* home = static_cast<PhoneHome*>(client);
  // Without a finished Start the actions may be missing, and ReschedCall asserts on them, so
  // nothing is rescheduled here.
  if (!home->FInitOk()) {
    home->SetCallStatus("VRphonehome Init failed", 0, 0);
    return CONSUMED;
  }
  loggerM->Info("Trigger action %d client %d!", ActionId(), ClientId());
  int32_t bits = GetSetupCompleteBits(0);
  loggerM->Info("Set complete: %d", bits);
  if (!(bits & 1)) {
    loggerM->Info("Setup not finished skipping call\n");
    // The next try is put a good day ahead, so an unfinished setup does not bring a trigger again
    // and again.
    home->ReschedCall(1, 0);
    return CONSUMED;
  }
  // 6 is the automatic daily call. It becomes 1, the setup call, while bit 4 is not set, and so
  // escapes PerformCall's checks for too early and prime time, which apply to 6 alone.
  int32_t subCode = 6;
  if (!(bits & 4)) {
    loggerM->Info("Setup only partially finished do SETUP call");
    subCode = 1;
  }
  SetState(client, 3);
  home->VRPhoneHome(30, subCode, 1);
  return CONSUMED;
}

void PhoneAction::RegisterComplete(McpClient* client) {
  loggerM->Info("PhoneAction %d register complete timeout %d", ActionId(), nCountdownSecondsM);
  McpAction::RegisterComplete(client);
  // The period comes from the delay ReschedCall stored, so that must have run before the action is
  // registered.
  SetAttribute(kMcpAttrPeriod, static_cast<uint32_t>(nCountdownSecondsM), 0);
  SetAttribute(kMcpAttrPolicy, 4, 0);
  SendAllFields(client);
  SetState(client, 2);
  loggerM->Info("Register Complete: Next call should happen at %s", LocalText(Now() + nCountdownSecondsM));
  SendClientStartup(2);
}

// --- the watchdog ---

WatchdogAction::WatchdogAction(uint8_t clientId, const char* name, PhoneHome* client)
    : McpAction(clientId, name), pClientM(client) {
  loggerM = new (Pool()) CommLogger("WatchdogAction", 1);
}

WatchdogAction::~WatchdogAction() = default;

void WatchdogAction::RegisterComplete(McpClient* client) {
  McpAction::RegisterComplete(client);
  nIntervalM = 900;
  nActiveSecondsM = 0;
  // Read once, at registration; a time zone changed later does not reach TryReboot until the
  // daemon registers again.
  nTzOffsetM = pClientM->GetTZ();
  SetAttribute(kMcpAttrPeriod, 900, 0);
  SetAttribute(kMcpAttrPolicy, 5, 0);
  SendAllFields(client);
  SetState(client, 2);
  loggerM->Info("WatchdogAction register complete");
  SendClientStartup(2);
}

int32_t WatchdogAction::Trigger(McpClient* client, int32_t inDeliveringThread) {
  SetState(client, 3);
  // The check runs in the delivering thread on purpose: the event thread is busy for as long as a
  // call lasts, and a stuck call would block its own watchdog.
  if (inDeliveringThread) {
    const char* prefix = "WatchdogAction::Trigger:";
    if (pClientM->GetCallActive()) {
      // Adds one period per trigger instead of reading a clock. The 192nd trigger in a row reaches
      // 172800 seconds, 48 hours, and passes the limit; one trigger without a call starts the
      // count again.
      nActiveSecondsM += 900;
      loggerM->Info("%s callActive for %d interval-secs", prefix, nActiveSecondsM);
      if (nActiveSecondsM > 172799) {
        loggerM->Info("%s Too long! Try to reboot!", prefix);
        TryReboot();
      }
    } else {
      nActiveSecondsM = 0;
      int32_t now = Now(), next = pClientM->GetNextAttempt();
      bool send = false;
      // The next attempt's time should lie ahead, and at most 10 days (864000 seconds) so. Outside
      // that range the timer was missed or the clock has jumped.
      if (now > next) {
        loggerM->Info("%s Already passed call time! (%ld vs %d) sending event now.", prefix, static_cast<long>(now),
                      next);
        send = true;
      } else if (static_cast<int64_t>(next) - now > 864000) {
        loggerM->Info("%s Next call too far away! (%ld vs %d) sending event now.", prefix, static_cast<long>(now),
                      next);
        send = true;
      }
      // The event goes through the daemon's own queue, so the call itself starts in the event
      // thread and not here.
      if (send) pClientM->SendDialupEvent(6, "", 1);
    }
  }
  SetState(client, 2);
  return CONSUMED;
}

void WatchdogAction::TryReboot() {
  int32_t now = Now();
  // UTC hour plus zone, brought back into one day: 10 UTC at -8 gives 2, and 3 UTC at -8 gives -5
  // + 24 = 19. One correction is enough because GetTZ stays within 12 hours either way.
  int32_t hour = (now / 3600) % 24 + nTzOffsetM;
  if (hour < 0) hour += 24;
  if (hour > 23) hour -= 24;
  // Open from 02:00 to 05:59. Outside it nothing is remembered: the active count stays above its
  // limit, so the next trigger, 900 seconds later, tries again.
  if (hour >= 2 && hour <= 5) {
    loggerM->Info("Time to reboot (%d)...", now);
    // Starts writing cached file data to disk; the pause that follows gives it time before the
    // reboot.
    sync();
    sleep(static_cast<unsigned>(ZelWaitCap("COMM_REBOOT_SETTLE_SECONDS", 5)));
    loggerM->Info("vrphonehome says Reboot from watchdog");
    ZelReboot(0);
  }
  loggerM->Info("Watchdog delaying until 2 AM (its %ld now)", static_cast<long>(now));
}

// --- the daemon ---

PhoneHome::PhoneHome(EvtPipeControl* control, const char* name, int32_t connect) : McpClient(control, name) {
  loggerM = new (Pool()) CommLogger("vrphonehome", 1);
  cmdM = new (Pool()) CmdProc(loggerM, 1, 1);
  swSystemNameM = new (Pool()) ZelString("UNKNOWN");
  // Made here only where start-up did not make it before the threads.
  pCommPoolM = std::exchange(pPreparedCommPoolG, nullptr);
  // The pool outlives single calls: it is made once and handed to the globals again for each call.
  if (!pCommPoolM) {
    ZelStatus status = ZelMempool::CreateAtNextAddress("comm", kCommPoolSize, &pCommPoolM);
    ZelRtAssert(status == 0 && pCommPoolM, "PhoneHome comm pool");
  }
  doneM = new (Pool()) ZelSema(0);
  // With connect 0 the object has its pools and loggers but neither tick nor subscriptions, so no
  // events reach it.
  if (!connect) return;
  // The main thread is the event thread: every call runs there to its end,
  // while the switcher's listener delivers the watchdog's triggers.
  SetTickInterval(60000);
  Connect();
  Subscribe(30);
  Subscribe(69);
  Subscribe(76);
  ref<EvtPipeElem> master = control->Master();
  if (master)
    for (int32_t type : {30, 69, 62, 77, 76, 61}) master->Subscribe(type);
}

PhoneHome::~PhoneHome() {
  // The actions go before the rest; the watchdog holds a pointer back to this object. The pool is
  // ended by calling its destructor, as it was not made by new.
  phoneActionM = nullptr;
  watchdogActionM = nullptr;
  if (pCommPoolM) pCommPoolM->~ZelMempool();
}

// Creates what is missing without registering it or setting a delay; actions that exist are kept.
void PhoneHome::MakeActions() {
  if (!phoneActionM) phoneActionM = new (Pool()) PhoneAction(ClientId(), "PhoneAction");
  if (!watchdogActionM) watchdogActionM = new (Pool()) WatchdogAction(ClientId(), "WatchdogAction", this);
}

void PhoneHome::Start(uint8_t clientId) {
  McpClient::Start(clientId);
  loggerM->Info("cleaning /Setup");
  // A status from before the restart cannot still be in progress, so it is turned into a final one
  // below. The string must live to the end of the method because repaired may point into it.
  ref<ZelString> last;
  GetLastCallStatus(&last, Pool());
  // The running system's name goes with the log truncation records.
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbSwSystem> system;
    ZelStatus s = DbSwSystem::FetchByPath("/SwSystem/ACTIVE", &system);
    if (s != 0) return s;
    ref<ZelString> name;
    system->GetName(&name);
    if (name && name->Utf8Length() > 0) {
      loggerM->Info("Fetching /SwSystemACTIVE/Name");
      swSystemNameM = new (Pool()) ZelString(name.get());
    }
    return 0;
  });
  loggerM->Info("Last Call Status Was: '%s' (size %d)", last->Utf8(), last->Utf8Length());
  const char* text = last->Utf8();
  int32_t rotate = 0, info = 0;
  const char* repaired = text;
  if (strcasecmp(text, "Succeeded") == 0) {
    // Replaces a differently cased text by the exact spelling, since SetCallStatus compares with
    // case.
    repaired = "Succeeded";
  } else if (strcasecmp(text, "Pending restart") == 0 || strcasecmp(text, "Awaiting reboot") == 0) {
    // A call that ended waiting for a restart has now had it, so it counts as a success. The guide
    // data flag makes SetCallStatus store the guide data success time as well, and the logs are
    // rotated.
    repaired = "Succeeded";
    fGuideDataCallM = 1;
    ZelServiceLog("vrclient_result", "STATUS=Succeeded CODE=%d", 1);
    rotate = 1;
  } else if (*text && strcasecmp(text, "Failed") != 0) {
    // Another non-empty text, such as "In Progress", means the daemon went down during a call.
    // Empty and "Failed" are kept as they are, without a new result in the service log.
    repaired = "Failed";
    ZelServiceLog("vrclient_result", "STATUS=Failed CODE=%d", 6);
    info = 6;
  }
  ref<ZelString> kept = new (Pool()) ZelString(repaired);
  loggerM->Info("Last Call Status Will Be: %s", kept->Utf8());
  SetCallStatus(kept->Utf8(), 0, info);
  RepairAvalancheStatus();
  loggerM->Info("finished cleaning /Setup");
  if (rotate) LogHousekeeping::RotateLogFiles(loggerM);
  // Leaves before the actions are made and before fInitOkM is set.
  if (!FileExists("/bin/sh")) {
    loggerM->Info("Missing /bin/sh");
    SetCallStatus("Missing /bin/sh", 0, 0);
    return;
  }
  ref<ZelString> output;
  if (cmdM->Run("/sbin/ifconfig", 1, &output, "%s", "eth0")) {
    const char* board = getenv("DEBUG_BOARD");
    // Ethernet needs both an interface that ifconfig does not call unknown and DEBUG_BOARD set to
    // "true". The "phone" variable read further down overrules it.
    if ((!output || !strstr(output->Utf8(), "unknown")) && board && strcmp(board, "true") == 0) {
      loggerM->Info("USING debug ethernet. true");
      fUseEthernetM = 1;
    } else {
      loggerM->Info("NOT Using debug ethernet");
    }
  }
  const char* phone = getenv("phone");
  if (phone && (strcmp(phone, "true") == 0 || strcmp(phone, "TRUE") == 0)) {
    loggerM->Info("overriding from prom with ppp");
    fUseEthernetM = 0;
  }
  LogHousekeeping::TruncateLogs(loggerM, swSystemNameM->Utf8());
  TouchFile(loggerM, "/var/tmp/vrphonehome.lck");
  // Has to exist before the first ReschedCall below, which writes its delay into it.
  phoneActionM = new (Pool()) PhoneAction(clientId, "PhoneAction");
  struct stat st;
  int32_t warped = 1, now = Now();
  // The time stamp file shows whether the clock can be believed. It can when the file's time is
  // not ahead of now and at most 5 days, 432000 seconds, behind.
  if (stat(KeluPath("/var/timestamp").c_str(), &st) != 0) {
    loggerM->Info("Timesync not found - TIMEWARP!");
  } else if (st.st_mtime > now) {
    loggerM->Info("Timesync is in the future - TIMEWARP!");
  } else if (now - st.st_mtime > 5 * 86400) {
    loggerM->Info("Timesync is more than 5 days in the past--TIMEWARP!");
  } else {
    loggerM->Info("Timesync is within the past 5 days... all is well");
    warped = 0;
  }
  if (warped) ZelTime::Warp();
  // The daily rhythm goes on only after a success and with a believable clock. A last call in the
  // future, possible after a clock change, is taken as one hour ago.
  if (strcmp(repaired, "Succeeded") == 0 && !warped) {
    int32_t since = now - GetLastSuccessfulCall();
    ReschedCall(6, since < 0 ? 3600 : since);
  } else {
    // 1 asks for the delay after a time warp, 20 to 29 minutes; 0 for the one after a failure, 30
    // to 59.
    ReschedCall(7, warped ? 1 : 0);
  }
  // Comes after ReschedCall because registration hands the stored delay to the timer.
  RegisterAction(phoneActionM);
  watchdogActionM = new (Pool()) WatchdogAction(clientId, "WatchdogAction", this);
  RegisterAction(watchdogActionM);
  // Set last: from here on ReschedCall insists on the watchdog too, which did not exist at the
  // calls above.
  fInitOkM = 1;
  Send(EvtEvent::Make(61, 0));
}

int32_t PhoneHome::Classify(EvtEvent event) {
  int32_t answer = McpClient::Classify(event);
  // 1 is the base class's answer for events it leaves to this class; other answers pass through
  // unchanged.
  if (answer != 1) return answer;
  // The daemon subscribes to type 30 and also sends its results as that type, 7 for success and 8
  // for failure. Swallowed here, they cannot reach Handle, which would take them for call
  // requests.
  if (event.Type() == 30 && event.SubCode() >= 7 && event.SubCode() <= 11) return CONSUMED;
  return QEVENT;
}

int32_t PhoneHome::Handle(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Handle(event);
  switch (event.Type()) {
    case 30: {
      int32_t subCode = event.SubCode(), automated = subCode == 6;
      // Only the ordinary calls, 0 and 6, depend on the setup bits; other subcodes go straight on
      // to the call.
      if (subCode == 0 || subCode == 6) {
        int32_t bits = GetSetupCompleteBits(0);
        if (!(bits & 2)) {
          loggerM->Info("Setup not finished, skipping call");
          return CONSUMED;
        }
        if (!(bits & 4)) {
          loggerM->Info("Setup only partially finished do SETUP call\n");
          // Clearing automated along with the new subcode makes this count as a user's request, so
          // the call leaves the schedule as it is.
          subCode = 1;
          automated = 0;
        }
      }
      // The two action changes enclose the whole call, since VRPhoneHome returns only when it is
      // over. The second one also passes on a delay the call has newly set.
      SetActionRunning();
      VRPhoneHome(30, subCode, automated);
      SetActionEnabled();
      break;
    }
    case 69: {
      // 28 bytes starting at the event's byte 4; the 29th stays zero and ends the string for
      // setenv.
      char id[29] = {0};
      for (int32_t i = 0; i < 28; ++i) id[i] = static_cast<char>(event.Byte(4 + i));
      setenv("CAM_ID", id, 1);
      break;
    }
    case 76:
      return HandleRecordingStatus(event);
    default:
      break;
  }
  return CONSUMED;
}

void PhoneHome::SendDialupEvent(int32_t subCode, const char* text, int32_t toSelf) {
  // A long text is only logged here and still handed on whole.
  if (strlen(text) >= 18) loggerM->Info("Message too long in PhoneHome::SendDialupEvent: %s", text);
  loggerM->Info("Sending dialup event, subtype %d, msg %s", subCode, text);
  EvtEvent event = CallStatusReporter::DialupEvent(subCode, text);
  if (toSelf) {
    loggerM->Info("Sending message to myself");
    Control()->SendTo(this, event);
  } else {
    Control()->Send(this, event);
  }
}

void PhoneHome::SetActionRunning() {
  if (!phoneActionM) return;
  loggerM->Info("Setting MCP PhoneHome action: RUNNING");
  phoneActionM->SetState(this, 3);
  phoneActionM->SetAttribute(kMcpAttrPolicy, 2, 0);
  phoneActionM->SendAllFields(this);
}

void PhoneHome::SetActionEnabled() {
  if (!phoneActionM) return;
  loggerM->Info("Setting MCP PhoneHome action: ENABLED");
  // ReschedCall changes only the stored delay once the action is registered; this is where the
  // timer learns of it.
  phoneActionM->SetAttribute(kMcpAttrPeriod, static_cast<uint32_t>(phoneActionM->nCountdownSecondsM), 0);
  phoneActionM->SetAttribute(kMcpAttrPolicy, 4, 0);
  phoneActionM->SendAllFields(this);
  phoneActionM->SetState(this, 2);
}

void PhoneHome::CheckCommPool() {
  // Meant for the moments when no call is running: objects still in the pool then were left behind
  // by an earlier call.
  if (pCommPoolM->ReportLeaks(0))
    loggerM->Info("pCommMempool empty");
  else
    loggerM->Error("pCommMempool MemoryLeak");
}

ZelStatus PhoneHome::IgnoreStatus(ZelStatus status, const char* place) {
  // Gives the status back unchanged, so a call can be wrapped without losing its result.
  if (status != 0) loggerM->Info("Ignored Status=%s at %s!", ZelErrorName(status), place);
  return status;
}

void PhoneHome::VRPhoneHome(int32_t type, int32_t subCode, int32_t automated) {
  CheckCommPool();
  if (type != 30) {
    loggerM->Info("phonehome: unknown event type %d", type);
    return;
  }
  // Remembered for SetCallStatus, which dates the last guide data success only for these subcodes.
  fGuideDataCallM = subCode == 0 || subCode == 1 || subCode == 6;
  int32_t forceTollFree = subCode == 2 || subCode == 12 || subCode == 13;
  // Flips on every request, before the lock is tried, so successive tries alternate between the
  // two settings given to MakeDialConfig.
  useBackupTollFree = !useBackupTollFree;
  loggerM->Info("useBackupTollFree is %d", useBackupTollFree);
  loggerM->Info("phonehome: received message. type = %d subtype = %d", type, subCode);
  // The card's own rule: the lock names its owner, a dead owner's is taken over.
  int fd = CamModemLock("/var/tmp/modemlock");
  if (fd < 0) {
    loggerM->Info("Found %s, modem in use by Stelvix", "/var/tmp/modemlock");
    SetCallStatus("Failed", 0, 0);
    SendDialupEvent(8, "CL|50", 0);
    // A user's request is not repeated by itself; an automatic one comes back in 20 to 29 minutes.
    if (automated) ReschedCall(8, 0);
    return;
  }
  nModemLockFdM = fd;
  ref<ZelHwCap> hardware = new (Pool()) ZelHwCap();
  snprintf(aSatTunersM, sizeof aSatTunersM, "NUM_SVX_TUNERS=%d", static_cast<int>(hardware->GetDigitalTunerCount()));
  snprintf(aAnalogTunersM, sizeof aAnalogTunersM, "NUM_NTSC_TUNERS=%d",
           static_cast<int>(hardware->GetAnalogTunerCount()));
  // Copied into the environment: the daemon object may go first.
  for (char* setting : {aSatTunersM, aAnalogTunersM}) {
    // Splits "NUM_SVX_TUNERS=2" in place into name and value for setenv, which copies both, then
    // puts the sign back so the member holds the whole setting again.
    char* equals = strchr(setting, '=');
    *equals = '\0';
    setenv(setting, equals + 1, 1);
    *equals = '=';
  }
  loggerM->Info("creating CommGlobals");
  // The globals live in the call's pool. From here on the way out must clear daemon and reporter,
  // destroy the globals and release the lock, in that order.
  if (CommGlobals::Init(pCommPoolM) != 0) {
    loggerM->Info("**VRPhoneHome: Ack!  Failed to init CommGlobals!");
    CamModemUnlock("/var/tmp/modemlock", nModemLockFdM);
    nModemLockFdM = -1;
    return;
  }
  loggerM->Info("created CommGlobals");
  {
    // The inner scope gives up the local reference, so clearing the reporter in the globals later
    // is not held back by this method.
    ref<CallStatusReporter> reporter = new (Pool()) CallStatusReporter(Control());
    CommGlobals::SetReporter(reporter);
  }
  CommGlobals::SetUseEthernet(fUseEthernetM);
  CommGlobals::SetDynamicNet(0);
  CommGlobals::SetDaemon(this);
  CommGlobals::SetUserRequest(!automated);
  PerformCall(pCommPoolM, subCode, forceTollFree, automated);
  CommGlobals::SetDaemon(nullptr);
  CommGlobals::SetReporter(nullptr);
  loggerM->Info("destroying CommGlobals!");
  CommGlobals::Destroy();
  pCommPoolM->PrintHighWater();
  // Has meaning only after the globals are destroyed, as their own objects would otherwise count
  // as leaks.
  CheckCommPool();
  Pool()->PrintHighWater();
  CamModemUnlock("/var/tmp/modemlock", nModemLockFdM);
  nModemLockFdM = -1;
  // Done for the ordinary calls whatever their outcome, after the modem lock is free; a failure is
  // logged and changes nothing else.
  if (subCode == 0 || subCode == 6)
    if (ZelStatus s = DbRbUtil::CleanUpRb(Pool()))
      loggerM->Error("DbRbUtil::CleanUpRb(mempool) failed, %s.  Unhandled.", ZelErrorName(s));
}

void PhoneHome::PerformCall(ZelMempool* pool, int32_t subCode, int32_t forceTollFree, int32_t automated) {
  loggerM->Info("PerformCall, subtype=%d forceTollFree=%d automated=%d", subCode, forceTollFree, automated);
  // Without a digital tuner the channels come from the postal code's
  // lineups: new lineup data brought by the call updates them afterwards.
  int32_t lineupVersion = 0;
  bool lineupChecked = false;
  {
    ref<ZelHwCap> hardware = new (Pool()) ZelHwCap();
    if (hardware->GetDigitalTunerCount() == 0 && (subCode == 0 || subCode == 6)) {
      // Taken before the call, for comparison after it. The flag tells a version that was not read
      // from one that came out as 0.
      lineupVersion = GetPostalCodeVersion(pool);
      lineupChecked = true;
    }
  }
  ref<ModemDevice> device = new (Pool()) ModemDevice();
  if (subCode == 6) {
    int32_t since = Now() - GetLastSuccessfulCall();
    if (since < 0) {
      loggerM->Info("Last success call in future...not too soon!");
    } else if (since <= 86399) {
      loggerM->Info("vrphonehome rescheduling call, too early");
      ReschedCall(2, since);
      return;
    }
    // Both early returns come before "In Progress" is stored, so a skipped call leaves the last
    // status and attempt time untouched.
    if (IsPrimeTime(GetTZ())) {
      loggerM->Info("vrphonehome skipping call, its Prime Time");
      ReschedCall(3, 0);
      return;
    }
  }
  // Applies to every subcode, unlike the two checks above, and does not touch the schedule.
  if (callActive) {
    loggerM->Info("vrphonehome skipping call, already active");
    return;
  }
  // Sets callActive, which the watchdog counts by. If the daemon dies after this, the stored text
  // is what Start later turns into "Failed".
  SetCallStatus("In Progress", 1, 0);
  unlink(KeluPath("/var/tmp/chatres").c_str());
  // The attempt is dated at the start of the call, and SetCallStatus uses this time as the success
  // time, not the time the call ended.
  SetCallAttempt();
  LogHousekeeping::TruncateLogs(loggerM, swSystemNameM->Utf8());
  loggerM->Info("Calling VRClient");
  CommGlobals::SetBackhaulCall(0);
  char callId[16];
  // The start second serves as the call's id; with sign and terminator it needs at most 12 of the
  // 16 bytes.
  snprintf(callId, sizeof callId, "%d", Now());
  CommGlobals::SaveLastCallId(callId);
  ref<ZelCore> reporterCore = CommGlobals::GetReporter();
  CallStatusReporter* reporter = static_cast<CallStatusReporter*>(reporterCore.get());
  IgnoreStatus(reporter->UpdateSubphase("Select_Phone"), "SP_SELECT_PHONE");
  ref<DialConfig> config;
  // A failure here becomes the call's status and takes the same path below as a failed call,
  // back-off and messages included.
  ZelStatus status = MakeDialConfig(pool, useBackupTollFree, forceTollFree, &config);
  if (status != 0) {
    loggerM->Info("MakeDialConfig failed: %s", ZelErrorName(status));
  } else {
    CommGlobals::SetDialConfig(config);
    status = CallService::Run(pool, subCode);
    // Taken back as soon as the service returns, so the configuration does not outlast the call.
    CommGlobals::SetDialConfig(nullptr);
    loggerM->Info("CallService return status %s", ZelErrorName(status));
    CommGlobals::DumpRqstSummary();
  }
  // Runs also after a failed call, because the data may have arrived before the failure. A sum of
  // 0 beforehand means there was no version to compare with.
  if (lineupChecked && lineupVersion != 0 && GetPostalCodeVersion(pool) != lineupVersion) {
    ref<LineupUpdate> update = new (pool) LineupUpdate(pool);
    loggerM->Info("LineupUpdate::DoUpdates returned %d", update->DoUpdates());
  }
  if (status != 0) {
    ref<ZelProclist> processes = new (Pool()) ZelProclist();
    processes->Refresh();
    // Ends a dial-up connection the failed call may have left open, so the line is free for the
    // next try.
    processes->KillByName("pppd", SIGTERM);
    // Only automatic calls move the schedule, after success as after failure; a user's call leaves
    // the next automatic attempt where it was.
    if (automated) ReschedCall(5, 0);
  } else if (automated) {
    ReschedCall(0, 0);
  }
  if (!CommGlobals::FUseEthernet() && !CommGlobals::FDynamicNet()) Modem::LogStatistics(pool);
  // The uploaded logs are with the service: start them afresh.
  if (CommGlobals::FBackhaulDone()) LogHousekeeping::RotateLogFiles(loggerM);
  SetCallInProgress(Pool(), 0);
  if (status == 0) {
    loggerM->Info("VRClient success");
    IgnoreStatus(reporter->UpdateSubphaseStatus(kCallSucceeded), "S_SUCCEEDED");
    ZelServiceLog("vrclient_result", "STATUS=Succeeded CODE=%d", 1);
    SendDialupEvent(7, "Succeeded", 0);
    SetCallStatus("Succeeded", 0, 0);
  } else {
    IgnoreStatus(reporter->UpdateSubphaseStatus(kCallFailed), "S_FAILED");
    ref<ZelString> text;
    // Must be read before anything else asks for it, since GetFailure clears the reporter's
    // record. The event carries this text, while the stored status is plain "Failed".
    int32_t code = GetFailure(&text);
    loggerM->Info("VRClient failed: %.32s", text->Utf8());
    ZelServiceLog("vrclient_result", "STATUS=Failed CODE=%d", code);
    SendDialupEvent(8, text->Utf8(), 0);
    SetCallStatus("Failed", 0, 0);
  }
  reporter->SendDataChanged(20);
}

// Adds up the server versions as a cheap sign of change: 3 and 5 give 8, and after an update to 3
// and 6 the sum is 9. The caller looks only at whether the sums differ.
int32_t PhoneHome::GetPostalCodeVersion(ZelMempool* pool) {
  int32_t sum = 0;
  for (NmScanNoTrans scan(pool, "/PostalCode", nullptr, nullptr); scan.FValid(); scan.Next()) {
    std::string name = scan.GetName();
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbPostalCode> code;
      ZelStatus r = DbPostalCode::FetchByPath(("/PostalCode/" + name).c_str(), &code);
      if (r != kZelOk) return r;
      // A postal code without a version adds nothing, and one that cannot be read is logged and
      // left out, so the sum is always returned.
      if (code->HasServerVersion()) {
        sum += code->GetServerVersion();
        loggerM->Info("GetPostalCodeVersion - /PostalCode/%s ServerVersion=%d", name.c_str(), code->GetServerVersion());
      } else {
        loggerM->Info("no /PostalCode/%s Vers", name.c_str());
      }
      return kZelOk;
    });
    if (s != kZelOk) loggerM->Info("getPostalCode ignoring error=%s", ZelErrorName(s));
  }
  loggerM->Info("debug: sumServerVersion=%d", sum);
  return sum;
}

int32_t PhoneHome::GetFailure(ref<ZelString>* text) {
  ref<ZelCore> core = CommGlobals::GetReporter();
  CallStatusReporter* reporter = static_cast<CallStatusReporter*>(core.get());
  int32_t code = reporter->GetFailureCode();
  reporter->GetLastFailureMessage(text);
  // Callers use the text without a check, so it is never left null.
  if (!*text) *text = new (Pool()) ZelString("Failed");
  reporter->ClearFailure();
  return code;
}

void PhoneHome::SetCallStatus(const char* text, int32_t state, int32_t info) {
  loggerM->Info("setCallStatus called with: %s state %d", text, state);
  int32_t attempt = 0, now = Now();
  // The attempt's time is what gets stored as the success time. Without one, now stands in, but
  // only for this method; it is not stored as an attempt.
  if (GetLastCallAttempt(&attempt)) {
    loggerM->Info("LastCallAttempt at %d", attempt);
  } else {
    loggerM->Info("No lastCallAttempt: Using NOW");
    attempt = now;
  }
  // An attempt ahead of the clock comes from a clock set back. Unlike the missing one it is
  // corrected in the database too, else later successes would be dated in the future.
  if (attempt > now) {
    loggerM->Info("last attempt in future; set it to now: %d", now);
    SetLastCallAttempt(Pool(), now);
    attempt = now;
  }
  if (strcmp(text, "Succeeded") == 0) {
    loggerM->Info("status is '%s' == '%s'", text, "Succeeded");
    loggerM->Info("setting last success time to %d", attempt);
    SetLastSuccessCall(Pool(), attempt);
  }
  loggerM->Info("setting call status to: %s", text);
  SetLastCallStatus(Pool(), nullptr, text);
  loggerM->Info("setting call in progress to %d (second successCount)", state);
  SetCallInProgress(Pool(), state);
  // Only calls that bring guide data move this second date, the one GetLastSuccessfulCall prefers.
  // fGuideDataCallM must therefore be set before the status.
  if (strcmp(text, "Succeeded") == 0 && fGuideDataCallM) {
    loggerM->Info("setting LastSuccessPgdCall to %d ", attempt);
    SetLastSuccessPgdCall(Pool(), attempt);
  }
  // 0 means no information and leaves an earlier stored value in place.
  if (info != 0) {
    ref<ZelString> infoText;
    ZelString::Format(&infoText, Pool(), "%d", info);
    loggerM->Info("setting CallStatusInfo to: %s", infoText->Utf8());
    SetCallStatusInfo(Pool(), infoText);
  }
  loggerM->Info("Setting callActive to %d", state);
  // Non-zero only for "In Progress"; the final status of a call is thus also what lets the next
  // call start and the watchdog's count end.
  callActive = state;
}

// --- scheduling ---

void PhoneHome::ReschedCall(int32_t reason, int32_t secSinceLast) {
  // The delay is written into the phone action, so that must exist. The watchdog is required only
  // once Start is through, since Start itself reschedules before making it.
  ZelRtAssert(phoneActionM != nullptr && (!fInitOkM || watchdogActionM != nullptr), "ReschedCall");
  loggerM->Info("ReschedCall: reason = %d, secSinceLast = %d, numFails = %d", reason, secSinceLast, numFails);
  // In minutes, as are all delays below; the hour stays for an unknown reason.
  int32_t delay = 60;
  switch (reason) {
    case 0:
      loggerM->Info("ReschedCall: reschedule after success");
      delay = DailyCallDelay(0);
      numFails = 0;
      break;
    case 1:
      loggerM->Info("ReschedCall: Setup not finished; resched for tomorrow");
      delay = DailyCallDelay(0);
      break;
    case 2:
      loggerM->Info("ReschedCall: Last call only %d secs. ago", secSinceLast);
      delay = DailyCallDelay(secSinceLast / 60);
      break;
    case 3:
      loggerM->Info("ReschedCall: reschedule during prime time");
      // ShiftHour(23) is 5, so the delay is 300 minutes: a call refused at 18:00 comes back at
      // 23:00, just after the evening hours.
      delay = ShiftHour(23) * 60;
      break;
    case 5:
      ++numFails;
      if (numFails <= 0) numFails = 1;
      loggerM->Info("picked backoff time using numFails = %d", numFails);
      // The first failure waits 0 to 719 minutes, the second 720 to 1079, later ones 480 to 959.
      // The random share keeps boxes that failed together from all calling back together. A
      // success sets the count back through reason 0.
      delay = numFails == 1 ? RandomBelow(720) : numFails == 2 ? 720 + RandomBelow(360) : 480 + RandomBelow(480);
      break;
    case 6:
      if (secSinceLast < 0) secSinceLast = 1;
      loggerM->Info("Last call was %d secs. ago", secSinceLast);
      if (secSinceLast > 86400) {
        loggerM->Info("Adjusting secSinceLast within 24 hrs");
        // Keeps the place within the day instead of making an old call overdue: 90000 seconds
        // become 3600, so the delay is 1500 to 1619 minutes and not the minimum. Exactly 86400 is
        // left as it is and gives 120 to 239.
        secSinceLast %= 86400;
      }
      delay = DailyCallDelay(secSinceLast / 60);
      break;
    case 7:
      // Here the second argument is no time but a choice: 0 after a failure, 1 after a time warp.
      // Another value is logged and treated like 1.
      if (secSinceLast == 0) {
        loggerM->Info("Schedule call after failure");
        delay = 30 + RandomBelow(30);
      } else {
        loggerM->Info(secSinceLast == 1 ? "Schedule call after timewarp" : "Bad value passed w/BOOT_FAIL: call soon!");
        delay = 20 + RandomBelow(10);
      }
      break;
    case 8:
      loggerM->Info("ReschedCall: Modem is in use");
      delay = 20 + RandomBelow(10);
      break;
    default:
      loggerM->Info("Unknown reason for resched!!!! (%d)", reason);
      break;
  }
  // Seconds for the timer. It takes effect when the action is registered or SetActionEnabled next
  // sends the period.
  phoneActionM->nCountdownSecondsM = delay * 60;
  int32_t at = Now() + delay * 60;
  SetNextAttempt(at);
  if (reason == 6 || reason == 7)
    loggerM->Info("ReschedCall(%d, %d) in %d min", reason, secSinceLast, delay);
  else
    loggerM->Info("ReschedCall(%d, %d) in %d min at %s", reason, secSinceLast, delay, LocalText(at));
}

void PhoneHome::SetNextAttempt(int32_t seconds) {
  loggerM->Info("setting next attempt at %d (%s)", seconds, LocalText(seconds));
  // Kept in the object for the watchdog, which compares it with the clock, and in the database for
  // others to read.
  nNextAttemptM = seconds;
  SetNextCallAttempt(Pool(), seconds);
}

int32_t PhoneHome::GetTZ() {
  static const int32_t kOffsets[] = {-5, -6, -7, -8, -9, -10, 0, 1, 2, 3, 4, 5, 6,
                                     7,  8,  9,  10, 11, 12,  -1, -2, -3, -4, -11, -12};
  loggerM->Info("called getTZ");
  int32_t code = GetTimeZoneOld();
  // Codes start at 1, the table at 0: code 1 gives -5 and code 4 gives -8. A code outside 1 to 25
  // gives -8 too. The offsets are whole hours without daylight saving.
  if (code >= 1 && code <= 25) return kOffsets[code - 1];
  loggerM->Info("unknown timezone: %lx", static_cast<unsigned long>(static_cast<uint32_t>(code)));
  return -8;
}

int32_t PhoneHome::GetLastSuccessfulCall() {
  loggerM->Info("getting LastSuccessfulCall");
  int32_t seconds = 0;
  // The date of the last guide data call goes first, and a stored 0 counts as none. If neither
  // date is there, now is returned, so callers find that about 0 seconds have passed.
  if (GetLastSuccessPgdCall(&seconds) && seconds != 0) return seconds;
  if (GetLastSuccessCall(&seconds)) {
    loggerM->Info("Last successful call at %d", seconds);
    return seconds;
  }
  loggerM->Info("No last successful call, using NOW");
  return Now();
}

void PhoneHome::SetCallAttempt() {
  loggerM->Info("setting call attempt");
  SetLastCallAttempt(Pool(), Now());
}

int32_t PhoneHome::IsPrimeTime(int32_t offset) {
  int32_t hour = (Now() / 3600) % 24;
  // Without the time stamp file the hour means nothing, and a call is not held back on its
  // account.
  if (!FileExists("/var/timestamp")) {
    loggerM->Info("Time sense is blurry...assume it isn't prime time");
    return 0;
  }
  int32_t local = hour + offset;
  loggerM->Info("IsPrimeTime: tz_off = %d, now = %d, adj_hour = %d", offset, hour, local);
  while (local < 0) local += 24;
  while (local > 24) local -= 24;
  // Midnight is counted as hour 24.
  if (local == 0) local = 24;
  // Hours 18 to 22, thus 18:00 to 22:59. At 2 UTC with offset -8 the sum is -6, plus 24 = 18,
  // which is prime time.
  return local >= 18 && local <= 22;
}

ZelStatus PhoneHomeMakeCommPool(ZelMempool*) {
  // A second call keeps the pool already made. The constructor makes its own when this has not
  // run.
  if (pPreparedCommPoolG) return kZelOk;
  ZelStatus status = ZelMempool::CreateAtNextAddress("comm", kCommPoolSize, &pPreparedCommPoolG);
  ZelRtAssert(status == 0 && pPreparedCommPoolG, "PhoneHome comm pool");
  return kZelOk;
}

void PhoneHomeDropCommPool() {
  // Ends a pool no daemon took. Once the constructor has taken it the pointer is null and this
  // does nothing, so the pool is not ended twice.
  if (pPreparedCommPoolG) pPreparedCommPoolG->~ZelMempool();
  pPreparedCommPoolG = nullptr;
}

int PhoneHomeRun() {
  // Seeds the generator behind every random delay; without it each start would draw the same
  // delays.
  srandom(static_cast<unsigned>(Now()));
  char name[32];
  snprintf(name, sizeof name, "vrph-%05d", static_cast<int>(getpid()));
  ZelMempool* pool = ZelThread::CurrentPool();
  // The thread's database and the cache manager are set up before the daemon is made, as Start and
  // the calls read and write the database.
  DbInitThreadDatabase(pool);
  ref<DbCacheManager> manager;
  DbCacheManager::Create(pool, 2, 0, 0, &manager);
  ref<PhoneHome> home = new (pool) PhoneHome(EvtGetPipeGraph().get(), name, 1);
  home->SendRegisterClient();
  home->GetLogger()->Info("VRphonehome active");
  const ZelTime halfSecond(500000000);
  while (!home->IsDone() && !home->ExitFlag()) {
    // The half-second limit brings the loop round even without events, so the exit flag and the
    // pending registration are looked at regularly.
    if (home->PollEvent(&halfSecond) == DONE) break;
    // Master control may come up after the daemon.
    home->RegisterAgainIfUnanswered(ZelReadTimeBase());
  }
  home->Disconnect();
  // This reference keeps the logger alive for the last line, after the daemon is gone.
  ref<CommLogger> logger = home->loggerM;
  // The daemon is released before the cache manager, so its destructor still finds the database
  // layer in place.
  home = nullptr;
  manager = nullptr;
  DbCacheManager::Destroy();
  logger->Info("VRphonehome has finished.");
  return 0;
}

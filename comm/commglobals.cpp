/*
 * Holds the state that a call request's parts share in one registered object, which static
 * functions reach through a process-wide pointer. Init registers the object before filling it: the
 * logger comes first because trace lines go through it, then the queues and strings, and the
 * dial-up resources last because they can fail. Destroy empties the object in a fixed order and
 * clears the pointer. Get, Destroy and Dlog::Write cope with an empty pointer; the plain getters
 * and setters use it unchecked, so they belong between Init and Destroy. None of them takes a
 * lock.
 */
#include "comm/commglobals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/dialconfig.h"
#include "comm/softwareloader.h"
#include "graphics/resourcemanager.h"
#include "mfs/fsfile.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zelwrite.h"

namespace {

// At most one set of globals per process; single words are written whole.
CommGlobals* gRegisteredGlobals = nullptr;

// Indexed by owner id minus 32, so the order must follow CommOwner: kOwnerCommModem is 35 and
// takes entry 3, "commModem". The last two entries only fill the range up to 39.
const char* const kLocalOwnerNames[8] = {"commMisc",     "commGlobals", "commLogger", "commModem",
                                         "commCall",     "commXferRqst", "commLocal6", "commLocal7"};

// Registers this process's resources with the dial-up group unless it has
// them already. A box whose resources lack the group goes on with empty
// texts, logged once; other failures are the start's.
ZelStatus StartDialResources(ZelMempool* pool, int32_t* registered) {
  *registered = 0;
  // Resources that are already there belong to someone else. *registered stays 0, so Destroy will
  // leave them in place.
  if (GetResourceManagerState()) return kZelOk;
  if (!ZelThread::CurrentGroup()) {
    ZelLog(0, prierr, "comm", "No resources in this process: the dial-up texts are empty");
    return kZelOk;
  }
  const RmId first = kRmBakPhone;
  ZelStatus err = CreateResourceManagerStateLight(pool, &first, 1);
  // A missing group is the one failure turned into success, because a call can go on with empty
  // texts. *registered stays 0 here too, since nothing was created that Destroy would have to
  // remove.
  if (err == errDbNotFound || err == errFsFileNotFound) {
    ZelLog(0, prierr, "comm", "Resource group 0x%x not found (%s): the dial-up texts are empty",
           static_cast<unsigned>(RmGroupOf(first)), ZelErrorName(err));
    return kZelOk;
  }
  // Set only after success. On any other error Init calls Destroy, which must not tear down a
  // state that was never built.
  if (err == kZelOk) *registered = 1;
  return err;
}

}  // namespace

// The prefix is kept as a pointer and not copied, so it must outlive the object; the calls here
// pass literals.
CommGlobals::Dlog::Dlog(const char* prefix) : Formatter(4096), pPrefixM(prefix) {}

CommGlobals::Dlog::~Dlog() = default;

// Returns 0 and drops the text while no globals or no logger exist, which covers the start of Init
// and the time after Destroy. The precision in "%.*s" bounds the read to length bytes, so text
// needs no terminating NUL.
int32_t CommGlobals::Dlog::Write(const char* text, int32_t length) {
  CommGlobals* globals = gRegisteredGlobals;
  if (!globals || !globals->loggerM) return 0;
  globals->loggerM->Info("%s %.*s", pPrefixM, length, text);
  return length;
}

CommGlobals::CommGlobals(ZelMempool* pool) : ZelCore(kOwnerCommGlobals), directoriesM(pool, kOwnerCommGlobals) {}

CommGlobals::~CommGlobals() = default;

CommGlobals* CommGlobals::Registered() { return gRegisteredGlobals; }

ZelStatus CommGlobals::Init(ZelMempool* pool) {
  pool->SetLocalOwnerNames(kLocalOwnerNames, 8);
  CommGlobals* globals = new (pool) CommGlobals(pool);
  ZelCore::Ref(globals);  // the registration's reference
  // Registered before the members are made, because Dlog finds the logger through this pointer and
  // Destroy finds the object through it when the resource start fails.
  gRegisteredGlobals = globals;
  globals->loggerM = new (pool) CommLogger("comm", 1);
  globals->evalQM = new (pool) XferRqstQ("eval");
  globals->getQM = new (pool) XferRqstQ("get");
  globals->postQM = new (pool) XferRqstQ("post");
  globals->postProcQM = new (pool) XferRqstQ("post-proc");
  globals->masterQM = new (pool) XferRqstQ("master");
  globals->masterQM->SetTrace(0);
  globals->serialNumberM = new (pool) ZelString(getenv("SerialNumber"));
  globals->callIdM = new (pool) ZelString("CallidNotSet");
  globals->loadOrderM = new (pool) ZelString("");
  const char* standard = getenv("TV_STD");
  // Only the exact text "PAL" sets the flag; an unset variable or "pal" leaves it 0.
  globals->fPalM = standard && strcmp(standard, "PAL") == 0;
  if (ZelStatus err = StartDialResources(pool, &globals->fOwnResourcesM)) {
    Dlog("commglobals").Printf("Failed to initialize resourcemgr");
    // Left registered, the globals would block every later call request.
    Destroy();
    return err;
  }
  Dlog("commglobals").Printf("resource mgr initialized");
  static const char* const kResources[] = {"BakPhone",     "DefHost",    "DefPhone", "DefPort",
                                           "DefPppPasswd", "DefPppUser", "EmgHost",  "EmgPhone",
                                           "EmgPort",      "EmgPppPasswd", "EmgPppUser"};
  std::string line = "testResource:";
  for (const char* name : kResources) {
    // The passwords exist as a setting or a text; only a mask is written.
    bool secret = CommFDialSecret(name);
    // A password may come from the environment alone, so either source counts as existing. For the
    // other names only the resource counts.
    bool exists = RmHasString(CommDialResourceId(name)) || (secret && getenv(name));
    if (!exists) {
      line += std::string(" (") + name + "does not exist)";
      continue;
    }
    // Stays null for a password. The conditional below picks the mask first and so never
    // dereferences it; a new use of value needs the same guard.
    ref<ZelString> value;
    if (!secret) CommDialResource(&value, pool, name);
    line += std::string(" (") + name + "=" + (secret ? "********" : value->Utf8()) + ")";
  }
  // The collected line is passed as an argument, not as the format, because a resource text may
  // contain a percent sign.
  Dlog("commglobals").Printf("%s", line.c_str());
  Dlog("commglobals").Printf("create all done");
  return 0;
}

void CommGlobals::Destroy() {
  CommGlobals* globals = gRegisteredGlobals;
  if (!globals) return;
  // Traced while the logger is still held; after loggerM is cleared below, Dlog would drop the
  // line.
  Dlog("commglobals").Printf("commGlobals::destroy 1");
  // Only a state that Init created is removed. One that was there before the call outlives it.
  if (globals->fOwnResourcesM) DestroyResourceManagerState();
  globals->fOwnResourcesM = 0;
  // Requests hold loggers and strings; the queues go first so that the
  // master queue's last references fall while the logger still exists.
  globals->masterQM = nullptr;
  globals->postProcQM = nullptr;
  globals->postQM = nullptr;
  globals->getQM = nullptr;
  globals->evalQM = nullptr;
  globals->loadOrderM = nullptr;
  globals->callIdM = nullptr;
  globals->serialNumberM = nullptr;
  globals->clientM = nullptr;
  globals->reporterM = nullptr;
  globals->dialConfigM = nullptr;
  globals->loggerM = nullptr;
  globals->swDescM = nullptr;
  globals->directoriesM.Remove(0, globals->directoriesM.Count());
  // Cleared before the reference is dropped, so that Get cannot hand out an object whose last
  // reference is going. Someone still holding a reference from Get keeps the object alive, but
  // with its queues, strings and logger already null.
  gRegisteredGlobals = nullptr;
  ZelCore::Unref(globals);
}

ZelCoreArray* CommGlobals::GetDirectoryList() { return &Registered()->directoriesM; }

// The first match wins, by position in the directory list and then by each directory's loadOrder.
// A key without a section is skipped, and the same file name on a section of another type does not
// count. Both outputs are set on failure as well, so callers need not prepare them.
ZelStatus CommGlobals::FindDirectoryFile(const char* name, ref<AvalancheDirectory>* directory, int32_t* fileId) {
  ZelCoreArray& list = Registered()->directoriesM;
  for (int32_t i = 0; i < list.Count(); ++i) {
    ref<ZelCore> core = list.Get(i);
    auto* dir = static_cast<AvalancheDirectory*>(core.get());
    for (int32_t key : dir->loadOrder) {
      AvalancheDirectorySection* section = dir->Section(key);
      if (section && section->type == 4 && section->filename == name) {
        *directory = dir;
        *fileId = key;
        return 0;
      }
    }
  }
  *directory = nullptr;
  *fileId = -1;
  return 0xffff;
}

ref<CommGlobals> CommGlobals::Get() { return ref<CommGlobals>(gRegisteredGlobals); }

ref<CommLogger> CommGlobals::GetLogger() { return Registered()->loggerM; }
ref<ZelCore> CommGlobals::GetDialConfig() { return Registered()->dialConfigM; }
// The setters for the config, reporter, description and daemon store a counted reference, which
// replaces the one held before. Destroy drops whatever is still set.
void CommGlobals::SetDialConfig(ZelCore* config) { Registered()->dialConfigM = config; }
ref<ZelCore> CommGlobals::GetReporter() { return Registered()->reporterM; }
void CommGlobals::SetReporter(ZelCore* reporter) { Registered()->reporterM = reporter; }
ref<ZelCore> CommGlobals::GetSwDesc() { return Registered()->swDescM; }
void CommGlobals::SetSwDesc(ZelCore* desc) { Registered()->swDescM = desc; }
ref<ZelCore> CommGlobals::GetDaemon() { return Registered()->clientM; }
void CommGlobals::SetDaemon(ZelCore* daemon) { Registered()->clientM = daemon; }
const char* CommGlobals::GetSerialNumber() { return ZelString::Utf8(Registered()->serialNumberM); }
const char* CommGlobals::GetCallId() { return ZelString::Utf8(Registered()->callIdM); }
const char* CommGlobals::GetLoadOrder() { return ZelString::Utf8(Registered()->loadOrderM); }
// The old string loses the globals' reference here, so a pointer taken earlier from GetLoadOrder
// must not be used after this call.
void CommGlobals::SetLoadOrder(const char* order) {
  CommGlobals* g = Registered();
  g->loadOrderM = new (g->Pool()) ZelString(order);
}
ref<XferRqstQ> CommGlobals::GetEvalQ() { return Registered()->evalQM; }
ref<XferRqstQ> CommGlobals::GetGetQ() { return Registered()->getQM; }
ref<XferRqstQ> CommGlobals::GetPostQ() { return Registered()->postQM; }
ref<XferRqstQ> CommGlobals::GetPostProcQ() { return Registered()->postProcQM; }
ref<XferRqstQ> CommGlobals::GetMasterQ() { return Registered()->masterQM; }
int32_t CommGlobals::GetPppdPid() { return Registered()->nPppdPidM; }
void CommGlobals::SetPppdPid(int32_t pid) { Registered()->nPppdPidM = pid; }
int32_t CommGlobals::GetNetState() {
  // The field is volatile, so it is read once: the value traced is then the value returned, even
  // if another thread changes it in between.
  int32_t state = Registered()->nNetStateM;
  Dlog("commglobals").Printf("Checking net state: %d", state);
  return state;
}
void CommGlobals::SetNetState(int32_t state) { Registered()->nNetStateM = state; }
int32_t CommGlobals::FUseEthernet() { return Registered()->fUseEthernetM; }
void CommGlobals::SetUseEthernet(int32_t flag) { Registered()->fUseEthernetM = flag; }
int32_t CommGlobals::FDynamicNet() { return Registered()->fDynamicNetM; }
void CommGlobals::SetDynamicNet(int32_t flag) { Registered()->fDynamicNetM = flag; }
int32_t CommGlobals::GetXferTimeout() { return Registered()->nXferTimeoutM; }
void CommGlobals::SetXferTimeout(int32_t seconds) { Registered()->nXferTimeoutM = seconds; }
int32_t CommGlobals::FBackhaulCall() { return Registered()->fBackhaulCallM; }
void CommGlobals::SetBackhaulCall(int32_t flag) { Registered()->fBackhaulCallM = flag; }
int32_t CommGlobals::FLogsDiverted() { return Registered()->fLogsDivertedM; }
void CommGlobals::SetLogsDiverted(int32_t flag) { Registered()->fLogsDivertedM = flag; }
int32_t CommGlobals::FUserRequest() { return Registered()->fUserRequestM; }
void CommGlobals::SetUserRequest(int32_t flag) { Registered()->fUserRequestM = flag; }
int32_t CommGlobals::FPal() { return Registered()->fPalM; }
int32_t CommGlobals::FCommerceLogQueued() { return Registered()->fCommerceLogQueuedM; }
void CommGlobals::SetCommerceLogQueued(int32_t flag) { Registered()->fCommerceLogQueuedM = flag; }

void CommGlobals::SaveLastCallId(const char* callId) {
  CommGlobals* g = Registered();
  // The id is kept in memory first, so GetCallId reports it even when the file below cannot be
  // written. This also replaces the string behind earlier GetCallId pointers.
  g->callIdM = new (g->Pool()) ZelString(callId);
  std::string path = KeluPath("/var/persist/lastCallId");
  KeluMakeDirs(path.substr(0, path.rfind('/')));
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, so the
  // truncation cannot hit the link's target. Mode 0600 gives a newly created file to its owner
  // alone.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[512];
  int n = snprintf(line, sizeof line, "%s\n", callId ? callId : "");
  // snprintf returns the length it wanted, not the length it stored. A 600-character id gives 601,
  // which would make the write read past the buffer; the clamp limits it to the 511 characters
  // stored.
  if (n > static_cast<int>(sizeof line) - 1) n = static_cast<int>(sizeof line) - 1;
  ZelWriteAll(fd, line, static_cast<size_t>(n));
  ::close(fd);
}

int32_t CommGlobals::FBackhaulDone() {
  CommGlobals* globals = Registered();
  BackhaulFilter pending;
  globals->masterQM->RemoveFirstMatch(&pending);
  // A request found by the filter means an upload is still outstanding, so evalOk is the negation.
  // With the backhaul flag at 1 and a request found, evalOk is 0 and the result is 0, logged as F.
  int32_t evalOk = !pending.FFound();
  globals->loggerM->Info("fBackhaulCallM = %d, evalOK = %d", globals->fBackhaulCallM, evalOk);
  int32_t done = globals->fBackhaulCallM && evalOk;
  globals->loggerM->Info("FBackhaulDone=%c", done ? 'T' : 'F');
  return done;
}

void CommGlobals::DumpRqstSummary() {
  // A borrowed pointer, also kept by the filter below; the globals' own reference keeps the logger
  // alive, so Destroy must not run during the dump.
  CommLogger* logger = Registered()->loggerM;
  logger->Info("Rqst Summary Start");
  // The examining filter takes nothing out: it only prints each request.
  class Examine : public PostProcFilter {
   public:
    explicit Examine(CommLogger* l) : loggerM(l) {}
    // Returning 0 reports no match, which keeps the walk going to the end of the queue; a nonzero
    // result would end it at that request.
    int32_t Match(XferRqst* request) override {
      ref<ZelString> dump, status;
      request->Dump(&dump);
      request->DumpStatus(&status);
      loggerM->Info("%s", dump->Utf8());
      loggerM->Info("%s", status->Utf8());
      return 0;
    }
    CommLogger* loggerM;
  } examine(logger);
  Registered()->masterQM->RemoveFirstMatch(&examine);
  logger->Info("Rqst Summary End");
}

// The box's side of the suggestions engine: its services over this box's
// database and its start and stop beside the scheduler.
#include "pvr/scheduler/prioritizerstart.h"

#include <cstdlib>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kIdent = "prioritizer";
constexpr const char* kPendingDirectory = "/Recording/Pending";
constexpr uint32_t kRmThumbsLogInterval = 0x180035;
constexpr int32_t kCancelSuggestionDropped = 7;
constexpr ZelStatus kNameNotFound = 0x70001;
constexpr ZelStatus kObjectGone = 0x30001;

ZelStatus FetchState(ZelMempool* pool, DbObjId recording, int32_t* state) {
  *state = 0;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecording> r;
    if (ZelStatus s = DbRecording::Fetch(recording, &r)) return s;
    // A reference only the cache knows is a recording that is gone.
    if (!r || r->FIsNew()) return kObjectGone;
    *state = r->GetState();
    return kZelOk;
  });
}

ZelStatus ShowingFacts(ZelMempool* pool, const GuideShowing& showing, DbObjId* program, bool* dontIndex) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbShowing> s;
    if (ZelStatus st = DbShowing::Fetch(showing.showing, &s)) return st;
    *program = s->GetProgram();
    *dontIndex = s->GetDontIndex() != 0;
    return kZelOk;
  });
}

// The programs of the non-suggestion recordings under "/Recording/Pending";
// an entry that cannot be read is logged and passed over.
std::vector<uint32_t> ExplicitPrograms(ZelMempool* pool) {
  std::vector<uint32_t> ids;
  NmScanNoTrans scan(pool, kPendingDirectory, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    const DbObjId id = {scan.GetFsId(), -1};
    int32_t selection = 0;
    DbObjId program = DbNullObjId;
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbRecording> r;
      ref<DbShowing> showing;
      if (ZelStatus s = DbRecording::Fetch(id, &r)) return s;
      if (ZelStatus s = r->GetShowingObject(&showing)) return s;
      if (!showing) return kObjectGone;
      selection = r->GetSelectionType();
      program = showing->GetProgram();
      return kZelOk;
    });
    if (status) {
      ZelLog(0, priinfo, kIdent, "ReadInExplicitRecordings got %s", ZelErrorName(status));
      continue;
    }
    if (selection != 6 && selection != 7 && program.idFile) ids.push_back(program.idFile);
  }
  if (scan.Error() && scan.Error() != kNameNotFound)
    ZelLog(0, priinfo, kIdent, "ReadInExplicitRecordings got %s", ZelErrorName(scan.Error()));
  return ids;
}

bool LineupGeneration(ZelMempool* pool, int32_t* generation) {
  ref<DbChannelList> list;
  if (DbRetryJob(pool, [&]() -> ZelStatus { return DbGetChannelList(&list); }) || !list) return false;
  *generation = list->GetChangeCount();
  return true;
}

}  // namespace

PrioritizerServices MakeBoxPrioritizerServices(ZelMempool* pool) {
  PrioritizerServices s;
  s.now = [] {
    ZelTime t;
    t.SetNow();
    return t.Value();
  };
  s.fSetupComplete = [] { return FSetupNotComplete(1) == 0; };
  s.lineupGeneration = [pool](int32_t* generation) { return LineupGeneration(pool, generation); };
  s.fChannelListReadable = [pool] {
    int32_t generation = 0;
    return LineupGeneration(pool, &generation);
  };
  s.showingFacts = [pool](const GuideShowing& showing, DbObjId* program, bool* dontIndex) {
    return ShowingFacts(pool, showing, program, dontIndex);
  };
  s.explicitPrograms = [pool] { return ExplicitPrograms(pool); };
  s.pending.fetchState = [pool](DbObjId recording, int32_t* state) { return FetchState(pool, recording, state); };
  s.pending.deleteRecording = [pool](DbObjId recording) {
    TvDbUtil::DeleteRecording(pool, recording, kCancelSuggestionDropped, nullptr, nullptr);
  };
  s.pending.log = [](ZelStatus status, int line) {
    ZelLog(0, priinfo, kIdent, "%s at line %d", ZelErrorName(status), line);
  };
  return s;
}

int32_t ThumbsLogInterval() {
  ref<ZelString> text = RmGetString(kRmThumbsLogInterval);
  if (!text || !text->Utf8()) return 0;
  char* end = nullptr;
  long days = strtol(text->Utf8(), &end, 10);
  // A text that is not a number, or one out of range, means no log.
  if (end == text->Utf8() || days < 0 || days > 0x7fffffff) return 0;
  return static_cast<int32_t>(days);
}

int32_t ThumbsLogKey() {
  int32_t key = 0;
  GetThumbsLogMagicNumber(&key);
  return key;
}

// The registry's engine entry: defined here, the lowest library that knows
// both the registry and the engine.
void PVRGlobals::SetPrioritizer(Prioritizer* value) { SetEntry(&PVRGlobals::pPrioritizerM, value); }

void PVRGlobals::GetPrioritizer(ref<Prioritizer>* out) {
  ref<ZelCore> core;
  GetEntry(&PVRGlobals::pPrioritizerM, &core);
  out->Adopt(static_cast<Prioritizer*>(core.Detach()));
}

void StartPrioritizer(ZelMempool* pool, EvtPipeControl* control, int32_t interval, int32_t key) {
  if (GetPrioritizer()) return;
  ref<Prioritizer> prioritizer = new (pool) Prioritizer(control, interval, key, MakeBoxPrioritizerServices(pool));
  PVRGlobals::SetPrioritizer(prioritizer.get());
  // Without its thread the engine never runs; the box goes on without it.
  if (prioritizer->StartThread()) return;
  if (control) prioritizer->SendRegisterClient();
}

void StopPrioritizer() {
  ref<Prioritizer> prioritizer = GetPrioritizer();
  if (!prioritizer) return;
  if (prioritizer->Control()) prioritizer->Disconnect();
  prioritizer->StopSecondaryThread();
  PVRGlobals::SetPrioritizer(nullptr);
}

ref<Prioritizer> GetPrioritizer() {
  ref<Prioritizer> out;
  PVRGlobals::GetPrioritizer(&out);
  return out;
}

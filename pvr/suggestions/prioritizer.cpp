#include "pvr/suggestions/prioritizer.h"

#include <unistd.h>

#include <algorithm>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "pvr/suggestions/prefsconverter.h"
#include "pvr/suggestions/prefselement.h"
#include "pvr/suggestions/prefskeys.h"
#include "pvr/suggestions/profileload.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kIdent = "prioritizer";
constexpr int64_t kNsPerSec = 1000000000;

// One of the prioritizer's actions as master control sees it. The work
// runs on the prioritizer's thread: a trigger in the delivering thread is
// queued.
class PrioritizerMcpAction : public McpAction {
 public:
  PrioritizerMcpAction(uint8_t clientId, const char* name, PrioritizerAction kind, Prioritizer* owner,
                       int32_t ticks, bool fInitialize = false)
      : McpAction(clientId, name), kindM(kind), pOwnerM(owner), nTicksM(ticks), fInitializeM(fInitialize) {}

  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override {
    if (inDeliveringThread) return QEVENT;
    {
      ZelPerfTimer timer(fInitializeM ? 0x7000C : PrioritizerActionKey(kindM));
      if (fInitializeM) {
        pOwnerM->Initialize();
      } else {
        pOwnerM->RunAction(kindM);
      }
    }
    // The initialisation runs once.
    if (fInitializeM) {
      client->UnregisterAction(this);
    } else {
      SetState(client, kMcpDisabled);
    }
    return CONSUMED;
  }
  void UnregisterComplete(McpClient*) override {}
  void RegisterComplete(McpClient* client) override {
    // The thumbs log's attributes go out when it is enabled.
    if (kindM == PrioritizerAction::kPreplog) return;
    SetAttribute(kMcpAttrPolicy, kMcpSerialized, 0);
    SetAttribute(kMcpAttrPeriod, static_cast<uint32_t>(nTicksM), 0);
    SendAllFields(client);
    if (fInitializeM) SetState(client, kMcpEnabled);
  }

 private:
  PrioritizerAction kindM;
  Prioritizer* pOwnerM;  // owns this action through its client's table
  int32_t nTicksM;
  bool fInitializeM;
};

ZelStatus NoShowings(const ShowingQuery&, std::vector<GuideShowing>* out) {
  out->clear();
  return kZelOk;
}

int32_t RoleOfKind(int32_t kind) {
  switch (kind) {
    case kPrefsActor: return Profile::kActorRole;
    case kPrefsDirector: return Profile::kDirectorRole;
    case kPrefsWriter: return Profile::kWriterRole;
    default: return 0;
  }
}

// The Name of the person a person element's key names; empty for none.
std::string PersonNameOf(const PrefsElement& e) {
  bool set = false;
  const std::string& key = e.StringKey(&set);
  int32_t role = RoleOfKind(e.Kind());
  if (!set || role == 0) return "";
  std::string path = "/Person/" + std::to_string(role) + "/" + key, name;
  DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObject(ZelThread::CurrentPool(), path.c_str(), &o);
    if (s) return s;
    DbAttrId attr = DbAttrIdByName(DbTypeCodeByName("Person"), "Name");
    if (o->GetCount(attr) > 0 && o->GetStringAt(attr, 0)) name = o->GetStringAt(attr, 0);
    return kZelOk;
  });
  return name;
}

}  // namespace

Prioritizer::Prioritizer(EvtPipeControl* control, int32_t interval, int32_t key, PrioritizerServices services)
    : McpClient(control, "Prioritizer"), servicesM(std::move(services)), nIntervalM(interval), nKeyM(key) {
  if (!servicesM.now) servicesM.now = [] {
    ZelTime t;
    t.SetNow();
    return t.Value();
  };
  if (!servicesM.localOffset) servicesM.localOffset = [](int64_t) { return int64_t{0}; };
  if (!servicesM.showings) servicesM.showings = NoShowings;
  for (int32_t type : {23, 29, 35}) Subscribe(type);
  // The thread starts with its owner: its timers count from now.
  triggersM.Start(servicesM.now());
  pTop100M = std::make_unique<Top100>(servicesM.ratings ? servicesM.ratings
                                                         : [](const Top100Entry&, DbThumbsRating* out) {
                                                             *out = DbThumbsRating();
                                                             return kZelOk;
                                                           });
  Connect();
}

Prioritizer::~Prioritizer() = default;

void Prioritizer::Start(uint8_t clientId) {
  using A = PrioritizerAction;
  struct Made {
    const char* name;
    A kind;
    int32_t ticks;
  };
  static const Made kActions[] = {
      {"PreplogAction", A::kPreplog, 0},
      {"DoBatchAction", A::kDoBatch, 0},
      {"FlushPrefsAction", A::kFlushPrefs, 0},
      {"FlushTop100Action", A::kFlushTop100, 0},
      {"RemoveOldAction", A::kRemoveOld, 0},
      {"DoQuickAction", A::kDoQuick, 0},
      {"PrefsCommitAction", A::kPrefsCommit, 0},
      {"ViewerPrefChangedAction", A::kViewerPrefChanged, 0},
      {"RemoveExplicitRecordingsAction", A::kRemoveExplicitRecordings, 10},
      {"RemoveUnrecordableEntriesAction", A::kRemoveUnrecordableEntries, 0},
      {"TeachKeluAction", A::kTeachKelu, 0},
  };
  ZelMempool* pool = Pool();
  pInitializeActionM = new (pool) PrioritizerMcpAction(clientId, "InitializeAction", A::kNone, this, 3, true);
  RegisterAction(pInitializeActionM.get());
  for (const Made& m : kActions) {
    ref<McpAction> action = new (pool) PrioritizerMcpAction(clientId, m.name, m.kind, this, m.ticks);
    actionsByKindM[m.kind] = action;
    RegisterAction(action.get());
  }
}

McpAction* Prioritizer::ActionOf(PrioritizerAction action) {
  auto it = actionsByKindM.find(action);
  return it == actionsByKindM.end() ? nullptr : it->second.get();
}

int32_t Prioritizer::Classify(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Classify(event);
  return heldM.Classify(event);
}

int32_t Prioritizer::Handle(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Handle(event);
  PrioritizerDispatch d = DispatchPrioritizerEvent(event);
  McpAction* action = ActionOf(d.action);
  if (!action) return CONSUMED;
  paramsM[d.action] = d;
  if (d.action == PrioritizerAction::kPreplog) {
    action->SetAttribute(kMcpAttrPeriod, 0, 0);
    action->SetAttribute(kMcpAttrPolicy, kMcpSerialized, 0);
    action->SendAllFields(this);
  }
  action->SetState(this, kMcpEnabled);
  return CONSUMED;
}

void Prioritizer::Post(const EvtEvent& event) {
  if (EvtPipeControl* control = Control()) control->SendTo(this, event);
}

bool Prioritizer::RunPass() {
  const ZelTime timeout(servicesM.pollTimeout);
  PollEvent(&timeout);
  if (fStopM) return false;
  if (heldM.FReady()) CheckTriggers();
  return !fStopM;
}

void Prioritizer::CheckTriggers() {
  PrioritizerTriggers::Inputs in;
  in.now = servicesM.now();
  in.local = in.now + servicesM.localOffset(in.now);
  in.fSetupComplete = servicesM.fSetupComplete ? servicesM.fSetupComplete() : true;
  in.fSuspended = fSuspendedM;
  in.fHaveFullSearch = pFullSearchM != nullptr;
  in.lineupGeneration = servicesM.lineupGeneration;
  PrioritizerTriggers::Result r = triggersM.Check(in);
  if (r.fRestartFullSearchClock && pFullSearchM) pFullSearchM->RestartClock();
  for (const EvtEvent& e : r.posts) Post(e);
}

void Prioritizer::Initialize() {
  const int64_t nowSeconds = servicesM.now() / kNsPerSec;
  pTop100M->Lock();
  pTop100M->DropEndedCandidates(nowSeconds);
  pTop100M->Unlock();
  if (servicesM.pending.fetchState) pTop100M->DropEndedSuggestions(nowSeconds, servicesM.pending);
  PrefsConverter().Run();
  pProfileM = std::make_unique<Profile>("a");
  pProfileM->Lock();
  LoadProfile(pProfileM.get(), servicesM.fLoadGenre ? servicesM.fLoadGenre : [](int32_t) { return true; });
  pProfileM->Unlock();
  explicitProgramIdsM = servicesM.explicitPrograms ? servicesM.explicitPrograms() : std::vector<uint32_t>{};
  ShowingClock clock = [this] { return servicesM.now() / kNsPerSec; };
  pFullSearchM = std::make_unique<FullSearch>(servicesM.showings, clock);
  pFullSearchM->Reset();
  for (const EvtEvent& e : heldM.SetReady()) Post(e);
  ZelLog(0, priinfo, kIdent, "Ready for abuse. Go stress-tests.");
}

bool Prioritizer::IsKnownProgram(DbObjId program) {
  if (std::find(explicitProgramIdsM.begin(), explicitProgramIdsM.end(), program.idFile) != explicitProgramIdsM.end())
    return true;
  pTop100M->Lock();
  bool known = pTop100M->ContainsProgram(program);
  pTop100M->Unlock();
  return known;
}

ZelStatus Prioritizer::ProcessOneFromIterator(ShowingIterator* search, int32_t* more) {
  *more = 1;
  ZelStatus s = ProcessOneNoRetry(search, more);
  if (s) ZelLog(0, priinfo, kIdent, "ProcessOneFromIterator got %s", ZelErrorName(s));
  return s;
}

ZelStatus Prioritizer::ProcessOneNoRetry(ShowingIterator* search, int32_t* more) {
  if (!search->FValid()) {
    *more = 0;
    return kZelOk;
  }
  GuideShowing showing = search->Current();
  DbObjId program = DbNullObjId;
  bool dontIndex = false;
  if (servicesM.showingFacts) {
    if (ZelStatus s = servicesM.showingFacts(showing, &program, &dontIndex)) return s;
  }
  const int64_t nowSeconds = servicesM.now() / kNsPerSec;
  bool passedOver = dontIndex || showing.start < nowSeconds + kShowingLead || IsKnownProgram(program);
  if (!passedOver && servicesM.evaluate) {
    // A failure leaves the search on this showing: the next run tries again.
    if (ZelStatus s = servicesM.evaluate(this, showing)) return s;
  }
  return search->Next();
}

void Prioritizer::RunAction(PrioritizerAction action) {
  using A = PrioritizerAction;
  switch (action) {
    case A::kDoBatch: {
      int32_t more = 1;
      if (pFullSearchM && ProcessOneFromIterator(pFullSearchM.get(), &more) == kZelOk && !more)
        pFullSearchM->Reset();
      break;
    }
    case A::kDoQuick: DoQuick(); break;
    case A::kFlushPrefs: FlushPrefs(); break;
    case A::kFlushTop100: FlushTop100(); break;
    case A::kPrefsCommit: PrefsCommit(); break;
    case A::kViewerPrefChanged: ViewerPrefChanged(); break;
    default: break;  // the removal, teaching and thumbs-log work is not built here
  }
}

void Prioritizer::ViewerPrefChanged() {
  const ElementChanged& c = paramsM[PrioritizerAction::kViewerPrefChanged].element;
  std::unique_ptr<PrefsElement> e = PrefsElement::CreateFromRef(c.element);
  if (!e) return;
  if (!pProfileM) {
    ZelLog(0, prierr, "ViewerPrefChangedAction", "No profile found in globals. Thumbs not stored");
  } else {
    // The person's name is looked up before the profile's lock is taken.
    std::string name = RoleOfKind(e->Kind()) ? PersonNameOf(*e) : "";
    Profile* p = pProfileM.get();
    p->Lock();
    if (e->Viewer() == p->Viewer()) {
      bool set = false;
      int32_t intKey = e->IntKey(&set);
      if (e->Kind() == kPrefsGenre) {
        p->ApplyGenreElement(intKey, c.level, c.fExplicit);
      } else if (!name.empty()) {
        p->ApplyPersonElement(e->Kind(), name, e->Thumbs().GetLevel(), c.level, c.fExplicit);
      }
    }
    p->Unlock();
  }
  triggersM.ArmCommit(servicesM.now());
}

void Prioritizer::DoQuick() {
  const PrioritizerDispatch& d = paramsM[PrioritizerAction::kDoQuick];
  int32_t genre = 0;
  if (!pProfileM || !pProfileM->PickChangedGenre(&genre)) return;
  std::unique_ptr<QuickSearch>& search = quickSearchesM[genre];
  if (!search) {
    search = std::make_unique<QuickSearch>(genre, servicesM.showings, [this] { return servicesM.now() / kNsPerSec; });
    search->Reset();
  }
  for (int32_t i = 0; i < d.quickCount; i++) {
    int32_t more = 1;
    ProcessOneFromIterator(search.get(), &more);
    if (!more) break;
    if (d.quickPauseMicros > 0) usleep(static_cast<useconds_t>(d.quickPauseMicros));
  }
}

void Prioritizer::FlushPrefs() {
  if (pProfileM) {
    pProfileM->Lock();
    pProfileM->CommitChanges([](PrefsChange& c) {
      if (c.nNewLevelM < -3 || c.nNewLevelM > 3) return false;
      PrefsElement e;
      if (c.nKindM == PrefsChange::kPerson) {
        e.InitForPersonName(c.sPersonM, c.sViewerM, c.nRoleM);
      } else {
        e.InitForGenre(c.nGenreM, c.sViewerM);
      }
      if (e.Path().empty() || e.UpdateVector(c.nOldLevelM, c.nNewLevelM)) return false;
      c.fAppliedM = true;
      return true;
    });
    pProfileM->Unlock();
  }
  for (auto it = quickSearchesM.begin(); it != quickSearchesM.end();) {
    bool done = it->first >= 1 && it->first <= Profile::kGenres && (!it->second || it->second->FIsDone());
    it = done ? quickSearchesM.erase(it) : std::next(it);
  }
}

void Prioritizer::FlushTop100() {
  if (!servicesM.pending.fetchState || !servicesM.pending.create) return;
  pTop100M->Lock();
  int32_t changes = pTop100M->WriteToPending(servicesM.pending);
  pTop100M->Unlock();
  // Tells the scheduler that the suggestions changed.
  if (changes > 0) Send(EvtEvent::Make(23, 0));
}

void Prioritizer::PrefsCommit() {
  if (servicesM.rate && servicesM.storeSeries) pTop100M->Rerate(servicesM.rate, servicesM.storeSeries);
  if (pFullSearchM) pFullSearchM->Reset();
  for (int32_t i = 0; i < kQuickRuns; i++) Post(MakeRunEvent(6, 1, 1000));
}

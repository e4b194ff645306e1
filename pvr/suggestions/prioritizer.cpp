/*
 * Drives the suggestions engine by turning events into master-control actions and running their
 * work against one set of objects: the list, the profile and the searches. An event passes
 * Classify, then Handle, which stores its decoded parameters and enables the matching action;
 * master control's later trigger brings control to RunAction. RunPass drives the loop by polling
 * for events and, once the engine is ready, letting the timers post further events into the same
 * path. Initialize must finish first, because it builds the profile and full search that the
 * actions use and then releases the held events.
 */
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
#include "pvr/suggestions/thumbslog.h"
#include "runtime/perflog.h"
#include "runtime/spinlock.h"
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

  // Does the work when called with inDeliveringThread 0; the QEVENT answer comes first, before
  // anything is touched. After its work an ordinary action disables itself, so it stays idle until
  // Handle enables it for another event.
  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override {
    if (inDeliveringThread) return QEVENT;
    {
      // The inner block limits the timer to the work itself, leaving out the state change below.
      // 0x7000C is the initialisation's own key, which PrioritizerActionKey does not return for
      // any action.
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
    // Attributes are set and sent before the state, so master control has the policy and period
    // when the action becomes enabled. Only the initialisation enables itself here; the other
    // actions wait for Handle.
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

// Default showing source: it succeeds with an empty result, so searches made without
// services.showings find nothing instead of calling an empty std::function, which would throw.
ZelStatus NoShowings(const ShowingQuery&, std::vector<GuideShowing>* out) {
  out->clear();
  return kZelOk;
}

// Answers 0 for kinds that are not persons, a genre for instance. PersonNameOf and
// ViewerPrefChanged use that 0 as their test for "not a person".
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
  // The status is not passed on: a failed open leaves name empty, which ViewerPrefChanged takes as
  // nothing to apply. The body may be run again, so it only assigns name and accumulates nothing.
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

// The Engine is allocated here, ahead of StartThread, so the forked process gets its own copy of
// it. Clock, zone offset, showings and ratings receive defaults because later code uses them
// without a test; the other hooks are tested at the point of use.
Prioritizer::Prioritizer(EvtPipeControl* control, int32_t interval, int32_t key, PrioritizerServices services)
    : McpClient(control, "Prioritizer"), pEngineM(new Engine), nIntervalM(interval), nKeyM(key) {
  PrioritizerServices& servicesM = pEngineM->services;
  servicesM = std::move(services);
  // Must be filled in before triggersM.Start below, which already calls now().
  if (!servicesM.now) servicesM.now = [] {
    ZelTime t;
    t.SetNow();
    return t.Value();
  };
  if (!servicesM.localOffset) servicesM.localOffset = [](int64_t) { return int64_t{0}; };
  if (!servicesM.showings) servicesM.showings = NoShowings;
  // These are the types HeldEvents::Classify accepts and DispatchPrioritizerEvent decodes; a type
  // added here alone would be consumed without effect.
  for (int32_t type : {23, 29, 35}) Subscribe(type);
  // The thread starts with its owner: its timers count from now.
  triggersM.Start(servicesM.now());
  // Without a rating source each entry gets a default DbThumbsRating and success.
  pEngineM->top100 = std::make_unique<Top100>(servicesM.ratings ? servicesM.ratings
                                                         : [](const Top100Entry&, DbThumbsRating* out) {
                                                             *out = DbThumbsRating();
                                                             return kZelOk;
                                                           });
  Connect();
}

// The element's own destructor would wait for a thread never told to stop.
Prioritizer::~Prioritizer() {
  StopSecondaryThread();
  delete pEngineM;
}

void Prioritizer::Start(uint8_t clientId) {
  using A = PrioritizerAction;
  struct Made {
    const char* name;
    A kind;
    int32_t ticks;
  };
  static const Made kMade[] = {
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
  // Carries kNone and lives outside aActionsM, so no event can select it through ActionOf. Its 3
  // ticks go out as the period attribute.
  pInitializeActionM = new (pool) PrioritizerMcpAction(clientId, "InitializeAction", A::kNone, this, 3, true);
  RegisterAction(pInitializeActionM.get());
  for (const Made& m : kMade) {
    ref<McpAction> action = new (pool) PrioritizerMcpAction(clientId, m.name, m.kind, this, m.ticks);
    // The slot is the enum value, not the row in kMade: DoBatchAction is the second row but goes
    // to slot 6. The rows can therefore keep their registration order whatever the enum's order
    // is.
    aActionsM[static_cast<int>(m.kind)] = action;
    RegisterAction(action.get());
  }
}

// Null for kNone, whose slot 0 is never filled. Handle relies on this to consume events that
// select no action.
McpAction* Prioritizer::ActionOf(PrioritizerAction action) {
  int i = static_cast<int>(action);
  return i > 0 && i < kActions ? aActionsM[i].get() : nullptr;
}

// Master control's events must bypass the hold. HeldEvents answers "consumed" for types it does
// not know, so the trigger for Initialize would be swallowed and the engine would never become
// ready.
int32_t Prioritizer::Classify(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Classify(event);
  return heldM.Classify(event);
}

int32_t Prioritizer::Handle(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Handle(event);
  PrioritizerDispatch d = DispatchPrioritizerEvent(event);
  McpAction* action = ActionOf(d.action);
  if (!action) return CONSUMED;
  // Stored before the action is enabled, so the work finds this event's values. There is one slot
  // per action: a second event of the same kind arriving before the work runs replaces the first
  // one's parameters.
  aParamsM[static_cast<int>(d.action)] = d;
  if (d.action == PrioritizerAction::kPreplog) {
    action->SetAttribute(kMcpAttrPeriod, 0, 0);
    action->SetAttribute(kMcpAttrPolicy, kMcpSerialized, 0);
    action->SendAllFields(this);
  }
  action->SetState(this, kMcpEnabled);
  return CONSUMED;
}

// Addressed to this prioritizer alone, unlike the Send in FlushTop100. Without a pipe control the
// event is dropped silently.
void Prioritizer::Post(const EvtEvent& event) {
  if (EvtPipeControl* control = Control()) control->SendTo(this, event);
}

namespace {
// The prioritizer a starting thread takes: the fork copies it.
Prioritizer* gStartingG = nullptr;
}  // namespace

ZelStatus Prioritizer::StartThread() {
  ref<ZelThread> thread(new (Pool()) ZelThread(&Prioritizer::ThreadMain, "Prioritizer"));
  // ThreadMain receives only an integer, so the pointer travels through this global. It must be
  // set before Start; clearing it afterwards affects only the parent, since the child has its own
  // copy from the fork.
  gStartingG = this;
  ZelStatus status = thread->Start(0);
  gStartingG = nullptr;
  if (status) {
    ZelLog(0, prierr, kIdent, "Could not start the thread: %s", ZelErrorName(status));
    return status;
  }
  ZelSpinGuard guard(&nLockM);
  pThreadM = thread;
  return kZelOk;
}

ZelStatus Prioritizer::ThreadMain(int32_t) {
  // The reference keeps the prioritizer alive for as long as the thread's loop runs.
  ref<Prioritizer> self(gStartingG);
  DbInitThreadDatabase(self->Pool());  // the thread's own database context
  while (self->RunPass()) {
  }
  return kZelOk;
}

void Prioritizer::StopSecondaryThread() {
  // Set before the base class waits: RunPass reads the flag after its poll and ends the loop, so
  // with the opposite order the wait would have nothing to end it.
  fStopM = 1;
  EvtPipeElem::StopSecondaryThread();
  ZelSpinGuard guard(&nLockM);
  pThreadM = nullptr;
}

bool Prioritizer::RunPass() {
  const ZelTime timeout(pEngineM->services.pollTimeout);
  PollEvent(&timeout);
  // Tested straight after the poll so that a stop arriving meanwhile skips the trigger check.
  if (fStopM) return false;
  // Master control may come up after the prioritizer.
  RegisterAgainIfUnanswered(ZelReadTimeBase());
  // Before readiness, periodic events would only fill the limited hold, so the timers are not
  // checked until Initialize is through.
  if (heldM.FReady()) CheckTriggers();
  return !fStopM;
}

void Prioritizer::CheckTriggers() {
  PrioritizerTriggers::Inputs in;
  in.now = pEngineM->services.now();
  // Both clocks come from one reading of now, so they differ by exactly the zone offset. The night
  // windows use local time, most other timers use now.
  in.local = in.now + pEngineM->services.localOffset(in.now);
  in.fSetupComplete = pEngineM->services.fSetupComplete ? pEngineM->services.fSetupComplete() : true;
  in.fSuspended = fSuspendedM;
  in.fHaveFullSearch = pEngineM->fullSearch != nullptr;
  in.lineupGeneration = pEngineM->services.lineupGeneration;
  PrioritizerTriggers::Result r = triggersM.Check(in);
  // Done ahead of the posts, so the batch run posted by the same check meets the restarted clock.
  if (r.fRestartFullSearchClock && pEngineM->fullSearch) pEngineM->fullSearch->RestartClock();
  for (const EvtEvent& e : r.posts) Post(e);
}

// Builds the list's contents, then the profile, then the full search, and opens the gate for
// events last. Actions other than this one are enabled through events, so none of them is enabled
// while these objects are half made.
void Prioritizer::Initialize() {
  const int64_t nowSeconds = pEngineM->services.now() / kNsPerSec;
  pEngineM->top100->Lock();
  if (pEngineM->services.loadPending) pEngineM->services.loadPending(*pEngineM->top100);
  pEngineM->top100->DropEndedCandidates(nowSeconds);
  pEngineM->top100->Unlock();
  if (pEngineM->services.pending.fetchState) pEngineM->top100->DropEndedSuggestions(nowSeconds, pEngineM->services.pending);
  PrefsConverter().Run();
  // A write cut short would block every later log.
  RemoveStaleThumbsLogWork();
  pEngineM->profile = std::make_unique<Profile>("a");
  pEngineM->profile->Lock();
  LoadProfile(pEngineM->profile.get(), pEngineM->services.fLoadGenre ? pEngineM->services.fLoadGenre : [](int32_t) { return true; });
  pEngineM->profile->Unlock();
  // A snapshot of object ids that IsKnownProgram searches; a missing hook gives an empty one.
  pEngineM->explicitProgramIds = pEngineM->services.explicitPrograms ? pEngineM->services.explicitPrograms() : std::vector<uint32_t>{};
  ShowingClock clock = [this] { return pEngineM->services.now() / kNsPerSec; };
  pEngineM->fullSearch = std::make_unique<FullSearch>(pEngineM->services.showings, clock);
  pEngineM->fullSearch->Reset();
  // SetReady marks the engine ready before it returns the events, so posting them queues them for
  // the thread instead of holding them again. It must stay after the profile and full search are
  // made.
  for (const EvtEvent& e : heldM.SetReady()) Post(e);
  ZelLog(0, priinfo, kIdent, "Ready for abuse. Go stress-tests.");
}

// The explicit ids are compared by idFile alone and need no lock; the list is locked only when
// that search finds nothing. The caller must not rely on the answer staying true, as the lock is
// released before returning.
bool Prioritizer::IsKnownProgram(DbObjId program) {
  if (std::find(pEngineM->explicitProgramIds.begin(), pEngineM->explicitProgramIds.end(), program.idFile) != pEngineM->explicitProgramIds.end())
    return true;
  pEngineM->top100->Lock();
  bool known = pEngineM->top100->ContainsProgram(program);
  pEngineM->top100->Unlock();
  return known;
}

// Sets *more to 1 up front, so a failure is never mistaken for the end of the search. RunAction
// resets the full search only on success together with *more at 0.
ZelStatus Prioritizer::ProcessOneFromIterator(ShowingIterator* search, int32_t* more) {
  *more = 1;
  ZelStatus s = ProcessOneNoRetry(search, more);
  if (s) ZelLog(0, priinfo, kIdent, "ProcessOneFromIterator got %s", ZelErrorName(s));
  return s;
}

ZelStatus Prioritizer::ProcessOneNoRetry(ShowingIterator* search, int32_t* more) {
  // The call that steps past the last showing still leaves *more at 1; the following call finds
  // the search invalid and clears it.
  if (!search->FValid()) {
    *more = 0;
    return kZelOk;
  }
  GuideShowing showing = search->Current();
  DbObjId program = DbNullObjId;
  bool dontIndex = false;
  if (pEngineM->services.showingFacts) {
    // A failure here also returns before Next, so the same showing is tried again on the next run.
    if (ZelStatus s = pEngineM->services.showingFacts(showing, &program, &dontIndex)) return s;
  }
  const int64_t nowSeconds = pEngineM->services.now() / kNsPerSec;
  // With now at 10000 s, a showing starting at 12699 is passed over and one at 12700 is
  // considered, as the lead is 2700 s. IsKnownProgram stands last because it may take the list's
  // lock.
  bool passedOver = dontIndex || showing.start < nowSeconds + kShowingLead || IsKnownProgram(program);
  if (!passedOver && pEngineM->services.evaluate) {
    // A failure leaves the search on this showing: the next run tries again.
    if (ZelStatus s = pEngineM->services.evaluate(this, showing)) return s;
  }
  return search->Next();
}

void Prioritizer::RunAction(PrioritizerAction action) {
  using A = PrioritizerAction;
  switch (action) {
    case A::kDoBatch: {
      int32_t more = 1;
      // Handles one showing per run, which keeps the thread free for other events. When the search
      // is exhausted it is reset, so the next batch run starts a new round.
      if (pEngineM->fullSearch && ProcessOneFromIterator(pEngineM->fullSearch.get(), &more) == kZelOk && !more)
        pEngineM->fullSearch->Reset();
      break;
    }
    case A::kDoQuick: DoQuick(); break;
    case A::kFlushPrefs: FlushPrefs(); break;
    case A::kFlushTop100: FlushTop100(); break;
    case A::kPrefsCommit: PrefsCommit(); break;
    case A::kViewerPrefChanged: ViewerPrefChanged(); break;
    case A::kRemoveOld: RemoveOld(); break;
    case A::kRemoveExplicitRecordings: RemoveByWalk(pEngineM->services.fDropExplicit); break;
    case A::kRemoveUnrecordableEntries:
      // A missing hook counts as readable. When the list cannot be read the walk is skipped, since
      // its drop test could not judge channels.
      if (!pEngineM->services.fChannelListReadable || pEngineM->services.fChannelListReadable())
        RemoveByWalk(pEngineM->services.fDropUnrecordable);
      break;
    case A::kTeachKelu: TeachKelu(); break;
    case A::kPreplog: PrepareLog(); break;
    default: break;
  }
}

// Applies one changed element to the profile in memory; FlushPrefs stores the profile's changes
// later. An element that cannot be made from the reference ends the work without arming the
// commit.
void Prioritizer::ViewerPrefChanged() {
  const ElementChanged& c = aParamsM[static_cast<int>(PrioritizerAction::kViewerPrefChanged)].element;
  std::unique_ptr<PrefsElement> e = PrefsElement::CreateFromRef(c.element);
  if (!e) return;
  if (!pEngineM->profile) {
    ZelLog(0, prierr, "ViewerPrefChangedAction", "No profile found in globals. Thumbs not stored");
  } else {
    // The person's name is looked up before the profile's lock is taken.
    std::string name = RoleOfKind(e->Kind()) ? PersonNameOf(*e) : "";
    Profile* p = pEngineM->profile.get();
    p->Lock();
    // The profile belongs to one viewer, so changes of other viewers are left out of it.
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
  // Each change moves the commit to five seconds from now, so changes at 0 s and 3 s lead to one
  // PrefsCommit shortly after 8 s. It is armed even when the profile took nothing.
  triggersM.ArmCommit(pEngineM->services.now());
}

void Prioritizer::DoQuick() {
  const PrioritizerDispatch& d = aParamsM[static_cast<int>(PrioritizerAction::kDoQuick)];
  int32_t genre = 0;
  if (!pEngineM->profile || !pEngineM->profile->PickChangedGenre(&genre)) return;
  // Searches are kept per genre between runs, so a later run continues where this one stopped. The
  // reference points into the map, so the new search is stored there directly.
  std::unique_ptr<QuickSearch>& search = pEngineM->quickSearches[genre];
  if (!search) {
    search = std::make_unique<QuickSearch>(genre, pEngineM->services.showings, [this] { return pEngineM->services.now() / kNsPerSec; });
    search->Reset();
  }
  // A failed showing leaves more at 1 and the search in place, so the loop tries it again, but
  // each try uses up one of quickCount.
  for (int32_t i = 0; i < d.quickCount; i++) {
    int32_t more = 1;
    ProcessOneFromIterator(search.get(), &more);
    if (!more) break;
    if (d.quickPauseMicros > 0) usleep(static_cast<useconds_t>(d.quickPauseMicros));
  }
}

void Prioritizer::FlushPrefs() {
  if (pEngineM->profile) {
    pEngineM->profile->Lock();
    // The callback answers true only for a change that was stored. Levels outside -3 to 3, an
    // empty path or a failing UpdateVector answer false and leave fAppliedM untouched.
    pEngineM->profile->CommitChanges([](PrefsChange& c) {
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
    pEngineM->profile->Unlock();
  }
  for (auto it = pEngineM->quickSearches.begin(); it != pEngineM->quickSearches.end();) {
    // Unfinished searches survive the flush. An erased genre gets a fresh search from DoQuick if
    // it is picked again.
    bool done = it->first >= 1 && it->first <= Profile::kGenres && (!it->second || it->second->FIsDone());
    it = done ? pEngineM->quickSearches.erase(it) : std::next(it);
  }
}

void Prioritizer::FlushTop100() {
  if (!pEngineM->services.pending.fetchState || !pEngineM->services.pending.create) return;
  pEngineM->top100->Lock();
  int32_t changes = pEngineM->top100->WriteToPending(pEngineM->services.pending);
  pEngineM->top100->Unlock();
  // Tells the scheduler that the suggestions changed.
  if (changes > 0) Send(EvtEvent::Make(23, 0));
}

// Brings ratings in line with the changed profile: candidates already listed are re-rated, then
// the full search starts over, then quick runs are requested for changed genres. Reached through
// event 29/8, which the armed commit timer posts.
void Prioritizer::PrefsCommit() {
  const PrioritizerServices& s = pEngineM->services;
  if (s.rate && s.storeSeries)
    pEngineM->top100->Rerate([this, &s](DbObjId program, DbThumbsRating* out) { return s.rate(this, program, out); },
                             s.storeSeries);
  if (pEngineM->fullSearch) pEngineM->fullSearch->Reset();
  // Each event decodes to a count of 1 and a pause of 1000 microseconds, so it asks DoQuick for a
  // single showing and lets the genre be picked anew each time.
  for (int32_t i = 0; i < kQuickRuns; i++) Post(MakeRunEvent(6, 1, 1000));
}

void Prioritizer::RemoveOld() {
  const int64_t nowSeconds = pEngineM->services.now() / kNsPerSec;
  Top100* list = pEngineM->top100.get();
  list->Lock();
  list->DropEndedCandidates(nowSeconds);
  list->Unlock();
  // Called after Unlock, as in Initialize; keep it outside the locked stretch.
  if (pEngineM->services.pending.fetchState) list->DropEndedSuggestions(nowSeconds, pEngineM->services.pending);
}

// Shared by both removal actions, which differ only in fDrop. If the fetch, the test or the delete
// hook is missing, nothing is walked.
void Prioritizer::RemoveByWalk(const std::function<bool(const WalkCandidate&)>& fDrop) {
  const PrioritizerServices& s = pEngineM->services;
  if (!s.walkFetch || !fDrop || !s.pending.deleteRecording) return;
  CandidateWalkHooks hooks;
  hooks.fetch = s.walkFetch;
  hooks.fDrop = fDrop;
  hooks.deleteRecording = s.pending.deleteRecording;
  WalkCandidates(pEngineM->top100.get(), hooks);
}

void Prioritizer::TeachKelu() {
  const TeachEvent& t = aParamsM[static_cast<int>(PrioritizerAction::kTeachKelu)].teach;
  const PrioritizerServices& s = pEngineM->services;
  Profile* profile = pEngineM->profile.get();
  // Sub-codes 0 and 1 both teach the profile; only 0 goes on to evaluate the showing again.
  if ((t.subCode != 0 && t.subCode != 1) || !s.teachFacts || !profile) return;
  ProgramFacts facts;
  GuideShowing showing;
  ZelStatus st = s.teachFacts(t, &facts, &showing);
  if (st == kZelOk) {
    profile->Lock();
    st = profile->ApplyThumbsChange(facts, t.previous, t.level);
    profile->Unlock();
  }
  // Runs only after the profile has taken the change and its lock is released, so the new rating
  // reflects what was just taught.
  if (st == kZelOk && t.subCode == 0 && s.evaluate) st = s.evaluate(this, showing);
  if (st) ZelLog(0, priinfo, kIdent, t.subCode == 0 ? "TeachKelu showing got %s" : "TeachKelu got %s", ZelErrorName(st));
}

void Prioritizer::PrepareLog() {
  const int64_t now = pEngineM->services.now();
  const int64_t local = (now + pEngineM->services.localOffset(now)) / kNsPerSec;
  // Rounds down for times before 1970 as well: local -1 gives (-1 - 86399) / 86400 = -1, where
  // plain division would give day 0.
  int32_t day = static_cast<int32_t>(local >= 0 ? local / 86400 : (local - 86399) / 86400);
  int32_t logKey = 0;
  if (FThumbsLogDay(day, nIntervalM, nKeyM, &logKey)) WriteThumbsLog(logKey);
}

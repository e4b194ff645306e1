// The promotion rotation: the walk over "/MenuItem/1", each promotion's
// check and run, and the events the usage log records.
#include "ui/recordings/promorotation.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowcasehelper.h"
#include "db/query/dbshowcaseindex.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbmenuitem.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowing.h"
#include "events/evtevent.h"
#include "media/sound/tvsoundplayer.h"
#include "mfs/nmscan.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/centralstandin.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/showcasecontext.h"

namespace {

// Picks one promotion at a time from a directory of dated names, checks that its target can still
// be offered, and opens the matching screen when the viewer chooses it. PromoReader supplies
// entries, NextValid skips what cannot be read, and SetupPromotion repeats that until Validate
// answers 0. The chosen entry lives in currentM, which the checks, the hints and Execute all read.
// Initialise must come first, because it supplies the pool and the reader. The reader's reset flag
// bounds the walk: once it is spent, the next end of the directory is final.
constexpr char kIdent[] = "Promo";
constexpr char kDirectory[] = "/MenuItem/1";
constexpr char kTmsDirectory[] = "/Recording/TmsId";
constexpr uint16_t kActivityEvent = 45;
constexpr RmId kDialogSeconds = 0x18004f;

const UiResourceText kTexts[] = {
    {PromoRotation::kBackDoorChoice, "OK"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

bool FTransient(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021 || s == 0x90009;
}

// Null becomes an empty string, so log lines and the status text can be built from absent values.
std::string Utf8(const ZelString* s) { return s ? s->Utf8() : ""; }

// The result is null without an item or without data, and may also be an empty string, so callers
// test for both.
ref<ZelString> Data(const DbMenuItem* item) {
  ref<ZelString> out;
  if (item && item->HasData()) item->GetData(&out);
  return out;
}

ref<ZelString> Describe(const DbMenuItem* item, ZelMempool* pool) {
  ref<ZelString> out;
  if (item) item->ToString(&out, pool);
  return out;
}

bool FSelectsItem(uint16_t type) { return type == 19 || type == 21; }

// The object's type code, 0 when it cannot be read.
ZelStatus TypeCodeOf(ZelMempool* pool, const DbObjId& id, uint16_t* out) {
  *out = 0;
  // A failed fetch leaves *out at 0, which PromoExecute tests instead of the status.
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbCached> object;
    if (ZelStatus s = DbCachedFetchAnyType(id, &object)) return s;
    *out = object->GetTypeCode();
    return kZelOk;
  });
}

ref<ZelString> Text(ZelMempool* pool, const std::string& s) {
  ref<ZelString> out;
  ZelString::Create(&out, pool, s.c_str());
  return out;
}

}  // namespace

// Status 0 is dropped here, so Execute can pass its final status without testing it first.
void PromoLogError(ZelStatus status, int32_t line) {
  if (!status || FTransient(status)) return;
  ZelLog(0, 6, kIdent, "Promo %s: line %d", ZelErrorName(status), line);
}

int32_t PromoToday() {
  UiTime now;
  now.Now();
  return static_cast<int32_t>(now.GetDay());
}

// Reads the decimal number after the first colon: "1a2b:14500" gives 14500. A name without a colon
// or without digits after it gives 99999, a day so far off that PromoReader::Next does not treat
// the entry as expired.
int32_t PromoNameDay(const char* name) {
  const char* colon = name ? strchr(name, ':') : nullptr;
  if (!colon || !colon[1]) return 99999;
  char* end = nullptr;
  long day = strtol(colon + 1, &end, 10);
  if (end == colon + 1) return 99999;
  return static_cast<int32_t>(day);
}

// The two dot names are refused only as exact matches, so "..a" passes while ".." does not.
bool FPromoTmsName(const char* data) {
  if (!data || !*data) return false;
  if (strchr(data, '/')) return false;
  return strcmp(data, ".") != 0 && strcmp(data, "..") != 0;
}

// The item flag is derived from the type code and cannot disagree with it: 19 and 21 give 1,
// anything else gives 0.
PromoContextParams::PromoContextParams(uint16_t typeCode, const DbObjId& object)
    : ZelCore(kOwnerOsd), nTypeCodeM(typeCode), fItemM(FSelectsItem(typeCode) ? 1 : 0), idObjectM(object) {}
PromoContextParams::~PromoContextParams() = default;

// The function's own address serves as the id, so it is distinct without a central list of
// numbers.
void* PromoContextParams::InterfaceId() { return reinterpret_cast<void*>(&PromoContextParams::InterfaceId); }

void PromoContextParams::Query(void* interfaceId, ref<ZelCore>* out) {
  if (interfaceId == InterfaceId()) {
    *out = this;
    return;
  }
  ZelCore::Query(interfaceId, out);
}

namespace {

// The showcase and package screens' reading of argument 108's object.
int32_t ReadPromoContextParams(ZelCore* object, PromoTarget* out) {
  // Answers 0 and leaves *out untouched when the object does not know the id. The static cast
  // depends on the Query call before it, which tells this class from any other argument.
  ref<ZelCore> found;
  object->Query(PromoContextParams::InterfaceId(), &found);
  auto* params = static_cast<PromoContextParams*>(found.get());
  if (!params) return 0;
  out->typeCode = params->nTypeCodeM;
  out->itemFlag = params->fItemM;
  out->object = params->idObjectM;
  return 1;
}

// The constructor of this static object registers the reader during static initialisation, so no
// start-up code has to call it.
struct InstallPromoTargetReader {
  InstallPromoTargetReader() { SetPromoTargetReader(ReadPromoContextParams); }
} gInstallPromoTargetReader;

}  // namespace

// The reset flag starts set so that the first Restart succeeds. Until then there is no scan, and
// Next answers errNmNameNotFound.
PromoReader::PromoReader(ZelMempool* pool)
    : ZelCore(kOwnerOsd), fResetM(1), fFirstEntryM(0), pScanM(nullptr), pPoolM(pool) {}

PromoReader::~PromoReader() { delete pScanM; }

// Clearing the flag is what stops an endless walk: a second call answers 0 until SetResetFlag is
// called again. The old scan is deleted before its pointer is replaced, since the reader owns it.
int32_t PromoReader::Restart() {
  if (!fResetM) return 0;
  fResetM = 0;
  delete pScanM;
  pScanM = new NmScanNoTrans(pPoolM, kDirectory, nullptr, nullptr);
  fFirstEntryM = 1;
  return 1;
}

ZelStatus PromoReader::Next(ZelMempool* pool, ref<DbMenuItem>* out) {
  *out = nullptr;
  if (!pScanM) return errNmNameNotFound;
  // A new scan already stands on its first name. Stepping before the first read would skip that
  // entry.
  if (fFirstEntryM)
    fFirstEntryM = 0;
  else
    pScanM->Next();
  if (!pScanM->FValid()) return errNmNameNotFound;
  // The day in the name is already too late: with 14500 in the name, the entry is offered on day
  // 14499 and expired on day 14500. The test needs only the name, so expired entries cost no
  // fetch.
  if (PromoToday() >= PromoNameDay(pScanM->GetName())) return errPromoExpired;
  DbObjId id{pScanM->GetFsId(), -1};
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbReadOnlyTxnGuard readOnly;
    return DbMenuItem::Fetch(id, out);
  });
}

PromoRotation::PromoRotation() : fAdvanceM(0), pPoolM(nullptr) {}
PromoRotation::~PromoRotation() = default;

// The Restart here spends the reader's first reset. SetupPromotion sets the flag again, so the
// first set-up can still wrap once.
void PromoRotation::Initialise(ZelMempool* pool) {
  pPoolM = pool;
  readerM = new (pool) PromoReader(pool);
  readerM->Restart();
}

DbObjId PromoRotation::GetCurrentId() const { return currentM ? currentM->GetObjectRef() : DbNullObjId; }

ref<ZelString> PromoRotation::GetDisplayName() const {
  ref<ZelString> out;
  if (currentM) currentM->GetDisplayName(&out);
  return out;
}

// Returns the next entry that can be fetched, without validating it; that is the caller's part.
// Reaching the end counts as a failure and reopens the scan if the reset flag allows it. Suppose
// the reader is at the end, the first name has expired and the second is good: the reads are the
// end, the expired name and the good one, so *reads grows by 3 with one failure.
ZelStatus PromoRotation::NextValid(PromoReader* reader, int32_t* reads) {
  int32_t failures = 0;
  ZelStatus status = kZelOk;
  for (;;) {
    ref<DbMenuItem> item;
    status = reader->Next(pPoolM, &item);
    if (reads) (*reads)++;
    if (status == kZelOk) {
      currentM = item;
      return kZelOk;
    }
    // Cleared on every failed read, so an error return cannot leave an older promotion current.
    currentM = nullptr;
    // Expired names do not count as failures, so a long run of them cannot use up the limit. The
    // loop still ends, because the names run out and the scan can be reopened only once per reset.
    if (status == errPromoExpired) continue;
    failures++;
    if (status == errNmNameNotFound && !reader->Restart()) return status;
    // With a limit of 21, the 22nd failure gives up. The Restart moves the next call back to the
    // first name if the flag is still set.
    if (failures > kMaxFailures) {
      reader->Restart();
      return status;
    }
  }
}

// Callers see one error for missing data, a failed lookup and a lookup that yields file id 0. The
// lookup's own status survives only in the log.
ZelStatus PromoRotation::GetIdFromData(DbObjId* out) {
  *out = DbNullObjId;
  ref<ZelString> data = Data(currentM.get());
  if (!data || !*data->Utf8()) {
    ZelLog(0, 6, kIdent, "PromoRotation::GetIdFromData zero len string\n");
    return errPromoNoObject;
  }
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus { return DbFindShowcaseByIdent(pPoolM, data.get(), out); });
  if (status) PromoLogError(status, __LINE__);
  if (status || out->idFile == 0) return errPromoNoObject;
  return kZelOk;
}

// Validate calls this as well as Execute, so merely checking a type 4 promotion also changes the
// current recording in the globals.
ZelStatus PromoRotation::FindRecording() {
  ref<ZelString> data = Data(currentM.get());
  // Downloaded text: one name in the directory, never a path out of it.
  if (!data || !FPromoTmsName(data->Utf8())) return errPromoNoRecording;
  const std::string name = data->Utf8();
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    // Both references are cleared at the start of the job, so a repeated run cannot keep objects
    // from an earlier attempt.
    recording = nullptr;
    showing = nullptr;
    uint32_t fsid = 0;
    {
      DbReadOnlyTxnGuard readOnly;
      NmPrefixScan scan(pPoolM, kTmsDirectory, name.c_str());
      // The name itself, or its entries "<name>:<date>:<time>:<id>".
      for (; scan.FValid(); scan.Next()) {
        const char* found = scan.GetName();
        // A prefix scan also yields longer names. For "EP12", the entry "EP123:..." has '3' at
        // index 4 and is passed over, while "EP12:..." has the colon there and matches. The index
        // stays within the string because the found name begins with the whole prefix.
        if (strcmp(found, name.c_str()) == 0 || found[name.size()] == ':') {
          fsid = scan.GetFsId();
          break;
        }
      }
      // The loop also stops when the scan fails, so the error is read before an fsid of 0 is taken
      // to mean that nothing matched.
      if (ZelStatus s = scan.Error()) return s;
    }
    if (!fsid) return errPromoNoRecording;
    if (ZelStatus s = DbRecording::Fetch(DbObjId{fsid, -1}, &recording)) return s;
    if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
    ref<DbProgram> program;
    // The program is fetched just to prove that it can be read. A recording without one fails the
    // check, and the globals stay as they were.
    return showing->GetProgramObject(&program);
  });
  if (status) return status;
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetCurrentRecording(recording.get(), showing.get());
  return kZelOk;
}

// The cheap tests on the entry itself come first, and the database is asked about the target only
// when they pass. SetupPromotion, Execute and the status listing all depend on this result, so a
// new type needs its rule here as well as in Execute.
ZelStatus PromoRotation::Validate() {
  if (!currentM) return errPromoNoCurrent;
  ref<ZelString> name = GetDisplayName();
  if (!name || !*name->Utf8()) return errPromoNothingToShow;
  if (currentM->HasExpiration()) {
    ZelTime start, now;
    start.FromDaySeconds(currentM->GetExpiration(), 0);
    now.SetNow();
    // The expiration day counts from its first second: with day 14500 stored, the promotion is
    // refused as soon as that day's start has passed.
    if (start.Value() < now.Value()) return errPromoExpired;
  }
  switch (currentM->GetType()) {
    case 1: {
      DbObjId id;
      if (ZelStatus s = GetIdFromData(&id)) return s;
      // Stays 0 for target types other than 18 to 21, so those count as not available.
      int32_t available = 0;
      ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus {
        available = 0;
        ref<DbCached> object;
        if (ZelStatus st = DbCachedFetchAnyType(id, &object)) return st;
        uint16_t type = object->GetTypeCode();
        if (type == 18 || type == 20) {
          // A showcase or package is there to be shown while it has items to offer.
          ref<DbShowcaseHelper> helper;
          if (ZelStatus st = DbShowcaseHelper::Create(pPoolM, id, &helper)) return st;
          uint16_t count = 0;
          if (ZelStatus st = helper->CountAvailableItems(pPoolM, &count)) return st;
          available = count > 0;
        } else if (type == 19 || type == 21) {
          ref<DbShowcaseItemHelper> helper;
          if (ZelStatus st = DbShowcaseItemHelper::Create(pPoolM, id, &helper)) return st;
          // The helper writes the flag, and its status goes back through the job so that a failure
          // is not taken for an answer.
          return helper->FAvailable(pPoolM, &available);
        }
        return kZelOk;
      });
      if (s) PromoLogError(s, __LINE__);
      return s || !available ? errPromoNotAvailable : kZelOk;
    }
    case 2: {
      // Finding the clip is enough here; whether it can be played is tested in Execute.
      ref<DbClip> clip = DbShowcaseLookup(pPoolM, Data(currentM.get()).get());
      return clip ? kZelOk : errPromoClipNotFound;
    }
    case 3:
      // The error keeps type 3 out of the rotation, since SetupPromotion walks on until the status
      // is 0.
      return errPromoFindActions;
    case 4:
      return FindRecording();
    default:
      return kZelOk;
  }
}

// Words 1 and 2 hold the first id, 3 and 4 the second, and 5 the kind. The callers use kind 1 for
// a step from one promotion to the next, 2 for one set up to be shown and 3 for one being run. A
// null first id drops the event, so a step with no previous promotion is not recorded.
void PromoRotation::PostPromoEvent(const DbObjId& first, const DbObjId& second, int32_t kind) {
  if (first == DbNullObjId) return;
  ContextManager* contexts = GetContextManager();
  if (!contexts) return;
  EvtEvent e = EvtEvent::Make(kActivityEvent, kEventSubCode);
  e.SetWord(1, first.idFile);
  e.SetWord(2, static_cast<uint32_t>(first.idSubobject));
  e.SetWord(3, second.idFile);
  e.SetWord(4, static_cast<uint32_t>(second.idSubobject));
  e.SetWord(5, static_cast<uint32_t>(kind));
  contexts->PostEvent(e);
}

int32_t PromoRotation::SetupPromotion(int32_t advance) {
  if (!readerM) return 0;
  // Setting the flag on each call lets the walk wrap to the first name once, so a set-up starting
  // mid-directory can still reach the earlier entries.
  readerM->SetResetFlag();
  // Taken before the walk, because NextValid overwrites currentM and the step event needs the old
  // id.
  DbObjId old = GetCurrentId();
  // Without advance, a current promotion that is still valid stays in place.
  if (advance || !FValid()) {
    do {
      if (ZelStatus s = NextValid(readerM.get(), nullptr)) {
        PromoLogError(s, __LINE__);
        ZelLog(0, 6, kIdent, "PromoRotation::NextValid cannot find valid promotion.\n");
        currentM = nullptr;
        break;
      }
    } while (!FValid());
  }
  if (!currentM) {
    ZelLog(0, 6, kIdent, "PromoRotation::SetupPromotion Could not find a valid Promotion");
    return 0;
  }
  DbObjId now = GetCurrentId();
  if (GetContextManager()) {
    if (advance) PostPromoEvent(old, now, 1);
    PostPromoEvent(now, DbNullObjId, 2);
  }
  ZelLog(0, 6, kIdent, "PromoRotation::NextValid %s\n", Utf8(Describe(currentM.get(), pPoolM).get()).c_str());
  return 1;
}

// PLAY is hinted for types 2 and 4. Type 1 gets it only when its target is an item of kind 3 whose
// list has a playable clip. Any doubt falls back to SELECT, and OnPlay then refuses the key.
RmId PromoRotation::GetPlayHint() {
  if (!currentM) return kPlayHintSelect;
  int32_t type = currentM->GetType();
  if (type == 2 || type == 4) return kPlayHintPlay;
  if (type != 1) return kPlayHintSelect;
  DbObjId id;
  if (GetIdFromData(&id)) return kPlayHintSelect;
  int32_t playable = 0;
  ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    playable = 0;
    ref<DbShowcaseItemHelper> helper;
    // Failures here return kZelOk with playable at 0: a target that is not such an item is an
    // ordinary answer, not an error for the job.
    if (DbShowcaseItemHelper::Create(pPoolM, id, &helper) || helper->GetItemKind() != 3) return kZelOk;
    ref<DbClipPlayList> list;
    if (helper->GetClipPlayList(&list) || !list) return kZelOk;
    return DbFAnyPlayableClip(pPoolM, list.get(), &playable);
  });
  return !s && playable ? kPlayHintPlay : kPlayHintSelect;
}

ZelStatus PromoRotation::Execute() {
  // Checked again because the promotion can expire or lose its target between set-up and the key
  // press.
  if (!FValid()) {
    Bonk();
    return errPromoNotValid;
  }
  // Posted before the run, so a promotion that then fails to open is recorded too.
  PostPromoEvent(GetCurrentId(), DbNullObjId, 3);
  ref<ZelString> unique;
  currentM->GetUniqueName(&unique);
  SetShowcaseOrigin("MI", unique.get());
  ZelStatus status = kZelOk;
  switch (currentM->GetType()) {
    case 1: {
      DbObjId id;
      status = GetIdFromData(&id) ? errPromoNothingToShow : PromoExecute(pPoolM, id);
      break;
    }
    case 2: {
      ref<DbClipPlayList> list;
      DbClipPlayList::NewDetached(&list, pPoolM);
      list->AddClipToPlay(Data(currentM.get()).get());
      int32_t playable = 0;
      if (DbFAnyPlayableClipRetried(pPoolM, list.get(), &playable) == 0 && playable)
        GotoContext(kClipsContext, 0, list.get());
      else
        status = errPromoClipNotFound;
      break;
    }
    case 3:
      status = errPromoFindActions;
      break;
    case 4:
      // Repeated just before the screen opens so that the globals hold this promotion's recording.
      // The playback context gets no object argument.
      if (ZelStatus s = FindRecording()) PromoLogError(s, __LINE__);
      GotoContext(kPlaybackContext, kPlaybackArgument, nullptr);
      break;
    default:
      status = errPromoTypeNotHandled;
      break;
  }
  PromoLogError(status, __LINE__);
  return status;
}

void PromoRotation::OnPlay() {
  if (GetPlayHint() != kPlayHintPlay) return Bonk();
  PlaySound(7);
  Execute();
}

ZelStatus PromoRotation::PromoExecute(ZelMempool* pool, const DbObjId& object) {
  if (object == DbNullObjId) return errPromoNothingToShow;
  uint16_t type = 0;
  // The status can be ignored because a failed read leaves the type at 0, which is handled below.
  TypeCodeOf(pool, object, &type);
  int32_t screen = 0;
  if (type == 0) {
    ZelLog(0, 6, kIdent, "PromoRotation::PromoExecute dbtNone returned error case \n");
    return errPromoNothingToShow;
  }
  // A container and its items share a screen; the type code in the parameters tells the screen
  // which of them was meant.
  if (type == 18 || type == 19) {
    screen = kShowcaseContext;
  } else if (type == 20 || type == 21) {
    screen = kPackageContext;
  } else {
    ZelLog(0, 6, kIdent, "PromoRotation::PromoExecute unknown type \n");
    return errPromoTypeNotHandled;
  }
  ref<PromoContextParams> params = new (pool) PromoContextParams(type, object);
  if (ContextManager* contexts = GetContextManager())
    contexts->GotoContext(screen, PromoContextParams::kTransitionArgument, params.get());
  return kZelOk;
}

// Uses a reader of its own, so the rotation keeps its place. That reader's reset flag is already
// spent by Restart, so NextValid fails at the end of the names and the listing makes one pass.
ref<ZelString> PromoRotation::BuildStatusText() {
  ref<PromoReader> reader = new (pPoolM) PromoReader(pPoolM);
  reader->Restart();
  UiTime now;
  now.Now();
  ref<ZelString> date;
  FormatDate(&date, now, pPoolM, false, false);
  std::string text = "NowGmt=" + std::to_string(now.GetDay()) + ", Date=" + Utf8(date.get()) + "\n\n";
  // NextValid and Validate work on currentM, so the current promotion is put aside here and
  // restored after the loop.
  ref<DbMenuItem> kept = currentM;
  for (;;) {
    int32_t reads = 0;
    if (NextValid(reader.get(), &reads)) break;
    // The count includes the names passed over on the way: two expired names before an entry give
    // "Reads:3".
    text += "Reads:" + std::to_string(reads) + " " + Utf8(Describe(currentM.get(), pPoolM).get());
    text += "\nStatus:";
    text += ZelErrorName(Validate());
    text += "\n\n";
  }
  currentM = kept;
  return Text(pPoolM, text);
}

void PromoRotation::ShowStatusView() {
  ref<ZelString> text = BuildStatusText();
  ShowDialog(Text(pPoolM, "MenuItem Back Door").get(), text.get());
  // The rotation's own reader keeps its place: the next set-up moves on.
  currentM = nullptr;
}

void PromoRotation::PlaySound(int32_t effect) { PlaySoundEffect(effect); }
// The leading colons reach the free function; without them this method would call itself.
void PromoRotation::Bonk() { ::Bonk(); }

void PromoRotation::GotoContext(int32_t id, int32_t argument, ZelCore* object) {
  if (ContextManager* contexts = GetContextManager()) contexts->GotoContext(id, argument, object);
}

void PromoRotation::ShowDialog(ZelString* title, ZelString* text) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  dialogs->PrepareDialog(title, text, 1);
  dialogs->AddMenuItem(RmGetString(kBackDoorChoice).get(), 0);
  dialogs->SetInitialSelection(0);
  dialogs->SetDefaultResult(0);
  dialogs->RunDialog(RmGetInteger(kDialogSeconds), 1, 0, nullptr);
}

namespace {

// The central menu's promotion: one rotation, moved on at every later visit.
class CentralPromoRotation : public CentralPromotion {
 public:
  explicit CentralPromoRotation(ZelMempool* pool) { rotationM.Initialise(pool); }
  // The first visit passes the initial 0 and later visits pass 1, so only a return to the menu
  // forces a step.
  int32_t Setup() override {
    int32_t shown = rotationM.SetupPromotion(rotationM.fAdvanceM);
    rotationM.fAdvanceM = 1;
    return shown;
  }
  ref<ZelString> GetDisplayName() override { return rotationM.GetDisplayName(); }
  // Without a promotion the answer is 0, not the SELECT hint PromoRotation would give.
  RmId GetPlayHint() override { return rotationM.GetCurrent() ? rotationM.GetPlayHint() : 0; }
  void OnPlay() override {
    if (!rotationM.GetCurrent()) return ::Bonk();
    rotationM.OnPlay();
  }
  void ShowStatusView() override { rotationM.ShowStatusView(); }

 private:
  PromoRotation rotationM;
};

}  // namespace

ZelStatus MakeCentralPromotion(ref<CentralPromotion>* out, ZelMempool* pool) {
  *out = new (pool) CentralPromoRotation(pool);
  return kZelOk;
}

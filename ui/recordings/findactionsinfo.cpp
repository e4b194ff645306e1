// What the viewer can do with a showing, a recording, a program or a
// program source, gathered once for the program-actions screen and the
// lists that hand it an item.
#include "ui/recordings/findactionsinfo.h"

#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbretry.h"
#include "db/config/dbsetupavconfig.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "db/schema/dbtheme.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/scheduler/themepass.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/zeldumper.h"
#include "satellite/card/cammsgppv.h"
#include "runtime/zellog.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/satelliteservices.h"
#include "ui/recordings/showingrecordings.h"
#include "video/videomanager.h"

namespace {

// Each create operation hands out a new info and then fills it inside the caller's job. The
// recording, showing and program paths meet in SetRspNoRetry, which settles the related objects
// from recording down to series, and go on to FillInRestNoRetry, which gathers program sources and
// derives the flags from those objects, so the order matters. The program-source path bypasses
// both and leaves the flags at their constructor values. Sources and titles sit in two arrays
// matched by index. NoRetry functions return their status to the enclosing job, while
// FRecordingNow, FIsPayPerView and SetThumbs run a retried job themselves.
constexpr ZelStatus kNotFound = 0x30001;
constexpr ZelStatus kBadArgument = 0x9000a;
constexpr RmId kRmManualTitle = 0x2008B;
constexpr int32_t kManualGuideBehavior = 3;
constexpr int32_t kPpvPriceOffset = 48;
// Ties the header's buffer size to the card's record size at compile time, so changing one without
// the other stops the build.
static_assert(kPpvDataBytes == static_cast<int32_t>(kPpvRecordBytes), "the card's purchase record");

// What a retried job repeats passes up unlogged.
bool FRetried(ZelStatus s) { return s == 0x21001 || s == 0x21005 || s == 0x10001 || s == 0x10014 || s == 0x30021; }

// where: the step's own words, which the line follows with the status name.
ZelStatus Report(ZelStatus status, const char* where) {
  if (status != kZelOk && !FRetried(status))
    ZelLog(0, 3, "findActionsInfo", "%s, err: %s", where, ZelErrorName(status));
  return status;
}
// Returns from the enclosing function on a nonzero status, so it fits only functions returning
// ZelStatus and relies on kZelOk being zero. The do/while makes it a single statement, which lets
// it stand under an unbraced if or else.
#define FAI_CHECK(expr, message)                                      \
  do {                                                                \
    if (ZelStatus fai_s = (expr)) return Report(fai_s, message);      \
  } while (0)

std::string ProfileName() {
  ref<ZelString> name;
  GetPvrProfileName(&name);
  return UiText(name.get());
}

// Without a video manager the answer is plain false, not an error.
bool FBeingRecorded(const DbObjId& recording) {
  ref<TvVideoManager> video = GetVideoManager();
  return video && video->IsRecordingInProgressLocked(recording) != 0;
}

// Finds the source's next occurrence in local time, converts it back for the station lookup and
// titles the source after the program showing then. When there is no such showing, the weekdays
// the source repeats on take the program's place.
ZelStatus ManualTitleNoRetry(ZelMempool* pool, TvRepeatingManual* source, ref<ZelString>* out) {
  ZelTime now;
  now.SetNow();
  const ZelTime local = TvToLocal(now);
  ZelTime next;
  TvRepeatingManual::GetNextOccurrence(&next, source, local, local, 0, source->GetStartTime(), source->GetDuration(),
                                       source->GetDays());
  ref<DbShowing> showing;
  // A default ZelTime means no further occurrence was found; the lookup is skipped and showing
  // stays null.
  if (next != ZelTime()) {
    ref<DbStationDay> day;
    int32_t index = 0;
    const ZelStatus s = DbFindShowingAtTime(source->GetStation(), TvFromLocal(next), &day, &index, &showing);
    // Not finding a showing is an ordinary result here and leads to the weekday title; other
    // failures go back to the job.
    if (s != kZelOk && s != kNotFound) return s;
  }
  ref<ZelString> title;
  ref<DbProgram> program;
  if (showing && showing->GetProgramObject(&program) == kZelOk && program)
    ShowingTitleToString(&title, pool, program.get(), false, false, false);
  else
    FormatWeekdays(&title, pool, source->GetDays(), false);
  UiOut(out, pool, UiFormatRes(kRmManualTitle, {UiText(title.get())}));
  return kZelOk;
}

}  // namespace

FindActionsInfo::FindActionsInfo()
    : ZelCore(kOwnerOsd),
      programSourcesM(Pool(), kOwnerOsd),
      sourceTitlesM(Pool(), kOwnerOsd),
      fNeighborUpM(0),
      fNeighborDownM(0),
      fRecordingAvailableM(0),
      fManualRecordingM(0),
      fEpisodiaAvailableM(0),
      fOnNowM(0),
      fInPastM(0),
      ePpvM(2),
      nPpvStatusM(0),
      fSkipPpvQueryM(0),
      fPpvChoiceM(0),
      fAudioOnlyM(0),
      nPpvServiceM(0) {
  thumbsM.Clear();
}

FindActionsInfo::~FindActionsInfo() = default;

ZelStatus FindActionsInfo::CreateForRecording(ZelMempool* pool, DbRecording* recording, ref<FindActionsInfo>* out) {
  *out = new (pool) FindActionsInfo();
  return (*out)->InitNoRetry(recording);
}

ZelStatus FindActionsInfo::CreateForShowing(ZelMempool* pool, DbShowing* showing, ref<FindActionsInfo>* out) {
  *out = new (pool) FindActionsInfo();
  return (*out)->InitNoRetry(showing);
}

ZelStatus FindActionsInfo::CreateForItem(ZelMempool* pool, DbShowing* showing, ZelString* affiliation,
                                         ref<FindActionsInfo>* out) {
  *out = new (pool) FindActionsInfo();
  (*out)->pAffiliationM = affiliation;
  // The affiliation is stored before this call, so the info carries it even when initialisation
  // fails.
  return (*out)->InitNoRetry(showing);
}

ZelStatus FindActionsInfo::CreateForProgramSource(ZelMempool* pool, TvProgramSource* source,
                                                  ref<FindActionsInfo>* out) {
  *out = new (pool) FindActionsInfo();
  return (*out)->InitNoRetry(source);
}

ZelStatus FindActionsInfo::CreateForProgram(ZelMempool* pool, DbProgram* program, ref<FindActionsInfo>* out) {
  *out = new (pool) FindActionsInfo();
  // Refused here because SetRspNoRetry takes a null program as "none given" and would succeed with
  // an info about nothing.
  if (!program) return kBadArgument;
  return (*out)->SetRspNoRetry(nullptr, nullptr, program, 0);
}

// Looks for a recording to attach to the showing, walking the list from its end and taking the
// first acceptable item. With presentation behaviors 1, 6, 4 in list order, and no manual item, 4
// and 6 are passed over and the item with 1 is taken. If none qualifies, the recording stays null
// and the info describes the showing alone.
ZelStatus FindActionsInfo::InitNoRetry(DbShowing* showing) {
  ZelCoreArray items(Pool(), kOwnerOsd);
  FAI_CHECK(GetRecordingListItems(showing, &items), "InitNoRetry: GetRecordingForShowingNoRetry");
  DbRecordingListItem* taken = nullptr;
  for (int32_t i = items.Count() - 1; i >= 0 && !taken; i--) {
    auto* item = static_cast<DbRecordingListItem*>(items.Get(i).get());
    const int32_t presentation = item->GetPresentationBehavior();
    if (presentation == 4 || presentation == 6 || presentation == 7) continue;
    if (item->GetProgramGuideBehavior() == kManualGuideBehavior) continue;
    taken = item;
  }
  ref<DbRecording> recording;
  if (taken) FAI_CHECK(DbRecordingBase::Fetch(taken->GetRecordingRef(), &recording), "InitNoRetry: Open recording");
  // The final 1 keeps repeating manual sources out of the showing's matches, in step with the
  // manual recordings passed over above.
  FAI_CHECK(SetRspNoRetry(recording.get(), showing, nullptr, 1), "InitNoRetry: SetRspNoRetry");
  return kZelOk;
}

// The recording must not be null. Manual sources are let in here (the final 0), unlike on the
// showing path.
ZelStatus FindActionsInfo::InitNoRetry(DbRecording* recording) {
  ref<DbShowing> showing;
  FAI_CHECK(recording->GetShowingObject(&showing), "InitNoRetry: GetShowing");
  return SetRspNoRetry(recording, showing.get(), nullptr, 0);
}

ZelStatus FindActionsInfo::InitNoRetry(TvProgramSource* source) {
  if (!source) return kBadArgument;
  ref<ZelString> title;
  // Fetched before any field is set, so a failure here leaves the info empty.
  FAI_CHECK(GetDisplayTitleNoRetry(Pool(), source, &title), "InitNoRetry: GetDisplayTitleNoRetry");
  if (source->GetSourceType() == kSourceSeriesPass) {
    pEpisodiaSourceM = source;
    FAI_CHECK(DbSeriesBase::Fetch(static_cast<TvEpisodia*>(source)->GetSeries(), &pSeriesM),
              "InitNoRetry: DbSeries::Open");
  }
  if (source->GetSourceType() == kSourceRepeatingManual) pManualSourceM = source;
  // Set for a source of whatever kind, whereas FillInRestNoRetry sets this title only from a
  // series pass.
  pEpisodiaTitleM = title;
  programSourcesM.Append(source);
  sourceTitlesM.Append(title.get());
  return kZelOk;
}

ZelStatus FindActionsInfo::SetRspNoRetry(DbRecording* recording, DbShowing* showing, DbProgram* program,
                                         int32_t fSkipManualSources) {
  pRecordingM = recording;
  pShowingM = showing;
  // Cleared first so that a call without a recording does not keep the behavior of an earlier one.
  pRecordingBehaviorM = nullptr;
  if (recording) {
    if (ZelStatus s = recording->GetRecordingBehaviorObject(&pRecordingBehaviorM)) return s;
  }
  // A program passed in wins; the showing's own is fetched only when none was given.
  pProgramM = program;
  if (!pProgramM && pShowingM)
    FAI_CHECK(pShowingM->GetProgramObject(&pProgramM), "SetRspNoRetry: pShowingM->GetProgram");
  pSeriesM = nullptr;
  // Either flag bit denies the program a series even if HasSeries reports one. Without a series
  // GetThumbs returns the cleared rating, and only a manual recording can still turn
  // fEpisodiaAvailableM on.
  if (pProgramM && !pProgramM->FBitsFlag1() && !pProgramM->FBitsFlag0() && pProgramM->HasSeries())
    FAI_CHECK(pProgramM->GetSeriesObject(&pSeriesM), "SetRspNoRetry: pProgramM->GetSeries");
  return FillInRestNoRetry(fSkipManualSources);
}

ZelStatus FindActionsInfo::FillInRestNoRetry(int32_t fSkipManualSources) {
  // The recording's sources go in before the showing's matches, and AddSource drops repeats, so a
  // source found both ways keeps its earlier place.
  if (pRecordingM)
    FAI_CHECK(FindProgramSourcesForRecordingNoRetry(),
              "FillInRestNoRetry: FindProgramSourcesForRecordingNoRetry");
  if (pShowingM)
    FAI_CHECK(FindProgramSourcesForShowingNoRetry(fSkipManualSources),
              "FillInRestNoRetry: FindProgramSourcesForShowingNoRetry");
  // There is no break, so the last source of each kind wins: for pass A, manual B, pass C,
  // pEpisodiaSourceM ends as C with C's title and pManualSourceM as B.
  for (int32_t i = 0; i < programSourcesM.Count(); i++) {
    auto* source = static_cast<TvProgramSource*>(programSourcesM.Get(i).get());
    if (source->GetSourceType() == kSourceSeriesPass) {
      pEpisodiaSourceM = source;
      pEpisodiaTitleM = static_cast<ZelString*>(sourceTitlesM.Get(i).get());
    }
    if (source->GetSourceType() == kSourceRepeatingManual) pManualSourceM = source;
  }
  if (pShowingM) {
    ref<DbChannelList> list;
    FAI_CHECK(DbGetChannelList(&list), "FillInRestNoRetry: Get channel list");
    const DbObjId station = pShowingM->GetStation();
    if (list && list->FInGuideForStation(station, false)) fRecordingAvailableM = 1;
    ref<DbChannelListItem> channel;
    // A missing list counts as not found, which leaves fAudioOnlyM as it was instead of failing
    // the whole info.
    const ZelStatus s = list ? list->GetChannelForStation(station, false, 0, nullptr, &channel) : kNotFound;
    if (s != kZelOk && s != kNotFound) return Report(s, "FillInRestNoRetry: GetChannelFromStationIdNoRetry");
    if (s == kZelOk && channel)
      FAI_CHECK(FAudioOnlyChannelNoRetry(Pool(), channel.get(), &fAudioOnlyM),
                "FillInRestNoRetry: FAudioOnlyChannelNoRetry");
  }
  if (pRecordingM && pRecordingBehaviorM)
    fManualRecordingM = pRecordingBehaviorM->GetProgramGuideBehavior() == kManualGuideBehavior;
  // Needs fRecordingAvailableM, which is set only with a showing, so an info created from a
  // program alone keeps this at 0.
  if (fRecordingAvailableM && (fManualRecordingM || (pSeriesM && pSeriesM->GetEpisodic() != 0)))
    fEpisodiaAvailableM = 1;
  if (pShowingM) {
    // A running recording outranks the clock: it counts as on now even if the showing's listed end
    // has passed.
    if (pRecordingM && FBeingRecorded(pRecordingM->GetObjectRef())) {
      fOnNowM = 1;
      fInPastM = 0;
    } else {
      ZelTime now, start, end;
      now.SetNow();
      pShowingM->GetStartTime(&start);
      pShowingM->GetEndTime(&end);
      // The start belongs to the showing and the end does not. For 20:00 to 21:00, 20:00 exactly
      // is on now; at 21:00 exactly both flags are 0, and any later moment is in the past.
      fOnNowM = start.Value() <= now.Value() && now.Value() < end.Value();
      fInPastM = end.Value() < now.Value();
    }
  }
  // GetPpvInfo stores a message only when none is held, so one left from earlier would block the
  // new one.
  pPpvMessageM = nullptr;
  return kZelOk;
}

bool FindActionsInfo::FHasSource(const DbObjId& id) const {
  // Compares ids, not pointers, because the two searches open their sources separately.
  for (int32_t i = 0; i < programSourcesM.Count(); i++)
    if (static_cast<TvProgramSource*>(programSourcesM.Get(i).get())->GetId() == id) return true;
  return false;
}

void FindActionsInfo::AddSource(TvProgramSource* source, ZelString* title) {
  if (FHasSource(source->GetId())) return;
  // The two appends belong together; adding to one array alone would shift titles against sources.
  programSourcesM.Append(source);
  sourceTitlesM.Append(title);
}

ZelStatus FindActionsInfo::FindProgramSourcesForRecordingNoRetry() {
  for (int32_t i = 0; i < pRecordingM->GetProgramSourceCount(); i++) {
    ref<TvProgramSource> source;
    FAI_CHECK(TvProgramSource::Open(pRecordingM->GetProgramSource(i), Pool(), &source),
              "FindProgramSourcesForRecordingNoRetry: Can't open source file");
    ref<ZelString> title;
    FAI_CHECK(GetDisplayTitleNoRetry(Pool(), source.get(), &title),
              "FindProgramSourcesForRecordingNoRetry: Can't get display title");
    AddSource(source.get(), title.get());
  }
  return kZelOk;
}

// Asks each listed source whether it includes the showing, so the work grows with the number of
// sources. The first failure ends the search, and sources already added stay in the arrays.
ZelStatus FindActionsInfo::FindProgramSourcesForShowingNoRetry(int32_t fSkipManualSources) {
  ZelArray ids(Pool(), kOwnerOsd);
  FAI_CHECK(GetAllEpisodiaIdsNoRetry(&ids), "FindProgramSourcesForShowingNoRetry: GetAllEpisodiaIdsNoRetry");
  for (int32_t i = 0; i < ids.Count(); i++) {
    ref<TvProgramSource> source;
    // The array holds bare numbers; pairing each with -1 makes the object id that Open takes.
    FAI_CHECK(TvProgramSource::Open(DbObjId{ids.Get(i), -1}, Pool(), &source),
              "FindProgramSourcesForShowingNoRetry: ProgramSource::OpenNoRetry");
    // Tested before FIncludesShowing so that a skipped manual source costs no matching.
    if (fSkipManualSources && source->GetSourceType() == kSourceRepeatingManual) continue;
    int32_t includes = 0;
    FAI_CHECK(source->FIncludesShowing(pShowingM.get(), &includes),
              "FindProgramSourcesForShowingNoRetry: FIncludesShowing");
    ref<ZelString> title;
    FAI_CHECK(GetDisplayTitleNoRetry(Pool(), source.get(), &title),
              "FindProgramSourcesForShowingNoRetry: GetDisplayTitleNoRetry");
    if (includes) AddSource(source.get(), title.get());
  }
  return kZelOk;
}

void FindActionsInfo::SetRecording(DbRecording* recording) { pRecordingM = recording; }

// A held recording is used directly. Otherwise the showing's list is searched from its end,
// passing over only presentation behavior 4. InitNoRetry is stricter, so this can answer true for
// a showing whose info holds no recording.
bool FindActionsInfo::FRecordingNow() {
  DbObjId recording = pRecordingM ? pRecordingM->GetObjectRef() : DbNullObjId;
  if (!pRecordingM && pShowingM) {
    ZelCoreArray items(Pool(), kOwnerOsd);
    const ZelStatus s = DbRetryJob(Pool(), [&]() {
      // The job body can run more than once; emptying the array first keeps items of a failed
      // attempt out of the result.
      items.Remove(0, items.Count());
      return GetRecordingListItems(pShowingM.get(), &items);
    });
    if (s != kZelOk) {
      ZelLog(0, 3, "findActionsInfo", "FRecordingNow: GetRecordingListItems, err: %s", ZelErrorName(s));
      return false;
    }
    for (int32_t i = items.Count() - 1; i >= 0; i--) {
      auto* item = static_cast<DbRecordingListItem*>(items.Get(i).get());
      if (item->GetPresentationBehavior() == 4) continue;
      recording = item->GetRecordingRef();
      break;
    }
  }
  if (recording == DbNullObjId) return false;
  return FBeingRecorded(recording);
}

// ePpvM is 0 for no, 1 for yes and 2 for not yet asked; a value outside that range, such as 5, is
// taken as 0. When the query fails it stays 2, so a retried job asks again.
ZelStatus FindActionsInfo::FIsPayPerViewNoRetry(int32_t* out) {
  if (ePpvM < 0 || ePpvM > 2) ePpvM = 0;
  if (ePpvM == 2) {
    if (!pShowingM) {
      ePpvM = 0;
    } else {
      int32_t ppv = 0;
      if (ZelStatus s = TvIsPayPerViewShowing(pShowingM.get(), &ppv)) return s;
      ePpvM = ppv ? 1 : 0;
    }
  }
  *out = ePpvM == 1;
  return kZelOk;
}

bool FindActionsInfo::FIsPayPerView() {
  int32_t flag = 0;
  const ZelStatus s = DbRetryJob(Pool(), [&]() { return FIsPayPerViewNoRetry(&flag); });
  // A failed job reads as "not pay-per-view" but leaves ePpvM unsettled, so a later call asks
  // again.
  return s == kZelOk && flag;
}

// The most specific choice wins: the recording's own quality, then the series pass's, then the
// manual source's. GetRecordQuality() decides when the info has none of them.
int32_t FindActionsInfo::GetInitialRecordQuality() {
  if (pRecordingM) return pRecordingM->GetRecordQuality();
  if (pEpisodiaSourceM) return pEpisodiaSourceM->GetRecordQuality();
  if (pManualSourceM) return pManualSourceM->GetRecordQuality();
  return GetRecordQuality();
}

bool FindActionsInfo::FContentTypeFive() const { return pRecordingM && pRecordingM->GetContentType() == 5; }

bool FindActionsInfo::FScheduledOrRecording() const {
  if (!pRecordingM) return false;
  const int32_t state = pRecordingM->GetState();
  return state == 3 || state == 6 || state == 7;
}

void FindActionsInfo::GetRecordingBehavior(ref<DbRecordingBehavior>* out) const { *out = pRecordingBehaviorM; }

// Looks the rating up on each call and does not touch thumbsM, so the two can differ.
DbThumbsRating FindActionsInfo::GetThumbs() {
  DbThumbsRating rating;
  rating.Clear();
  if (!pSeriesM) return rating;
  GetThumbsForSeries(pSeriesM->GetObjectRef(), ProfileName(), &rating);
  return rating;
}

ZelStatus FindActionsInfo::SetThumbsNoRetry(DbThumbsRating rating) {
  const std::string profile = ProfileName();
  // The series is written first, and a failure there skips the showing. With neither object the
  // call succeeds without writing.
  if (pSeriesM)
    FAI_CHECK(SetThumbsForSeriesNoRetry(pSeriesM->GetObjectRef(), profile, rating),
              "SetThumbsNoRetry: SetThumbsForSeriesNoRetry");
  if (pShowingM)
    FAI_CHECK(SetThumbsForShowingNoRetry(pShowingM->GetObjectRef(), profile, rating),
              "SetThumbsNoRetry: SetThumbsForShowingNoRetry");
  return kZelOk;
}

ZelStatus FindActionsInfo::SetThumbs(DbThumbsRating rating) {
  // The preferences are written through the database core, which needs a
  // file-system transaction of its own inside the job.
  return DbRetryJob(Pool(), [&]() {
    // The transaction's status becomes the job's, so a retried status runs the whole transaction
    // again, not just the failed write.
    return DbInTransaction([&](TmTransaction*) { return SetThumbsNoRetry(rating); });
  });
}

ZelStatus FindActionsInfo::GetPpvInfo(DbShowing* showing, ZelCore* purchaseMenu, int32_t* status, int32_t* extra) {
  // Returns with status and extra untouched, so the caller must initialise both.
  if (fSkipPpvQueryM) return kZelOk;
  ref<PayPerView> message;
  const ZelStatus s = GetPpvPurchaseInfo(Pool(), showing, purchaseMenu, &message, status, &nPpvServiceM, extra);
  // Recorded whatever the query returned, which is another reason for status to hold a value
  // beforehand.
  nPpvStatusM = *status;
  // The first message is kept over later queries; SetPpvMessage replaces it and FillInRestNoRetry
  // clears it.
  if (s == kZelOk && !pPpvMessageM) pPpvMessageM = message;
  return s;
}

void FindActionsInfo::SetPpvMessage(PayPerView* message) { pPpvMessageM = message; }

uint32_t FindActionsInfo::GetPpvCookie() const { return pPpvMessageM ? pPpvMessageM->GetCookie() : 0; }

void FindActionsInfo::GetPpvData(uint8_t* buffer) const {
  memset(buffer, 0, kPpvDataBytes);
  if (pPpvMessageM) pPpvMessageM->GetText(buffer);
}

int32_t FindActionsInfo::GetPpvPrice() const {
  // -1 keeps "no message" apart from a price of 0, which the zeroed buffer would otherwise give.
  if (!pPpvMessageM) return -1;
  uint8_t record[kPpvDataBytes];
  GetPpvData(record);
  // High byte first: 0x01 and 0xF3 give 256 + 243 = 499.
  return record[kPpvPriceOffset] << 8 | record[kPpvPriceOffset + 1];
}

void FindActionsInfo::DumpState(ZelDumper* dumper) const {
  auto id = [&](const char* name, const ZelCore* object, const DbObjId& ref) {
    // A null object writes no field at all. The arguments are evaluated before this test, which is
    // why the calls below guard each GetObjectRef themselves.
    if (object) dumper->DumpField(name, "%ld/%ld", static_cast<long>(ref.idFile), static_cast<long>(ref.idSubobject));
  };
  // Passes the null id, so the dump shows only that an image is present.
  id("pBannerImageM", pBannerImageM.get(), DbNullObjId);
  id("pRecordingM", pRecordingM.get(), pRecordingM ? pRecordingM->GetObjectRef() : DbNullObjId);
  id("pShowingM", pShowingM.get(), pShowingM ? pShowingM->GetObjectRef() : DbNullObjId);
  id("pProgramM", pProgramM.get(), pProgramM ? pProgramM->GetObjectRef() : DbNullObjId);
  id("pSeriesM", pSeriesM.get(), pSeriesM ? pSeriesM->GetObjectRef() : DbNullObjId);
  auto flag = [&](const char* name, int32_t value) { dumper->DumpField(name, "%s", value ? "true" : "false"); };
  flag("fNeighborUpM", fNeighborUpM);
  flag("fNeighborDownM", fNeighborDownM);
  flag("fRecordingAvailableM", fRecordingAvailableM);
  flag("fManualRecordingM", fManualRecordingM);
  flag("fEpisodiaAvailableM", fEpisodiaAvailableM);
  flag("fOnNowM", fOnNowM);
  flag("fInPastM", fInPastM);
  dumper->DumpField("ePpvM", "%d", ePpvM);
}

ZelStatus GetDisplayTitleNoRetry(ZelMempool* pool, TvProgramSource* source, ref<ZelString>* out) {
  switch (source->GetSourceType()) {
    case kSourceSeriesPass: {
      auto* pass = static_cast<TvEpisodia*>(source);
      ref<DbSeries> series;
      if (ZelStatus s = DbSeriesBase::Fetch(pass->GetSeries(), &series)) return s;
      return GetSeriesAndStationText(pool, series.get(), pass->GetStation(), false, out, true);
    }
    case kSourceRepeatingManual:
      return ManualTitleNoRetry(pool, static_cast<TvRepeatingManual*>(source), out);
    case kSourceThemePass: {
      ref<DbTheme> theme;
      if (ZelStatus s = DbThemeBase::Fetch(static_cast<TvThemePass*>(source)->GetTheme(), &theme)) return s;
      // A nameless theme gets a fixed text, so the row still has something to show.
      if (theme->HasName())
        theme->GetName(out);
      else
        UiOut(out, pool, "Untitled Yearnix");
      return kZelOk;
    }
    case kSourceFuzzy:
      UiOut(out, pool, "FUZZY SOURCE");
      return kZelOk;
    case kSourceCaptureRequest:
      UiOut(out, pool, "CaptureRequest");
      return kZelOk;
    // Succeeds without a title. The searches then append a null title beside the source, which
    // keeps the two arrays aligned, so readers of sourceTitlesM must expect null.
    default:
      return kZelOk;
  }
}

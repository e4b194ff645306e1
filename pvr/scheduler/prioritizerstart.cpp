// The box's side of the suggestions engine: its services over this box's
// database and its start and stop beside the scheduler.
#include "pvr/scheduler/prioritizerstart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/query/dbtmslookup.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbprogram.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "graphics/resourcemanager.h"
#include "db/core/dbnamepath.h"
#include "events/evtpipe.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/suggestions/ratingengine.h"
#include "pvr/suggestions/seriesprediction.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/zellog.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/card/satconfig.h"

namespace {

constexpr const char* kIdent = "prioritizer";
constexpr const char* kPendingDirectory = "/Recording/Pending";
constexpr char kNoReRecordDirectory[] = "/Recording/NoReRecord";
constexpr uint32_t kRmThumbsLogInterval = 0x180035;
constexpr int32_t kCancelSuggestionDropped = 7;
constexpr ZelStatus kNameNotFound = 0x70001;
constexpr ZelStatus kObjectGone = 0x30001;
constexpr int32_t kPendingState = 1;
constexpr int32_t kShowingArrayOwner = 3;
constexpr int32_t kSelectionSuggestion = 6;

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

ZelStatus StoreScore(ZelMempool* pool, DbObjId recording, DbThumbsRating score) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecordingListUpdater> updater;
    if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
    updater->GetRecording()->SetScore(static_cast<int32_t>(score.Word()));
    return updater->Update();
  });
}

// The pending recording that stands for a suggestion: State 1, the rating
// as its score and sub-priority, kept until the showing ends, with a copy
// of the guide's showing.
ZelStatus CreatePending(ZelMempool* pool, const Top100Entry& candidate, DbThumbsRating rating, DbObjId* out) {
  *out = DbNullObjId;
  // Read in a job of its own: not inside ours.
  const int32_t quality = TvDbUtil::GetDefaultRecordQuality();
  ref<DbRecording> made;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbShowing> showing;
    if (ZelStatus s = DbShowing::Fetch(candidate.showingM, &showing)) return s;
    if (!showing || showing->FIsNew()) return kObjectGone;
    ref<DbRecordingList> list;
    if (ZelStatus s = TvGetRecordingList(&list)) return s;
    ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::CreateEmpty(list.get());
    if (ZelStatus s = updater->GetError()) return s;
    ref<DbRecording> r = updater->GetRecording();
    ref<DbRecordingBehavior> behavior = updater->GetRecordingBehavior();
    if (!r || !behavior || !updater->GetShowing()) return updater->GetError();
    r->SetState(kPendingState);
    r->SetSelectionType(kSelectionSuggestion);
    r->SetScore(static_cast<int32_t>(rating.Word()));
    r->SetSubPriority(static_cast<int32_t>(rating.Word()));
    r->SetUsedBy(1);
    r->SetRecordQuality(quality);
    ZelTime end;
    showing->GetEndTime(&end);
    r->SetExpirationTime(end);
    behavior->SetTunerBehavior(7);
    behavior->SetDiskBehavior(10);
    behavior->SetProgramGuideBehavior(5);
    behavior->SetPresentationBehavior(6);
    updater->GetShowing()->AssignFrom(showing.get());
    updater->GetShowing()->ClearApgScheduleEvent();
    if (ZelStatus s = updater->Update()) return s;
    made = updater->GetRecording();  // the stored one now
    return kZelOk;
  });
  // The new object's id is its own only once the job has committed.
  if (status == kZelOk && made) *out = made->GetObjectRef();
  return status;
}

// Up to query.max in-guide showings in start-time order, from query.from
// on or continuing after query.after (which is not answered again).
ZelStatus GuideShowings(ZelMempool* pool, const ShowingQuery& query, std::vector<GuideShowing>* out) {
  out->clear();
  if (query.max <= 0) return kZelOk;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    out->clear();
    ref<DbShowing> after;
    int64_t from = query.from;
    if (query.fAfter) {
      if (ZelStatus s = DbShowing::Fetch(query.after.showing, &after)) return s;
      from = query.after.start;
    }
    ZelCoreArray found(pool, kShowingArrayOwner);
    ZelTime time(from * ZelTime::kNsPerSec);
    const int32_t genre = query.genre == 0 ? -1 : query.genre;
    if (ZelStatus s = DbBrowseShowingsByGenre(kDbBrowseInGuide, genre, time, after.get(), 1, query.max + 1, &found))
      return s;
    for (int32_t i = 0; i < found.Count() && static_cast<int32_t>(out->size()) < query.max; i++) {
      auto* showing = static_cast<DbShowing*>(found.Get(i).get());
      GuideShowing g;
      g.showing = showing->GetObjectRef();
      if (query.fAfter && g.showing.idFile == query.after.showing.idFile &&
          g.showing.idSubobject == query.after.showing.idSubobject)
        continue;
      ZelTime start, end;
      showing->GetStartTime(&start);
      showing->GetEndTime(&end);
      g.station = showing->GetStation().idFile;
      g.start = start.Value() / ZelTime::kNsPerSec;
      g.end = end.Value() / ZelTime::kNsPerSec;
      out->push_back(g);
    }
    return kZelOk;
  });
}

std::string ViewerName() {
  ref<ZelString> name;
  GetPvrProfileName(&name);
  return name && name->Utf8() ? name->Utf8() : "a";
}

// What the naive-Bayes model reads of a program.
ProgramFacts FactsOf(const DbProgram* program) {
  ProgramFacts facts;
  ref<ZelString> text;
  program->GetTitle(&text);
  if (text && text->Utf8()) facts.title = text->Utf8();
  auto names = [&](int32_t n, auto get, std::vector<std::string>* out) {
    for (int32_t i = 0; i < n; i++) {
      ref<ZelString> name;
      get(i, &name);
      if (name && name->Utf8()) out->push_back(name->Utf8());
    }
  };
  names(program->GetActorCount(), [&](int32_t i, ref<ZelString>* o) { program->GetActor(i, o); }, &facts.actors);
  names(program->GetWriterCount(), [&](int32_t i, ref<ZelString>* o) { program->GetWriter(i, o); }, &facts.writers);
  names(program->GetDirectorCount(), [&](int32_t i, ref<ZelString>* o) { program->GetDirector(i, o); },
        &facts.directors);
  for (int32_t i = 0; i < program->GetGenreCount(); i++) facts.genres.push_back(program->GetGenre(i));
  return facts;
}

// The trace of the program rated last; none when it cannot be opened.
FILE* OpenRatingTrace() {
  int fd = open(KeluPath("/var/tmp/rating_debug.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

// The program's id has a "/Recording/NoReRecord" entry.
bool FInNoReRecord(ZelMempool* pool, const DbProgram* program) {
  ref<ZelString> id;
  TvGetProgramIdString(pool, program, &id);
  if (!id || !*id->Utf8()) return false;
  ref<ZelString> entry;
  DbNoReRecordEntry(&entry, pool, id->Utf8(), 0, 0, 0);
  // The directory's key form of the id: the part of an entry before ":".
  std::string key = entry->Utf8() + strlen(kNoReRecordDirectory) + 1;
  key = key.substr(0, key.find(':')) + ":";
  DbReadOnlyTxnGuard readOnly;
  NmPrefixScan scan(pool, kNoReRecordDirectory, key.c_str());
  return scan.FValid();
}

// The series' rating predicted from the viewer's ratings of the series the
// guide correlates with it; none when nothing usable is known. Inside the
// caller's job.
ZelStatus PredictForSeriesNoRetry(ZelMempool* pool, const std::string& viewer, const DbSeries* series,
                                  DbThumbsRating* out, FILE* trace) {
  out->Clear();
  ref<ZelString> tms;
  if (series->HasTmsId()) series->GetTmsId(&tms);
  if (!tms || !tms->Utf8() || !*tms->Utf8()) {
    const DbObjId id = series->GetObjectRef();
    if (trace)
      fprintf(trace, "PredictForSeries %ld/%ld doesnt have tmsid.\n", static_cast<long>(id.idFile),
              static_cast<long>(id.idSubobject));
    return kZelOk;
  }
  if (trace) fprintf(trace, "Correlation found for id %s\n", tms->Utf8());
  ZelCoreArray ids(pool, kShowingArrayOwner);
  ZelArray values(pool, kShowingArrayOwner);
  ZelStatus status = DbGetCorrelatedProgramIds(pool, tms.get(), &ids, &values);
  if (status == errDbNotFound) return kZelOk;
  if (status != kZelOk) return status;
  std::vector<std::string> titles;
  std::vector<CorrelatedRating> used;
  for (int32_t i = 0; i < ids.Count() && i < values.Count(); i++) {
    auto* id = static_cast<ZelString*>(ids.Get(i).get());
    if (!id || !id->Utf8()) continue;
    DbObjId found = DbNullObjId;
    status = DbSimpleQuery::FindProgramByTmsId(id->Utf8(), 1, &found);
    if (status == errDbNotFound) continue;  // not in the guide
    if (status != kZelOk) return status;
    ref<DbSeries> other;
    if (ZelStatus s = DbSeries::Fetch(found, &other)) return s;
    if (!other) continue;
    DbThumbsRating rating;
    {
      DbReadOnlyTxnGuard readOnly;
      if (ZelStatus s = GetThumbsForSeriesNoRetry(found, viewer, &rating)) return s;
    }
    if (!rating.FKind2() && !rating.FKind3()) continue;
    ref<ZelString> title;
    other->GetTitle(&title);
    titles.push_back(title && title->Utf8() ? title->Utf8() : "");
    used.push_back(CorrelatedRating{static_cast<uint8_t>(values.Get(i) & 0xFF), rating, nullptr});
  }
  for (size_t i = 0; i < used.size(); i++) used[i].title = titles[i].c_str();
  PredictFromCorrelated(used.data(), static_cast<int>(used.size()), out, trace);
  return kZelOk;
}

// The rating engine's answer for a stored program of series (whose stored
// rating is stored): the viewer's own rating, else the correlated series'
// prediction, else the model. Inside the caller's job.
// REQUIRES: the profile's lock.
ZelStatus RateProgramNoRetry(ZelMempool* pool, Profile* profile, const DbProgram* program, const DbSeries* series,
                             DbThumbsRating stored, const std::string& viewer, FILE* trace, DbThumbsRating* out) {
  RateProgramInputs in;
  in.program = program->GetObjectRef();
  in.fNew = program->FIsNew();
  in.fRubbish = program->FBitsFlag0() || program->FBitsFlag1();
  in.seriesRating = stored;
  ref<ZelString> title;
  series->GetTitle(&title);
  if (title && title->Utf8()) in.seriesTitle = title->Utf8();
  const ProgramFacts facts = FactsOf(program);
  auto correlations = [&](DbThumbsRating* rating) {
    return PredictForSeriesNoRetry(pool, viewer, series, rating, trace);
  };
  auto naiveBayes = [&](DbThumbsRating* rating) {
    NaiveBayesRateFacts(profile, facts, rating, trace);
    return kZelOk;
  };
  return RateProgramDecide(in, correlations, naiveBayes, out, trace);
}

// On a unit with digital tuners, a channel whose definition carries sound
// but no picture. Inside the caller's job.
ZelStatus FAudioOnlyChannelNoRetry(const DbChannelListItem* channel, bool* out) {
  *out = false;
  if (UnitDigitalTunerCount() <= 0) return kZelOk;
  int32_t ac3 = 0, language = 0;
  if (ZelStatus s = FDolbyDigitalNoRetry(&ac3)) return s;
  if (ZelStatus s = GetAudioLanguageNoRetry(&language)) return s;
  const DbObjId channelRef = channel->GetChannelRef();
  ref<DbApgChannel> guideChannel;
  ref<DbApgChannelDefinition> definition;
  ZelStatus s = GetApgChannelDefinition(&channelRef, &guideChannel, &definition);
  // Only a retry can change a lasting failure's answer: as a status it
  // would hold the night walk on this showing for good.
  if (s != kZelOk) return TvDbUtil::FTransient(s) ? s : kZelOk;
  uint16_t video = 0, audio = 0, c7 = 0;
  s = GetChannelScids(definition.get(), language, &video, &audio, &c7, &ac3);
  if (s != kZelOk) return TvDbUtil::FTransient(s) ? s : kZelOk;
  *out = FAudioOnlyServiceIds(true, video, audio);
  return kZelOk;
}

// Rates the showing's program and offers it to the list, inside the
// caller's retried job.
ZelStatus EvaluateShowingNoRetry(ZelMempool* pool, Prioritizer* prioritizer, const GuideShowing& g) {
  ref<DbShowing> showing;
  if (ZelStatus s = DbShowing::Fetch(g.showing, &showing)) return s;
  ref<DbChannelList> channels;
  if (ZelStatus s = DbGetChannelList(&channels)) return s;
  // Only a showing on a channel the guide carries, with a picture, is rated.
  if (!channels || !channels->FInGuideForStation(showing->GetStation(), false)) return kZelOk;
  ref<DbChannelListItem> channel;
  if (ZelStatus s = channels->GetChannelForStation(showing->GetStation(), false, 0, nullptr, &channel)) return s;
  bool audioOnly = false;
  if (ZelStatus s = FAudioOnlyChannelNoRetry(channel.get(), &audioOnly)) return s;
  if (audioOnly) return kZelOk;
  ref<DbProgram> program;
  if (ZelStatus s = showing->GetProgramObject(&program)) return s;
  if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return kZelOk;
  ref<DbSeries> seriesObject;
  if (ZelStatus s = program->GetSeriesObject(&seriesObject)) return s;
  if (!seriesObject) return kObjectGone;
  const DbObjId series = program->GetSeries();
  const std::string viewer = ViewerName();
  DbThumbsRating stored;
  {
    DbReadOnlyTxnGuard readOnly;
    if (ZelStatus s = GetThumbsForSeriesNoRetry(series, viewer, &stored)) return s;
  }
  // Without the viewer's profile nothing is rated: a rating of none must
  // not overwrite the series' own.
  Profile* profile = prioritizer->GetProfile();
  if (!profile) return kZelOk;
  const DbObjId programRef = program->GetObjectRef();
  const ProgramFacts facts = FactsOf(program.get());
  DbThumbsRating rating;
  FILE* trace = OpenRatingTrace();
  profile->Lock();
  ZelStatus status =
      RateProgramNoRetry(pool, profile, program.get(), seriesObject.get(), stored, viewer, trace, &rating);
  profile->Unlock();
  if (trace) fclose(trace);
  if (status) return status;
  const bool changed = rating.Word() != stored.Word();
  if (changed) {
    DbTxnGuard guard;
    if (ZelStatus s = guard.End(SetThumbsForSeriesNoRetry(series, viewer, rating))) return s;
  }
  if (!FInNoReRecord(pool, program.get())) {
    Top100* list = prioritizer->GetTop100();
    list->Lock();
    if (rating.FKind2()) {
      bool removed = false;
      status = list->RemoveAt(-1, programRef, &removed);
    } else {
      Top100::Offered offer;
      offer.entry.programM = programRef;
      offer.entry.showingM = g.showing;
      offer.entry.seriesM = series;
      offer.entry.tEndM = g.end;
      offer.entry.sTitleM = facts.title;
      offer.fShowingStored = !showing->FIsNew();
      status = list->Offer(offer, rating, changed);
    }
    list->Unlock();
    if (status) return status;
  }
  // The walk reads each of these once: let them go first.
  DbDemoteInCache(showing.get());
  DbDemoteInCache(program.get());
  DbDemoteInCache(seriesObject.get());
  return kZelOk;
}

// The re-rating of one program for the changed profile, in a retried job.
ZelStatus RerateProgram(ZelMempool* pool, Prioritizer* prioritizer, DbObjId programRef, DbThumbsRating* out) {
  out->Clear();
  Profile* profile = prioritizer->GetProfile();
  if (!profile || programRef.idFile == 0) return kZelOk;
  const std::string viewer = ViewerName();
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    out->Clear();
    ref<DbProgram> program;
    if (ZelStatus s = DbProgram::Fetch(programRef, &program)) return s;
    if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !program->HasSeries()) return kZelOk;
    ref<DbSeries> series;
    if (ZelStatus s = program->GetSeriesObject(&series)) return s;
    if (!series) return kObjectGone;
    DbThumbsRating stored;
    {
      DbReadOnlyTxnGuard readOnly;
      if (ZelStatus s = GetThumbsForSeriesNoRetry(program->GetSeries(), viewer, &stored)) return s;
    }
    profile->Lock();
    ZelStatus s = RateProgramNoRetry(pool, profile, program.get(), series.get(), stored, viewer, nullptr, out);
    profile->Unlock();
    return s;
  });
  if (status) ZelLog(0, priinfo, kIdent, "%s at line %d", ZelErrorName(status), __LINE__);
  return status;
}

// Candidate i's objects, each fetched in a retried job of its own; one
// that cannot be fetched reads as missing. REQUIRES: the list's lock.
WalkCandidate FetchWalkCandidate(ZelMempool* pool, Top100& list, int i) {
  WalkCandidate c;
  const DbObjId program = list.GetProgramRefAt(i), showing = list.GetShowingRefAt(i);
  const DbObjId recording = list.GetRecordingRefAt(i);
  // A reference only the cache knows is an object that is gone.
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbProgram> p;
    if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
    return p && !p->FIsNew() ? kZelOk : kObjectGone;
  });
  if (program == DbNullObjId || status) return c;
  c.program = program;
  status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbShowing> s;
    if (ZelStatus st = DbShowing::Fetch(showing, &s)) return st;
    return s && !s->FIsNew() ? kZelOk : kObjectGone;
  });
  if (!(showing == DbNullObjId) && status == kZelOk) {
    c.fShowing = true;
    c.showing = showing;
  }
  int32_t state = 0;
  if (!(recording == DbNullObjId) && FetchState(pool, recording, &state) == kZelOk) {
    c.recording = recording;
    c.recordingState = state;
  }
  return c;
}

// The program's id text, "" when it cannot be read.
std::string ProgramIdText(ZelMempool* pool, DbObjId program) {
  std::string text;
  DbRetryJob(pool, [&]() -> ZelStatus {
    text.clear();
    ref<DbProgram> p;
    if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
    ref<ZelString> id;
    TvGetProgramIdString(pool, p.get(), &id);
    if (id && id->Utf8()) text = id->Utf8();
    return kZelOk;
  });
  return text;
}

// The explicit-recordings walk drops a suggestion whose showing left the
// guide, or whose program was recorded before by another recording.
bool FDropExplicit(ZelMempool* pool, const WalkCandidate& c) {
  if (!TvDbUtil::FShowingStillValid(pool, c.showing)) return true;
  const std::string id = ProgramIdText(pool, c.program);
  return !TvDbUtil::FNoOtherNoReRecord(pool, id.c_str(), c.recording);
}

// The unrecordable walk drops a suggestion whose showing left the guide or
// whose channel is no longer in it. One whose channel cannot be read stays.
bool FDropUnrecordable(ZelMempool* pool, const WalkCandidate& c) {
  if (!TvDbUtil::FShowingStillValid(pool, c.showing)) return true;
  bool inGuide = true;
  DbRetryJob(pool, [&]() -> ZelStatus {
    inGuide = true;
    ref<DbShowing> showing;
    if (ZelStatus s = DbShowing::Fetch(c.showing, &showing)) return s;
    ref<DbChannelList> channels;
    if (ZelStatus s = DbGetChannelList(&channels)) return s;
    if (channels) inGuide = channels->FInGuideForStation(showing->GetStation(), false);
    return kZelOk;
  });
  return !inGuide;
}

// What a rated program teaches: its facts, and for a rating made on a
// showing (kind 0) that showing, to be rated again.
ZelStatus TeachFacts(ZelMempool* pool, const TeachEvent& t, ProgramFacts* facts, GuideShowing* g) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbProgram> program;
    if (t.subCode == 0) {
      ref<DbShowing> showing;
      if (ZelStatus s = DbShowing::Fetch(t.reference, &showing)) return s;
      if (!showing || showing->FIsNew()) return kObjectGone;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      ZelTime start, end;
      showing->GetStartTime(&start);
      showing->GetEndTime(&end);
      g->showing = t.reference;
      g->station = showing->GetStation().idFile;
      g->start = start.Value() / ZelTime::kNsPerSec;
      g->end = end.Value() / ZelTime::kNsPerSec;
    } else {
      if (ZelStatus s = DbProgram::Fetch(DbObjId{t.reference.idFile, -1}, &program)) return s;
    }
    if (!program || program->FIsNew()) return kObjectGone;
    *facts = FactsOf(program.get());
    return kZelOk;
  });
}

bool LineupGeneration(ZelMempool* pool, int32_t* generation) {
  ref<DbChannelList> list;
  if (DbRetryJob(pool, [&]() -> ZelStatus { return DbGetChannelList(&list); }) || !list) return false;
  *generation = list->GetChangeCount();
  return true;
}

}  // namespace

void LoadPendingSuggestions(ZelMempool* pool, Top100* list, bool fDeleteRejected) {
  const std::string viewer = ViewerName();
  std::vector<DbObjId> rejected;
  NmScanNoTrans scan(pool, kPendingDirectory, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    Top100Entry entry;
    entry.recordingM = DbObjId{scan.GetFsId(), -1};
    int32_t state = 0, selection = 0;
    bool fShowingStored = false;
    DbThumbsRating rating;
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbRecording> r;
      ref<DbShowing> showing;
      ref<DbProgram> program;
      if (ZelStatus s = DbRecording::Fetch(entry.recordingM, &r)) return s;
      if (ZelStatus s = r->GetShowingObject(&showing)) return s;
      if (!showing) return kObjectGone;
      state = r->GetState();
      selection = r->GetSelectionType();
      // The recording keeps its own copy: the guide's showing is the one
      // stored at the same station and time.
      ref<DbStationDay> day;
      ref<DbShowing> guide;
      int32_t index = 0;
      ZelTime start, end;
      showing->GetStartTime(&start);
      showing->GetEndTime(&end);
      ZelStatus found = DbFindShowingAtTime(showing->GetStation(), start, &day, &index, &guide);
      if (found && found != errDbNotFound) return found;
      fShowingStored = found == kZelOk && guide && !guide->FIsNew();
      if (fShowingStored) entry.showingM = guide->GetObjectRef();
      entry.tEndM = end.Value() / ZelTime::kNsPerSec;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      if (!program) return kObjectGone;
      entry.programM = program->GetObjectRef();
      entry.seriesM = program->GetSeries();
      entry.sTitleM = FactsOf(program.get()).title;
      if (!entry.seriesM.idFile) return kZelOk;
      DbReadOnlyTxnGuard readOnly;
      return GetThumbsForSeriesNoRetry(entry.seriesM, viewer, &rating);
    });
    if (status) {
      ZelLog(0, priinfo, kIdent, "LoadFromPending got %s", ZelErrorName(status));
      continue;
    }
    if (selection != kSelectionSuggestion) continue;
    if (list->AddLoaded(entry, fShowingStored, rating, state) == Top100::LoadVerdict::kDelete)
      rejected.push_back(entry.recordingM);
  }
  list->FinishLoad();
  if (!fDeleteRejected) return;
  for (const DbObjId& id : rejected) TvDbUtil::DeleteRecording(pool, id, kCancelSuggestionDropped, nullptr, nullptr);
}

std::unique_ptr<Top100> ReadPendingSuggestions(ZelMempool* pool) {
  auto list = std::make_unique<Top100>(MakeBoxPrioritizerServices(pool).ratings);
  list->Lock();
  LoadPendingSuggestions(pool, list.get(), false);
  list->Unlock();
  return list;
}

PrioritizerServices MakeBoxPrioritizerServices(ZelMempool* pool) {
  PrioritizerServices s;
  s.now = [] {
    ZelTime t;
    t.SetNow();
    return t.Value();
  };
  // The zone and daylight saving of the setup, as the screens show time.
  s.localOffset = [](int64_t now) {
    ZelTime local;
    ZelTime::AddSeconds(&local, ZelTime(now), GetTimeZoneOffset(1), FDaylightSavings(1));
    return local.Value() - now;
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
  s.showings = [pool](const ShowingQuery& query, std::vector<GuideShowing>* out) {
    return GuideShowings(pool, query, out);
  };
  s.evaluate = [pool](Prioritizer* prioritizer, const GuideShowing& showing) {
    return DbRetryJob(pool, [&]() { return EvaluateShowingNoRetry(pool, prioritizer, showing); });
  };
  s.rate = [pool](Prioritizer* prioritizer, DbObjId program, DbThumbsRating* out) {
    return RerateProgram(pool, prioritizer, program, out);
  };
  s.walkFetch = [pool](Top100& list, int i) { return FetchWalkCandidate(pool, list, i); };
  s.fDropExplicit = [pool](const WalkCandidate& c) { return FDropExplicit(pool, c); };
  s.fDropUnrecordable = [pool](const WalkCandidate& c) { return FDropUnrecordable(pool, c); };
  s.teachFacts = [pool](const TeachEvent& t, ProgramFacts* facts, GuideShowing* showing) {
    return TeachFacts(pool, t, facts, showing);
  };
  s.loadPending = [pool](Top100& list) { LoadPendingSuggestions(pool, &list, true); };
  s.explicitPrograms = [pool] { return ExplicitPrograms(pool); };
  s.pending.fetchState = [pool](DbObjId recording, int32_t* state) { return FetchState(pool, recording, state); };
  s.pending.deleteRecording = [pool](DbObjId recording) {
    TvDbUtil::DeleteRecording(pool, recording, kCancelSuggestionDropped, nullptr, nullptr);
  };
  s.pending.storeScore = [pool](DbObjId recording, DbThumbsRating score) { return StoreScore(pool, recording, score); };
  s.pending.create = [pool](const Top100Entry& candidate, DbThumbsRating rating, DbObjId* recording) {
    return CreatePending(pool, candidate, rating, recording);
  };
  // The list reads ratings inside the evaluation's job as well as outside.
  s.ratings = [](const Top100Entry& entry, DbThumbsRating* out) {
    if (!DbFInJob()) return GetThumbsForSeries(entry.seriesM, ViewerName(), out);
    DbReadOnlyTxnGuard readOnly;
    return GetThumbsForSeriesNoRetry(entry.seriesM, ViewerName(), out);
  };
  s.storeSeries = [](DbObjId series, DbThumbsRating rating) {
    if (ZelStatus st = SetThumbsForSeries(series, ViewerName(), rating))
      ZelLog(0, priinfo, kIdent, "%s at line %d", ZelErrorName(st), __LINE__);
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

void LinkPrioritizerToScheduler(Prioritizer* prioritizer) {
  EvtPipeControl* control = prioritizer ? prioritizer->Control() : nullptr;
  ref<SchedulerController> controller = GetSchedulerController();
  if (control && controller) control->Connect(prioritizer, controller.get());
}

void StartPrioritizer(ZelMempool* pool, EvtPipeControl* control, int32_t interval, int32_t key) {
  if (GetPrioritizer()) return;
  ref<Prioritizer> prioritizer = new (pool) Prioritizer(control, interval, key, MakeBoxPrioritizerServices(pool));
  PVRGlobals::SetPrioritizer(prioritizer.get());
  // The scheduler starts first.
  LinkPrioritizerToScheduler(prioritizer.get());
  // Without its thread the engine never runs; the box goes on without it.
  if (prioritizer->StartThread()) return;
  if (control) prioritizer->SendRegisterClient();
}

void StopPrioritizer() {
  ref<Prioritizer> prioritizer = GetPrioritizer();
  if (!prioritizer) return;
  // The thread goes first: while it ran it polled the client beside the
  // disconnect's own polls, and the two took the unregister answers apart
  // and changed the unlocked action table at once, so it never emptied and
  // the stop waited on for good.
  prioritizer->StopSecondaryThread();
  if (EvtPipeControl* control = prioritizer->Control()) {
    prioritizer->Disconnect();
    // The edge to the scheduler goes too.
    control->DisconnectAll(prioritizer.get());
  }
  PVRGlobals::SetPrioritizer(nullptr);
}

ref<Prioritizer> GetPrioritizer() {
  ref<Prioritizer> out;
  PVRGlobals::GetPrioritizer(&out);
  return out;
}

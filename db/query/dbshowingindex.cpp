// Program walks and time browses over the "/GuideIndexV2" Program and
// Showing indexes. Each step seeks on from the entry it last read, so an
// index swapped under a walk is picked up by its reader on the next seek.
#include "db/query/dbshowingindex.h"

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbtablereader.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbstatus.h"
#include "db/query/dbaffiliationfilter.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "runtime/zelarray.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

constexpr uint32_t kProgramKey = 8;
constexpr uint32_t kShowingKey = 12;
// Room for any entry the readers copy out.
constexpr uint32_t kEntryRoom = 64;
constexpr uint16_t kSkipEntry = 0x8000;
constexpr int32_t kGenreSlots = 6;
constexpr int32_t kArrayOwner = 3;

using Entry = uint8_t[kEntryRoom];

struct Sources {
  ref<DbIndexReader> index;
  ref<DbChannelTableReader> channels;
  ref<DbGenreTableReader> genres;
  ref<DbChannelList> list;
};

// The readers of the process's cache manager; a missing one leaves null.
ZelStatus GetSources(void (DbCacheManager::*index)(ref<DbIndexReader>*), Sources* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDbNotFound;
  (manager.get()->*index)(&out->index);
  manager->GetChannelTable(&out->channels);
  manager->GetGenreTable(&out->genres);
  if (!out->index || !out->channels || !out->genres) return errDbNotFound;
  return DbGetChannelList(&out->list);
}

ZelTime PackedTime(const ZelTime& base, uint32_t word) {
  return base + ZelTime(int64_t{word >> kDbIndexStationBits} * ZelTime::kNsPerSec);
}
int32_t PackedStation(uint32_t word) { return static_cast<int32_t>(word & ((1u << kDbIndexStationBits) - 1)); }

// Walking back over results of the same start, whether showing is there.
bool FDuplicate(const ZelCoreArray* out, const DbShowing* showing) {
  for (int32_t i = out->Count() - 1; i >= 0; i--) {
    const DbShowing* s = static_cast<const DbShowing*>(out->Get(i).get());
    if (s->GetDate() != showing->GetDate() || s->GetTime() != showing->GetTime()) return false;
    if (s == showing) return true;
  }
  return false;
}

// The walk's own transaction. Each showing found reads its StationDay, an
// object file of its own, and a walk across a large lineup reads more of
// them than one transaction holds: at that limit the walk's transaction
// (it only read) is committed and the step runs again in a new one. A
// caller's transaction stays the caller's and whole.
class WalkTxn {
 public:
  WalkTxn() { guardM.emplace(); }
  template <class Step>
  ZelStatus Run(Step step) {
    ZelStatus s = step();
    if (s != errDbTooManyFiles || !guardM->beganM) return s;
    ZelStatus renewed = guardM->End(kZelOk);
    guardM.reset();
    guardM.emplace();
    return renewed != kZelOk ? renewed : step();
  }
  ZelStatus End(ZelStatus status) { return guardM->End(status); }

 private:
  std::optional<DbTxnGuard> guardM;
};

// The end of a walk without a result is no error.
ZelStatus EndStatus(ZelStatus s) { return s == errDbNotFound ? kZelOk : s; }

// The Program-index walk; allowed(station) and keep(showing) filter.
ZelStatus WalkProgram(WalkTxn* txn, const DbObjId& program, const ZelTime& time, int32_t endFlag, int32_t max,
                      const std::function<ZelStatus(const DbObjId&, bool*)>& allowed,
                      const std::function<bool(const DbShowing*)>& keep, ZelCoreArray* out) {
  out->Remove(0, out->Count());
  Sources src;
  if (ZelStatus s = GetSources(&DbCacheManager::GetProgramIndex, &src)) return EndStatus(s);
  // Seek answers entries after its key: start just before the program's
  // first possible key, so that an entry with packed word 0 (the base
  // second, channel-table index 0) is not passed over.
  Entry cursor = {};
  ZelPutBe32(cursor, program.idFile - 1);
  ZelPutBe32(cursor + 4, 0xffffffffu);
  for (;;) {
    Entry entry;
    // The maintenance process writes bare 8-byte entries: the packed times
    // count from 00:00 of the index's stamp day.
    ZelTime base;
    if (ZelStatus s = src.index->Seek(cursor, entry, &base)) return EndStatus(s);
    if (ZelGetBe32(entry) != program.idFile) return kZelOk;
    uint32_t word = ZelGetBe32(entry + 4);
    ZelTime at = PackedTime(base, word);
    ZelStatus s = txn->Run([&]() -> ZelStatus {
      DbObjId station;
      if (ZelStatus e = src.channels->GetStation(PackedStation(word), &station)) return e;
      bool ok = false;
      if (ZelStatus e = allowed(station, &ok)) return e;
      if (!ok) return kZelOk;
      ref<DbStationDay> day;
      ref<DbShowing> showing;
      int32_t index = 0, isOf = 0;
      ZelStatus e = DbFindShowingAtTime(station, at, &day, &index, &showing);
      if (e == kZelOk) e = DbFShowingOfProgramOrSeries(showing.get(), program, &isOf);
      if (e != kZelOk && e != errDbNotFound) return e;
      if (e == kZelOk && isOf && DbFShowingEndsAfter(showing.get(), time, endFlag) && keep(showing.get()) &&
          !FDuplicate(out, showing.get()))
        out->Append(showing.get());
      return kZelOk;
    });
    if (s != kZelOk) return s;
    if (max != -1 && out->Count() >= max) return kZelOk;
    memcpy(cursor, entry, kProgramKey);
  }
}

// The channel-list conditions of a kind on one entry.
bool FKindEntry(const DbChannelListItem* item, int32_t kind) {
  if (kind == kDbBrowseFavorite) {
    uint32_t both = kDbEntryFavorite | kDbEntryInGuide;
    return (item->GetFlags() & both) == both;
  }
  if (kind == kDbBrowseInGuide) return item->FInGuide(false);
  return true;
}
bool FKindStation(DbChannelList* list, const DbObjId& station, int32_t kind) {
  if (kind == kDbBrowseFavorite) return list->FFavoriteForStation(station);
  if (kind == kDbBrowseInGuide) return list->FInGuideForStation(station, false);
  return true;
}

struct BrowseArgs {
  DbObjId filter;
  int32_t kind;
  const ZelArray* required;
  bool forward;
  int32_t max;
};

struct Group {
  uint32_t word = 0;
  std::vector<int32_t> genres;
};

// The genre codes of one entry into the group; an index the table lacks is
// logged and skipped, a transient status answered.
ZelStatus AddGenres(DbGenreTableReader* table, const uint8_t* entry, Group* group) {
  const uint8_t* g = entry + 6;
  if (g[0] == 1 && g[1] == 0) return kZelOk;
  for (int32_t i = 0; i < kGenreSlots; i++) {
    if (i > 0 && g[i] == g[i - 1]) break;
    int32_t value = 0;
    ZelStatus s = table->GetValue(g[i], &value);
    if (s == kZelOk) {
      group->genres.push_back(value);
    } else if (DbJobFRetryable(s)) {
      return s;
    } else {
      ZelLog(0, 6, "DbSimpleQuery", "Inconsistent index files: iGenre=%d err=%s", g[i], ZelErrorName(s));
    }
  }
  return kZelOk;
}

// Reads the next group from cursor (moved past it); errDbNotFound when
// the index ends before one.
// Seek answers entries after its key only: an entry equal to the first
// cursor (the base second, channel-table index 0, genre index 0) would be
// passed over. The first forward read takes that entry when it is there.
ZelStatus SeekFirst(Sources* src, const uint8_t* cursor, uint8_t* entry) {
  Entry next;
  memcpy(next, cursor, kShowingKey);
  for (int32_t i = kShowingKey - 1; i >= 0 && ++next[i] == 0; i--) {
  }
  ZelStatus s = src->index->SeekBefore(next, entry, nullptr);
  if (s == kZelOk && memcmp(entry, cursor, kShowingKey) == 0) return kZelOk;
  if (s != kZelOk && s != errDbNotFound) return s;
  return src->index->Seek(cursor, entry, nullptr);
}

ZelStatus ReadGroup(Sources* src, bool forward, bool* first, uint8_t* cursor, Group* group) {
  bool open = false;
  for (;;) {
    Entry entry;
    ZelStatus s = !forward ? src->index->SeekBefore(cursor, entry, nullptr)
                  : *first  ? SeekFirst(src, cursor, entry)
                            : src->index->Seek(cursor, entry, nullptr);
    *first = false;
    if (s == errDbNotFound && open) return kZelOk;
    if (s != kZelOk) return s;
    uint32_t word = ZelGetBe32(entry);
    if (open && word != group->word) return kZelOk;  // cursor stays: the next group's first
    memcpy(cursor, entry, kShowingKey);
    if (ZelGetBe16(entry + 4) & kSkipEntry) continue;
    if (!open) {
      open = true;
      group->word = word;
      group->genres.clear();
    }
    if ((s = AddGenres(src->genres.get(), entry, group)) != kZelOk) return s;
  }
}

bool FHasGenres(const Group& group, const ZelArray* required) {
  for (int32_t i = 0; required && i < required->Count(); i++) {
    int32_t want = static_cast<int32_t>(required->Get(i));
    bool found = false;
    for (int32_t g : group.genres) found = found || g == want;
    if (!found) return false;
  }
  return true;
}

// The group's showing and channel, or nothing when a filter drops it.
ZelStatus TakeGroup(Sources* src, const BrowseArgs& args, const ZelTime& base, const Group& group,
                    ZelCoreArray* out) {
  if (!FHasGenres(group, args.required)) return kZelOk;
  DbObjId station;
  int32_t number = 0;
  ZelStatus s = src->channels->GetStationAndNumber(PackedStation(group.word), &station, &number);
  if (s != kZelOk) return s;
  if (!(args.filter == DbNullObjId) ? !(station == args.filter) : !FKindStation(src->list.get(), station, args.kind))
    return kZelOk;
  ref<DbChannelListItem> item;
  s = src->list->GetChannelForStationAndNumber(station, static_cast<uint32_t>(number), &item);
  if (s == errDbNotFound) return kZelOk;
  if (s != kZelOk) return s;
  if (!FKindEntry(item.get(), args.kind)) return kZelOk;
  ref<DbStationDay> day;
  ref<DbShowing> showing;
  int32_t index = 0;
  s = DbFindShowingAtTime(station, PackedTime(base, group.word), &day, &index, &showing);
  if (s != kZelOk) return s;
  if (!showing->FBitsFlag1()) out->Append(new (out->Pool()) DbSimpleQuery::BrowseByTimeItem(showing.get(), item.get()));
  return kZelOk;
}

ZelStatus Browse(WalkTxn* txn, const BrowseArgs& args, const ZelTime& time, const DbObjId& startStation,
                 int32_t startNumber, ZelCoreArray* out) {
  Sources src;
  if (ZelStatus s = GetSources(&DbCacheManager::GetShowingIndex, &src)) return EndStatus(s);
  ZelTime base;
  if (ZelStatus s = src.index->GetStamp(&base)) return EndStatus(s);
  // Backward, nothing lies at or before a time before the base: clamping
  // would answer showings after the time.
  if (!args.forward && time < base) return kZelOk;
  ZelTime start = time > base ? time : base;
  int64_t seconds = (start - base).Value() / ZelTime::kNsPerSec;
  if (seconds > kDbIndexMaxSeconds) return kZelOk;
  int32_t first = 0;
  if (src.channels->FindStationAndNumber(startStation, startNumber, &first) != kZelOk) first = 0;
  Entry cursor;
  memset(cursor, args.forward ? 0x00 : 0xff, sizeof cursor);
  ZelPutBe32(cursor, static_cast<uint32_t>(seconds) << kDbIndexStationBits | static_cast<uint32_t>(first));
  ZelStatus status = kZelOk;
  bool firstRead = true;
  while (args.max == -1 || out->Count() < args.max) {
    Group group;
    if ((status = ReadGroup(&src, args.forward, &firstRead, cursor, &group)) != kZelOk) break;
    status = txn->Run([&]() { return TakeGroup(&src, args, base, group, out); });
    if (status == errDbNotFound) status = kZelOk;
    if (status != kZelOk) break;
  }
  if (!args.forward) DbReverseArray(out);
  return EndStatus(status);
}

}  // namespace

DbSimpleQuery::BrowseByTimeItem::BrowseByTimeItem(DbShowing* showing, DbChannelListItem* channel)
    : ZelCore(kOwner), showingM(showing), channelM(channel) {}

DbSimpleQuery::BrowseByTimeItem::~BrowseByTimeItem() {
  showingM = nullptr;
  channelM = nullptr;
}

ZelStatus DbFShowingOfProgramOrSeries(const DbShowing* showing, const DbObjId& ref, int32_t* isOf) {
  *isOf = 0;
  if (showing->GetProgram() == ref) {
    *isOf = 1;
    return kZelOk;
  }
  DbReadOnlyTxnGuard guard;
  ::ref<DbProgram> program;
  if (ZelStatus s = DbProgram::Fetch(showing->GetProgram(), &program)) return s;
  *isOf = program->HasSeries() && program->GetSeries() == ref;
  return kZelOk;
}

bool DbFStationAllowed(DbChannelList* list, const DbObjId& filter, const DbObjId& station, int32_t all) {
  if (!(filter == DbNullObjId)) return station == filter;
  return list && list->FInGuideForStation(station, all != 0);
}

ZelStatus DbFStationHasGuideChannel(const DbStation* station, int32_t* has) {
  *has = 0;
  ref<DbChannelList> list;
  if (ZelStatus s = DbGetChannelList(&list)) return s;
  *has = list && list->FInGuideForStation(station->GetObjectRef(), false);
  return kZelOk;
}

ZelStatus DbGetShowingsOfProgram(const DbObjId& program, const DbObjId& filter, const ZelTime& time,
                                 int32_t endFlag, int32_t max, ZelCoreArray* out) {
  // The lineup before the walk's transaction: its first load reads every
  // station, each in a transaction of its own.
  ref<DbChannelList> list;
  if (ZelStatus status = DbGetChannelList(&list)) return status;
  WalkTxn txn;
  auto allowed = [&](const DbObjId& station, bool* ok) {
    *ok = DbFStationAllowed(list.get(), filter, station, 0);
    return kZelOk;
  };
  return txn.End(WalkProgram(&txn, program, time, endFlag, max, allowed, [](const DbShowing*) { return true; }, out));
}

ZelStatus DbFindFirstShowingOfProgram(const DbObjId& program, const ZelTime& time, int32_t endFlag,
                                      ref<DbShowing>* out) {
  *out = nullptr;
  ZelCoreArray found(DbDatabase::GetMempool(), kArrayOwner);
  if (ZelStatus s = DbGetShowingsOfProgram(program, DbNullObjId, time, endFlag, 1, &found)) return s;
  if (found.Count() == 0) return errDbNotFound;
  *out = ref<DbShowing>(static_cast<DbShowing*>(found.Get(0).get()));
  return kZelOk;
}

ZelStatus DbGetUpcomingShowingsOfProgram(const DbObjId& program, ZelCoreArray* out) {
  ZelTime now;
  now.SetNow();
  return DbGetShowingsOfProgram(program, DbNullObjId, now, 1, -1, out);
}

ZelStatus DbGetShowingsOfProgramFiltered(ZelMempool* pool, const DbObjId& program, const ZelTime& from,
                                         const ZelTime& to, int32_t endFlag, int32_t max,
                                         const char* affiliation, int32_t nTypes, const int32_t* types,
                                         int32_t inGuideOverride, ZelCoreArray* out) {
  ref<ZelString> name = affiliation ? new (pool) ZelString(affiliation) : nullptr;
  ref<DbChannelList> list;
  if (ZelStatus status = DbGetChannelList(&list)) return status;
  WalkTxn txn;
  {
    auto allowed = [&](const DbObjId& station, bool* ok) -> ZelStatus {
      *ok = DbFStationAllowed(list.get(), DbNullObjId, station, inGuideOverride);
      if (*ok && nTypes > 0 && types) {
        ref<DbChannelListItem> item;
        ZelStatus s = list->GetChannelForStation(station, inGuideOverride != 0, nTypes, types, &item);
        if (s != kZelOk && s != errDbNotFound) return s;
        *ok = s == kZelOk;
      }
      ref<DbStation> object;
      if (*ok) {
        ZelStatus s = DbStation::Fetch(station, &object);
        if (s != kZelOk && s != errDbNotFound) return s;
        *ok = s == kZelOk;
      }
      if (*ok && name) {
        int32_t match = 0;
        ZelStatus s = DbStationMatchesAffiliation(pool, object.get(), name.get(), &match);
        if (DbJobFRetryable(s)) return s;
        *ok = s == kZelOk && match;
      }
      return kZelOk;
    };
    auto keep = [&](const DbShowing* s) { return DbFShowingStartsBy(s, to) != 0; };
    return txn.End(WalkProgram(&txn, program, from, endFlag, max, allowed, keep, out));
  }
}

ZelStatus DbBrowseByTime(const DbObjId& filter, int32_t kind, const ZelArray* required, const ZelTime& time,
                         const DbObjId& startStation, int32_t startNumber, int32_t forward, int32_t max,
                         ZelCoreArray* out) {
  out->Remove(0, out->Count());
  BrowseArgs args{filter, kind, required, forward != 0, max};
  ref<DbChannelList> list;
  if (ZelStatus status = DbGetChannelList(&list)) return EndStatus(status);
  WalkTxn txn;
  return txn.End(Browse(&txn, args, time, startStation, startNumber, out));
}

ZelStatus DbBrowseByTimeFromChannel(int32_t kind, const ZelArray* required, const ZelTime& time,
                                    const DbChannelListItem* item, int32_t forward, int32_t max,
                                    ZelCoreArray* out) {
  DbObjId station = item ? item->GetStationRef() : DbNullObjId;
  int32_t number = item ? static_cast<int32_t>(item->GetNumber()) : 0;
  return DbBrowseByTime(DbNullObjId, kind, required, time, station, number, forward, max, out);
}

ZelStatus DbBrowseShowingsByTime(int32_t kind, const ZelArray* required, const ZelTime& time,
                                 const DbShowing* from, int32_t forward, int32_t max, ZelCoreArray* out) {
  out->Remove(0, out->Count());
  ref<DbChannelListItem> item;
  if (from) {
    ref<DbChannelList> list;
    if (ZelStatus s = DbGetChannelList(&list)) return s;
    if (list) {
      ZelStatus s = list->GetChannelForStation(from->GetStation(), false, 0, nullptr, &item);
      if (s != kZelOk && s != errDbNotFound) return s;
    }
  }
  ZelCoreArray items(out->Pool(), kArrayOwner);
  ZelStatus status = DbBrowseByTimeFromChannel(kind, required, time, item.get(), forward, max, &items);
  for (int32_t i = 0; status == kZelOk && i < items.Count(); i++)
    out->Append(static_cast<DbSimpleQuery::BrowseByTimeItem*>(items.Get(i).get())->GetShowing());
  return status;
}

ZelStatus DbBrowseShowingsByGenre(int32_t kind, int32_t genre, const ZelTime& time, const DbShowing* from,
                                  int32_t forward, int32_t max, ZelCoreArray* out) {
  ZelArray required(out->Pool(), kArrayOwner);
  if (genre != -1) required.Append(static_cast<uint32_t>(genre));
  return DbBrowseShowingsByTime(kind, &required, time, from, forward, max, out);
}

ZelStatus DbGetShowingsByGenre(const DbObjId& filter, int32_t genre, const ZelTime& time, int32_t forward,
                               int32_t max, ZelCoreArray* out) {
  out->Remove(0, out->Count());
  if (!DbFInJob()) return errDbNotFound;
  ZelArray required(out->Pool(), kArrayOwner);
  required.Append(static_cast<uint32_t>(genre));
  ZelCoreArray items(out->Pool(), kArrayOwner);
  ZelStatus status = DbBrowseByTime(filter, kDbBrowseInGuide, &required, time, DbNullObjId, 0, forward, max, &items);
  for (int32_t i = 0; status == kZelOk && i < items.Count(); i++)
    out->Append(static_cast<DbSimpleQuery::BrowseByTimeItem*>(items.Get(i).get())->GetShowing());
  return status;
}

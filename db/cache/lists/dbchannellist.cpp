// The channel lineup: its entries and source records, the full load from
// "/Setup", and every lookup. Upkeep (reloads, notifications, guide
// inclusion) is in dbchannellistupkeep.cpp.
#include "db/cache/lists/dbchannellist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/fsinit.h"
#include "mfs/fsnotifier.h"
#include "mfs/nmpath.h"
#include "runtime/backtrace.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"

namespace {

// Keeps the channel lineup as one flat array of six-word entries and answers every query from it.
// LoadFromSetup fills the array from the stored sources and sorts it, and ComputeSourceRanges then
// derives each source's lowest and highest number. Queries take the list's lock, mostly scan the
// array from its start, and hand out DbChannelListItem snapshots that stay readable after the lock
// is released. A snapshot carries its index and the list's change count, which is how the next,
// previous and iterator steps find their place again. A static object at the end registers the
// factory through which the cache manager makes the list.
constexpr uint16_t kChannelType = 24;
// Word offsets inside a source record. Source k's record starts at pSourcesM + 3 * k, so the
// factor 3 used throughout has to change together with these offsets.
constexpr int32_t kSourceLow = 0;
constexpr int32_t kSourceHigh = 1;
constexpr int32_t kSourceSignal = 2;

// The null channel reference of synthetic items.
DbObjId gNullChannelRef;
struct NullChannelRefInitializer {
  NullChannelRefInitializer() { gNullChannelRef = DbObjId{0, 0}; }
} gNullChannelRefInitializer;

// Decimal digits of the major part, never fewer than two: 5 gives 2, 69 gives 2, 702 gives 3. The
// floor lets a one-digit number match a source whose highest number has two digits in
// FindSourceForNumber.
int32_t MajorDigits(uint32_t number) {
  uint32_t major = number & 0xFFFF;
  int32_t digits = 1;
  while (major >= 10) {
    major /= 10;
    digits++;
  }
  return digits < 2 ? 2 : digits;
}

}  // namespace

// The major sits in the low half, so comparing whole words would order by minor first. 7-1 is
// 0x80010007 and still comes before plain 8, because 7 < 8. Plain 7 comes before 7-1, since its
// high half is 0.
int32_t DbCompareChannelNumbers(uint32_t a, uint32_t b) {
  uint32_t la = a & 0xFFFF, lb = b & 0xFFFF;
  if (la != lb) return la < lb ? -1 : 1;
  uint32_t ha = a >> 16, hb = b >> 16;
  if (ha != hb) return ha < hb ? -1 : 1;
  return 0;
}

void DbFormatChannelNumber(uint32_t number, char* out, uint32_t size) {
  // This test must come first: the no-number value also has bit 31 set and would otherwise print
  // as a major and minor pair. 0x80010007 takes the second branch and prints "7-1".
  if (number == kDbNoChannelNumber)
    snprintf(out, size, "???");
  else if (number & 0x80000000u)
    snprintf(out, size, "%d-%d", static_cast<int>(number & 0xFFFF), static_cast<int>((number >> 16) & 0x7FFF));
  else
    snprintf(out, size, "%d", static_cast<int>(number & 0xFFFF));
}

// Flags other than the source byte and the channel reference take no part, so two entries
// differing only in those compare equal and their relative order after a sort is not fixed. The
// source difference cannot overflow, as both sides are signed 8-bit values.
int32_t DbCompareEntries(const uint32_t* a, const uint32_t* b) {
  if (int32_t c = DbCompareChannelNumbers(a[kDbEntryNumber], b[kDbEntryNumber])) return c;
  if (int32_t d = DbEntrySource(a) - DbEntrySource(b)) return d < 0 ? -1 : 1;
  if (a[kDbEntryStation] != b[kDbEntryStation]) return a[kDbEntryStation] < b[kDbEntryStation] ? -1 : 1;
  if (a[kDbEntrySecond] != b[kDbEntrySecond]) return a[kDbEntrySecond] < b[kDbEntrySecond] ? -1 : 1;
  return 0;
}

// --- DbChannelListItem ---

DbChannelListItem::DbChannelListItem(int32_t index, int32_t changeCount, const uint32_t* entry,
                                     const ChannelListItemCachedData* data)
    : ZelCore(kOwnerDatabase), indexM(index), changeCountM(changeCount), logoIndexM(0) {
  memcpy(wordsM, entry, sizeof(wordsM));
  if (data) {
    logoIndexM = data->logoIndexM;
    callsignM = new (Pool()) ZelString(data->callsignM);
    return;
  }
  // Without cached data the item is still usable, with logo index 0. The backtrace in the log
  // shows which caller asked for an entry whose data was not in the cache.
  callsignM = new (Pool()) ZelString("???");
  ref<ZelString> stack;
  ZelBacktraceString(&stack, Pool(), 8, 1);
  ZelLog(0, 6, "dbcache", "DbChannelListItem ctor, NULL pCachedData, callsign will be ???: %s",
         ZelString::Utf8(stack.get()));
}

bool DbChannelListItem::FEqual(const DbChannelListItem* other) const {
  return GetSource() == other->GetSource() && GetNumber() == other->GetNumber() &&
         wordsM[kDbEntryStation] == other->wordsM[kDbEntryStation] &&
         wordsM[kDbEntrySecond] == other->wordsM[kDbEntrySecond];
}

// The signed 8-bit source in front of the number word, as the board's dump
// read it.
void ZelDumper::DumpChannel(const char* name, const DbChannelListItem* channel) {
  if (!channel) return;
  DumpField(name, "%s %d", ZelDumperChannelNumber(static_cast<int32_t>(channel->GetNumber())), channel->GetSource());
}

// The flags word also holds the source in its top byte, so items of different sources never match
// here.
bool DbChannelListItem::FSameFlagsAndNumber(const DbChannelListItem* other) const {
  return GetFlags() == other->GetFlags() && GetNumber() == other->GetNumber();
}

ZelStatus DbChannelListItem::FetchChannel(ref<DbChannel>* out) const { return DbChannel::Fetch(GetChannelRef(), out); }
ZelStatus DbChannelListItem::FetchStation(ref<DbStation>* out) const { return DbStation::Fetch(GetStationRef(), out); }

bool DbChannelListItem::FInGuide(bool all) const {
  if (all) return GetFlags() & kDbEntryInGuide;
  return (GetFlags() & kDbEntryRecord) && (GetFlags() & kDbEntryInGuide);
}

const char* DbChannelListItem::GetCallsign() const { return ZelString::Utf8(callsignM.get()); }

// --- construction ---

void DbChannelList::Create(ZelMempool* pool, ref<DbChannelList>* out) {
  uint32_t fsid = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    uint8_t type = 0;
    ZelStatus s = NmPath::Lookup(pool, "/Setup", &fsid, &type);
    // Leaves the job both when the name was found and on any other failure. Only a missing name
    // goes on to make a Setup.
    if (s != errNmNameNotFound) return guard.End(s);
    // Zero marks that the Setup was made in this job, which sends control to the second lookup
    // below.
    fsid = 0;
    ref<DbSetup> setup;
    s = DbSetup::New(&setup);
    if (s == kZelOk) s = DbJob::SaveAll();
    return guard.End(s);
  });
  // A Setup made just now has its name once committed.
  if (status == kZelOk && fsid == 0)
    status = DbRetryJob(pool, [&]() -> ZelStatus {
      DbTxnGuard guard;
      uint8_t type = 0;
      return guard.End(NmPath::Lookup(pool, "/Setup", &fsid, &type));
    });
  // Later code depends on a real fsid, since it becomes the key under which the list is watched.
  ZelRtAssert(status == kZelOk && fsid != 0, "DbChannelList::Create");
  ref<DbChannelListHelper> helper;
  ref<ZelHwCap> cap = new (pool) ZelHwCap();
  if (cap->UsesApg()) {
    DbChannelListHelperFactory stelvix = DbGetStelvixChannelListHelperFactory();
    ZelRtAssert(stelvix != nullptr, "DbGetStelvixChannelListHelperFactory");
    stelvix(pool, &helper);
    ZelRtAssert(helper != nullptr, "DbStelvixChannelListHelper");
  }
  // Reached with no helper only when the unit does not use Apg, because the branch above asserts
  // that it got one.
  if (!helper) {
    DbChannelListHelperFactory standalone = DbGetStandaloneChannelListHelperFactory();
    ZelRtAssert(standalone != nullptr, "DbGetStandaloneChannelListHelperFactory");
    standalone(pool, &helper);
    ZelRtAssert(helper != nullptr, "DbStandaloneChannelListHelper");
  }
  *out = new (pool) DbChannelList(helper.get(), fsid);
}

DbChannelList::DbChannelList(DbChannelListHelper* helper, uint32_t setupFsid)
    : helperM(helper),
      pSourcesM(nullptr),
      nSourcesM(0),
      pEntriesM(nullptr),
      toEvaluateM(Pool(), kOwnerDatabase),
      itemCacheM(Pool(), kOwnerDatabase),
      channelNotificationsM(Pool(), kOwnerDatabase),
      callsignNotificationsM(Pool(), kOwnerDatabase),
      deferredKeysM(Pool(), kOwnerDatabase),
      pNotifierM(nullptr),
      nItemM(0),
      nItemAllocatedM(0),
      nItemToGrowM(10),
      setupRefM{0, 0},
      anyFavoriteM(0),
      loadingAllowedM(1),
      hideServiceNetworkM(0),
      changedDuringPassM(0),
      notificationsPendingM(0),
      evalCursorM(0),
      evalChangeCountM(0),
      heartbeatCountM(0),
      stuckCountM(0),
      twoPerTickM(0),
      initialLoadDoneM(0),
      fullReloadNeededM(0),
      deferredPassesM(0) {
  watchKeyM = static_cast<int32_t>(setupFsid);
  pNotifierM = FsNotifier::Create();
  ZelRtAssert(pNotifierM && pNotifierM->Init(kMfsNoticeObjectKinds, helper->GetNotificationCapacity(), true) == 0,
              "DbChannelList");
  // The queue is limited to two object types: channels, and whichever type the helper takes its
  // callsigns from. A helper that reads callsigns from another type must report it here, or its
  // changes are filtered out.
  pNotifierM->AddObjectTypeToFilter(kChannelType);
  pNotifierM->AddObjectTypeToFilter(helper->GetCallsignObjectType());
}

DbChannelList::~DbChannelList() {
  delete pNotifierM;
  // Both arrays are raw pool memory without reference counting, so the list has to free them
  // itself.
  if (pEntriesM) Pool()->Free(pEntriesM);
  if (pSourcesM) Pool()->Free(pSourcesM);
}

// --- the full load ---

void DbChannelList::MarkEmpty(int32_t from, int32_t to) {
  // Covers from up to but not including to. The number, all ones, is what marks an entry as
  // unused: it sorts behind every real number, and SortEntries counts the used entries by it.
  for (int32_t i = from; i < to; i++) {
    uint32_t* e = Entry(i);
    memset(e, 0, kDbEntryWords * sizeof(uint32_t));
    e[kDbEntryNumber] = kDbNoChannelNumber;
  }
}

// Packs the source into bits 24 to 31 and the flag bits below it. Source 2 with Surf and Record
// set gives 0x02D00000. Every entry starts in the guide. anyFavoriteM is only ever raised here, so
// the caller clears it before a load.
ZelStatus DbChannelList::FillEntry(uint32_t* e, int32_t source, DbChannel* channel) {
  uint32_t flags = (static_cast<uint32_t>(source) & 0xFF) << 24 | kDbEntryInGuide;
  if (channel->GetSurf()) flags |= kDbEntrySurf;
  if (channel->GetRecord()) flags |= kDbEntryRecord;
  if (channel->GetFavorite()) {
    flags |= kDbEntryFavorite;
    anyFavoriteM = 1;
  }
  DbObjId ref = channel->GetObjectRef();
  e[kDbEntryFlags] = flags;
  e[kDbEntryNumber] = static_cast<uint32_t>(channel->GetNumber());
  e[kDbEntryChannelFile] = ref.idFile;
  e[kDbEntryChannelSub] = static_cast<uint32_t>(ref.idSubobject);
  e[kDbEntryStation] = channel->GetStation().idFile;
  // Zero stands for no second reference, and such an entry sorts before one that has a reference
  // when number, source and station are equal.
  e[kDbEntrySecond] = channel->HasApgChannel() ? channel->GetApgChannel().idFile : 0;
  return kZelOk;
}

// Works in two passes over the sources: the first adds up the channel counts, the second fills the
// entries. A failure in the first pass returns before the old arrays are freed, so the previous
// entries stay in place. A failure after that leaves an empty or partly filled list. The caller
// holds the lock.
ZelStatus DbChannelList::LoadFromSetup() {
  ref<DbSetup> setup;
  if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
  setupRefM = setup->GetObjectRef();
  int32_t nSources = setup->GetSourceCount();
  int32_t sum = 0;
  for (int32_t k = 0; k < nSources; k++) {
    ref<DbSignalSource> source;
    if (ZelStatus s = setup->GetSourceObject(k, &source)) return s;
    sum += source->GetChannelCount();
  }
  if (pEntriesM) Pool()->Free(pEntriesM);
  if (pSourcesM) Pool()->Free(pSourcesM);
  // Pointers and counts are reset together before anything is allocated, so that a return on
  // missing memory leaves no dangling pointer for a lookup or the destructor.
  pEntriesM = nullptr;
  pSourcesM = nullptr;
  nSourcesM = 0;
  nItemM = nItemAllocatedM = 0;
  toEvaluateM.Remove(0, toEvaluateM.Count());  // SetCount only grows
  itemCacheM.RemoveAll();
  if (nSources == 0) return kZelOk;
  if (sum != 0) {
    // Spare entries let later additions go in without moving the array. With 40 channels and a
    // growth of 10 there are 50 entries, the last 10 marked empty. When no source has a channel,
    // nothing is allocated and ReallocateForMoreChannels makes the first block.
    int32_t n = sum + nItemToGrowM;
    pEntriesM = static_cast<uint32_t*>(Pool()->Alloc(n * kDbEntryWords * sizeof(uint32_t), kOwnerDatabase));
    if (!pEntriesM) return errDbNoMemory;
    nItemAllocatedM = n;
    MarkEmpty(0, n);
  }
  pSourcesM = static_cast<int32_t*>(Pool()->Alloc(nSources * 3 * sizeof(int32_t), kOwnerDatabase));
  if (!pSourcesM) return errDbNoMemory;
  nSourcesM = nSources;
  anyFavoriteM = 0;
  // Only filled entries are counted, so a load that stops part-way leaves
  // no lookup reading an entry it never wrote.
  int32_t filled = 0;
  for (int32_t k = 0; k < nSources; k++) {
    ref<DbSignalSource> source;
    if (ZelStatus s = setup->GetSourceObject(k, &source)) return s;
    int32_t* record = pSourcesM + 3 * k;
    record[kSourceSignal] = source->HasSignalType() ? source->GetSignalType() : 1;
    // -1 in both bounds means that the source has no range yet. ComputeSourceRanges relies on this
    // start value, and lookups skip sources that still have it.
    record[kSourceLow] = record[kSourceHigh] = -1;
    // The check against sum keeps this pass within the room counted by the first pass, even if a
    // source now reports more channels.
    for (int32_t m = 0; m < source->GetChannelCount() && filled < sum; m++) {
      ref<DbChannel> channel;
      if (ZelStatus s = source->GetChannelObject(m, &channel)) return s;
      FillEntry(Entry(filled), k, channel.get());
      nItemM = ++filled;
    }
  }
  SortEntries();
  return kZelOk;
}

// Sorts the whole allocated room, not just the used part. Empty entries carry the highest number
// and gather at the end, so an entry emptied in the middle drops out of the list. The used count
// is then found from the back: 12 allocated with 3 filled gives nItemM = 3. Indexes held from
// before the sort may name other entries afterwards.
void DbChannelList::SortEntries() {
  if (nItemAllocatedM == 0) return;
  // Wrapping the six words in a struct makes std::sort move each entry as a unit.
  struct Words {
    uint32_t w[kDbEntryWords];
  };
  Words* begin = reinterpret_cast<Words*>(pEntriesM);
  std::sort(begin, begin + nItemAllocatedM,
            [](const Words& a, const Words& b) { return DbCompareEntries(a.w, b.w) < 0; });
  nItemM = 0;
  for (int32_t i = nItemAllocatedM - 1; i >= 0; i--)
    if (Entry(i)[kDbEntryNumber] != kDbNoChannelNumber) {
      nItemM = i + 1;
      break;
    }
}

// Only widens the bounds, so the records must stand at -1 beforehand. Entries outside the guide do
// not count. In-guide numbers 2, 5 and 7-1 give a low of 2 and a high of 7-1.
void DbChannelList::ComputeSourceRanges() {
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    int32_t k = DbEntrySource(e);
    // The source is a signed byte and may be negative or beyond the records, so it is checked
    // before it is used as an index.
    if (!(e[kDbEntryFlags] & kDbEntryInGuide) || k < 0 || k >= nSourcesM) continue;
    int32_t* r = pSourcesM + 3 * k;
    uint32_t n = e[kDbEntryNumber];
    if (r[kSourceLow] == -1 || DbCompareChannelNumbers(n, static_cast<uint32_t>(r[kSourceLow])) < 0)
      r[kSourceLow] = static_cast<int32_t>(n);
    if (r[kSourceHigh] == -1 || DbCompareChannelNumbers(n, static_cast<uint32_t>(r[kSourceHigh])) > 0)
      r[kSourceHigh] = static_cast<int32_t>(n);
  }
}

// The array may move, so pointers from Entry() taken before this call must be fetched again.
// Members change only once the room is there, and the added tail is marked empty so that
// SortEntries does not count it.
ZelStatus DbChannelList::ReallocateForMoreChannels() {
  ZelLog(0, 6, "dbcache", "DbChannelList::ReallocateForMoreChannels(): nItemM = %d, nItemAllocatedM = %d\n", nItemM,
         nItemAllocatedM);
  int32_t n = nItemAllocatedM + nItemToGrowM;
  uint32_t bytes = static_cast<uint32_t>(n) * kDbEntryWords * sizeof(uint32_t);
  void* room = pEntriesM ? Pool()->Realloc(pEntriesM, bytes) : Pool()->Alloc(bytes, kOwnerDatabase);
  if (!room) return errDbNoMemory;
  pEntriesM = static_cast<uint32_t*>(room);
  MarkEmpty(nItemAllocatedM, n);
  nItemAllocatedM = n;
  return kZelOk;
}

// --- lookups ---

ref<ChannelListItemCachedData> DbChannelList::CachedDataForKey(uint32_t key) const {
  ref<ZelCore> found = itemCacheM.Lookup(key);
  return ref<ChannelListItemCachedData>(static_cast<ChannelListItemCachedData*>(found.get()));
}

// The helper decides which word or words of the entry form the key, so all cache access for an
// entry has to go through it. The result is null when nothing is cached for that key.
ref<ChannelListItemCachedData> DbChannelList::CachedDataFor(const uint32_t* entry) const {
  return CachedDataForKey(helperM->GetCacheKey(entry));
}

// Takes no lock and checks no range: callers hold the lock and pass an index below nItemM. The
// change count stored in the item lets Iterator::Next notice that the index is out of date.
ref<DbChannelListItem> DbChannelList::MakeItem(int32_t index) {
  const uint32_t* e = Entry(index);
  ref<ChannelListItemCachedData> data = CachedDataFor(e);
  return new (Pool()) DbChannelListItem(index, changeCountM, e, data.get());
}

ref<DbChannelListItem> DbChannelList::GetChannelAtIndex(int32_t index) {
  DbCacheListLock hold(this);
  ZelRtAssert(index >= 0 && index < nItemM, "GetChannelAtIndex");
  return MakeItem(index);
}

namespace {

ZelStatus Found(ref<DbChannelListItem> item, ref<DbChannelListItem>* out) {
  if (!item) return errDbNotFound;
  *out = item;
  return kZelOk;
}

bool InGuide(const uint32_t* e) { return e[kDbEntryFlags] & kDbEntryInGuide; }
bool OfSource(const uint32_t* e, int32_t source) { return source == -1 || DbEntrySource(e) == source; }

}  // namespace

// The array is ordered by number, not by object, so this has to scan. Entries outside the guide
// are found too.
ZelStatus DbChannelList::GetChannelById(const DbObjId& channel, ref<DbChannelListItem>* out) {
  DbCacheListLock hold(this);
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    if (e[kDbEntryChannelFile] == channel.idFile && static_cast<int32_t>(e[kDbEntryChannelSub]) == channel.idSubobject)
      return Found(MakeItem(i), out);
  }
  return errDbNotFound;
}

// The first match in entry order wins, so with source -1 and the same number on several sources
// the lowest source is returned.
ZelStatus DbChannelList::GetChannelByNumber(uint32_t number, int32_t source, ref<DbChannelListItem>* out) {
  DbCacheListLock hold(this);
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    if (InGuide(e) && e[kDbEntryNumber] == number && OfSource(e, source)) return Found(MakeItem(i), out);
  }
  return errDbNotFound;
}

// Tries three levels: the first matching entry with Surf and in the guide, then the last one in
// the guide, then a made-up item with index -1 and null channel and station references.
ref<DbChannelListItem> DbChannelList::GetBestChannelForNumber(uint32_t number, int32_t source) {
  DbCacheListLock hold(this);
  int32_t lastInGuide = -1;
  bool any = false;
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    if (e[kDbEntryNumber] != number || !OfSource(e, source)) continue;
    any = true;
    if (!InGuide(e)) continue;
    if (e[kDbEntryFlags] & kDbEntrySurf) return MakeItem(i);
    lastInGuide = i;
  }
  if (lastInGuide >= 0) return MakeItem(lastInGuide);
  // With no source given, the number is assigned to the source it fits best.
  int32_t k = source == -1 ? FindSourceForNumber(number) : source;
  uint32_t words[kDbEntryWords] = {};
  // A number the list does not know is shown as in the guide. If entries exist but all are outside
  // the guide, the bit stays clear. An unknown number given to source 1 gets flags 0x01100000.
  words[kDbEntryFlags] = (static_cast<uint32_t>(k) & 0xFF) << 24 | (any ? 0u : static_cast<uint32_t>(kDbEntryInGuide));
  words[kDbEntryNumber] = number;
  words[kDbEntryChannelFile] = gNullChannelRef.idFile;
  words[kDbEntryChannelSub] = static_cast<uint32_t>(gNullChannelRef.idSubobject);
  // Passing empty data instead of null keeps the constructor from logging a backtrace for an item
  // that has no cache entry by design.
  ref<ChannelListItemCachedData> fresh = new (Pool()) ChannelListItemCachedData();
  return new (Pool()) DbChannelListItem(-1, changeCountM, words, fresh.get());
}

// Returns the index of the match with the lowest source, or -1. The comparison is strict, so
// within one source the earlier entry, which has the lower number, is kept. An entry without a
// source record counts as signal type 1.
int32_t DbChannelList::FindForStation(uint32_t station, bool all, int32_t nTypes, const int32_t* types,
                                      bool needRecord) const {
  int32_t best = -1;
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    if (e[kDbEntryStation] != station) continue;
    if (needRecord && !(e[kDbEntryFlags] & kDbEntryRecord)) continue;
    if (!all && !InGuide(e)) continue;
    if (types && nTypes > 0) {
      int32_t k = DbEntrySource(e);
      int32_t signal = k >= 0 && k < nSourcesM ? pSourcesM[3 * k + kSourceSignal] : 1;
      if (std::find(types, types + nTypes, signal) == types + nTypes) continue;
    }
    if (best < 0 || DbEntrySource(e) < DbEntrySource(Entry(best))) best = i;
  }
  return best;
}

ZelStatus DbChannelList::GetChannelForStation(const DbObjId& station, bool all, int32_t nTypes, const int32_t* types,
                                              ref<DbChannelListItem>* out) {
  DbCacheListLock hold(this);
  // Record outranks source order. If a station is on source 0 without Record and on source 1 with
  // it, the first search returns the one on source 1. The second search runs only when no
  // recordable channel matches.
  int32_t i = FindForStation(station.idFile, all, nTypes, types, true);
  if (i < 0) i = FindForStation(station.idFile, all, nTypes, types, false);
  return i < 0 ? ZelStatus{errDbNotFound} : Found(MakeItem(i), out);
}

ZelStatus DbChannelList::GetChannelForStationAndNumber(const DbObjId& station, uint32_t number,
                                                       ref<DbChannelListItem>* out) {
  DbCacheListLock hold(this);
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    if (InGuide(e) && e[kDbEntryStation] == station.idFile && e[kDbEntryNumber] == number) return Found(MakeItem(i), out);
  }
  return errDbNotFound;
}

// The search already asks for in-guide entries only. With all set, any hit therefore answers true;
// otherwise the chosen entry needs Record as well. The item is a snapshot, so it is read without
// the lock.
bool DbChannelList::FInGuideForStation(const DbObjId& station, bool all) {
  ref<DbChannelListItem> item;
  if (GetChannelForStation(station, false, 0, nullptr, &item)) return false;
  return item->FInGuide(all);
}

// Judges the single entry that GetChannelForStation picks, not every channel carrying the station.
bool DbChannelList::FFavoriteForStation(const DbObjId& station) {
  ref<DbChannelListItem> item;
  if (GetChannelForStation(station, false, 0, nullptr, &item)) return false;
  return (item->GetFlags() & kDbEntryFavorite) && (item->GetFlags() & kDbEntryInGuide);
}

bool DbChannelList::FSurfForStation(const DbObjId& station) {
  ref<DbChannelListItem> item;
  if (GetChannelForStation(station, false, 0, nullptr, &item)) return false;
  return (item->GetFlags() & kDbEntrySurf) && (item->GetFlags() & kDbEntryInGuide);
}

// Takes the first in-guide entry at or above number, and wraps to the lowest one when there is
// none. With 2, 5 and 9 in the guide, 6 gives 9 and 10 gives 2.
ZelStatus DbChannelList::GetNearestChannel(uint32_t number, int32_t source, ref<DbChannelListItem>* out) {
  DbCacheListLock hold(this);
  int32_t first = -1;
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    if (!InGuide(e) || !OfSource(e, source)) continue;
    if (first < 0) first = i;
    if (DbCompareChannelNumbers(e[kDbEntryNumber], number) >= 0) return Found(MakeItem(i), out);
  }
  return first < 0 ? ZelStatus{errDbNotFound} : Found(MakeItem(first), out);
}

// --- next and previous ---

bool DbChannelList::FQualifies(int32_t index, uint32_t mode) const {
  uint32_t flags = Entry(index)[kDbEntryFlags];
  if (!(flags & kDbEntryInGuide)) return false;
  if ((mode & kDbChanFavorite) && (flags & kDbEntryFavorite)) return true;
  if ((mode & kDbChanSurf) && (flags & kDbEntrySurf)) return true;
  return mode & kDbChanInGuide;
}

// The stored index is trusted only if the same channel is still there. Otherwise the item's sort
// position is searched, giving the first entry not below it, or the last entry when all are below.
// Synthetic items with index -1 go straight to the search. An empty list gives -1.
int32_t DbChannelList::StartIndex(const DbChannelListItem* item) const {
  int32_t i = item->indexM;
  if (i >= 0 && i < nItemM) {
    const uint32_t* e = Entry(i);
    if (e[kDbEntryChannelFile] == item->wordsM[kDbEntryChannelFile] &&
        e[kDbEntryChannelSub] == item->wordsM[kDbEntryChannelSub])
      return i;
  }
  for (i = 0; i < nItemM; i++)
    if (DbCompareEntries(Entry(i), item->wordsM) >= 0) return i;
  return nItemM - 1;
}

ref<DbChannelListItem> DbChannelList::GetNextChannel(const DbChannelListItem* item, uint32_t mode) {
  DbCacheListLock hold(this);
  if (nItemM == 0) return nullptr;
  int32_t start = StartIndex(item);
  // If the item is no longer listed, start may be the entry just above it, which is itself the
  // next channel. With entries 2, 5, 9 and an item numbered 4, StartIndex gives 1; stepping back
  // to 0 lets the loop begin at 5 instead of skipping it.
  if (start >= 0 && start < nItemM && DbCompareEntries(item->wordsM, Entry(start)) < 0) start--;
  for (int32_t i = start + 1; i < nItemM; i++)
    if (FQualifies(i, mode)) return MakeItem(i);
  if (mode & kDbChanWrap)
    for (int32_t i = 0; i <= start && i < nItemM; i++)
      if (FQualifies(i, mode)) return MakeItem(i);
  return nullptr;
}

ref<DbChannelListItem> DbChannelList::GetPrevChannel(const DbChannelListItem* item, uint32_t mode) {
  DbCacheListLock hold(this);
  if (nItemM == 0) return nullptr;
  int32_t start = StartIndex(item);
  for (int32_t i = start - 1; i >= 0; i--)
    if (FQualifies(i, mode)) return MakeItem(i);
  if (mode & kDbChanWrap)
    for (int32_t i = nItemM - 1; i > start; i--)
      if (FQualifies(i, mode)) return MakeItem(i);
  return nullptr;
}

ref<DbChannelListItem> DbChannelList::GetNextChannelOrSame(DbChannelListItem* item, uint32_t mode) {
  ref<DbChannelListItem> next = GetNextChannel(item, mode);
  return next ? next : ref<DbChannelListItem>(item);
}

ref<DbChannelListItem> DbChannelList::GetPrevChannelOrSame(DbChannelListItem* item, uint32_t mode) {
  ref<DbChannelListItem> prev = GetPrevChannel(item, mode);
  return prev ? prev : ref<DbChannelListItem>(item);
}

ZelStatus DbChannelList::GetFirstSurfChannel(int32_t source, ref<DbChannelListItem>* out) {
  DbCacheListLock hold(this);
  for (int32_t i = 0; i < nItemM; i++) {
    const uint32_t* e = Entry(i);
    if ((e[kDbEntryFlags] & kDbEntrySurf) && OfSource(e, source)) return Found(MakeItem(i), out);
  }
  // Only a search over all sources falls back to the first entry. A search within one source
  // reports that nothing was found.
  if (source == -1 && nItemM > 0) return Found(MakeItem(0), out);
  return errDbNotFound;
}

// --- iterators ---

DbChannelList::Iterator::Iterator(DbChannelList* list, int32_t direction, ref<DbChannelListItem> first)
    : ZelCore(kOwnerDatabase), errorM(kZelOk), listM(list), itemM(first), directionM(direction) {}

void DbChannelList::Iterator::Next() {
  if (!itemM) return;
  DbCacheListLock hold(listM.get());
  // An index is meaningful only for the load it came from. On a mismatch the item is kept but the
  // error makes FValid false, so a caller should check GetError to tell this from the normal end,
  // where the item is null.
  if (itemM->changeCountM != listM->changeCountM) {
    errorM = errDbRetryNow;
    return;
  }
  for (int32_t i = itemM->indexM + directionM; i >= 0 && i < listM->nItemM; i += directionM)
    if (InGuide(listM->Entry(i))) {
      itemM = listM->MakeItem(i);
      return;
    }
  itemM = nullptr;
}

ref<DbChannelList::Iterator> DbChannelList::GetInGuideItems() {
  DbCacheListLock hold(this);
  ref<DbChannelListItem> first;
  // When nothing is in the guide, first stays null and the iterator is invalid from the start.
  for (int32_t i = 0; i < nItemM && !first; i++)
    if (InGuide(Entry(i))) first = MakeItem(i);
  return new (Pool()) Iterator(this, 1, first);
}

ref<DbChannelList::Iterator> DbChannelList::GetInGuideItemsReverse() {
  DbCacheListLock hold(this);
  ref<DbChannelListItem> first;
  for (int32_t i = nItemM - 1; i >= 0 && !first; i--)
    if (InGuide(Entry(i))) first = MakeItem(i);
  return new (Pool()) Iterator(this, -1, first);
}

// --- counts and sources ---

void DbChannelList::GetCounts(int32_t* nItems, int32_t* changeCount) {
  DbCacheListLock hold(this);
  *nItems = nItemM;
  *changeCount = changeCountM;
}

int32_t DbChannelList::GetSourceCount() {
  DbCacheListLock hold(this);
  return nSourcesM;
}

int32_t DbChannelList::GetSourceSignalType(int32_t index) {
  DbCacheListLock hold(this);
  return index >= 0 && index < nSourcesM ? pSourcesM[3 * index + kSourceSignal] : 1;
}

// Uses the source bounds, not the entries, so it reflects in-guide channels as of the last range
// computation. Returns 0 when no source has a range.
uint32_t DbChannelList::GetHighestChannelNumber() {
  DbCacheListLock hold(this);
  uint32_t highest = 0;
  bool any = false;
  for (int32_t k = 0; k < nSourcesM; k++) {
    int32_t high = pSourcesM[3 * k + kSourceHigh];
    if (high == -1) continue;
    if (!any || DbCompareChannelNumbers(static_cast<uint32_t>(high), highest) > 0) highest = static_cast<uint32_t>(high);
    any = true;
  }
  return highest;
}

bool DbChannelList::FAnyFavorite() {
  DbCacheListLock hold(this);
  return anyFavoriteM != 0;
}

// Tries three rules in turn: a range containing n, a highest number with as many major digits,
// then the nearest bound. With ranges 2 to 69 and 100 to 999, 50 lies in the first, 80 goes to the
// first by its two digits, and 5000 goes to the second, 4001 away against 4931. Ties go to the
// lower index, and 0 is returned when no source has a range. The caller holds the lock.
int32_t DbChannelList::FindSourceForNumber(uint32_t n) {
  for (int32_t k = 0; k < nSourcesM; k++) {
    const int32_t* r = pSourcesM + 3 * k;
    if (r[kSourceHigh] == -1) continue;
    if (DbCompareChannelNumbers(static_cast<uint32_t>(r[kSourceLow]), n) <= 0 &&
        DbCompareChannelNumbers(n, static_cast<uint32_t>(r[kSourceHigh])) <= 0)
      return k;
  }
  for (int32_t k = 0; k < nSourcesM; k++) {
    const int32_t* r = pSourcesM + 3 * k;
    if (r[kSourceHigh] != -1 && MajorDigits(static_cast<uint32_t>(r[kSourceHigh])) == MajorDigits(n)) return k;
  }
  int32_t best = 0;
  int64_t bestDistance = -1;
  for (int32_t k = 0; k < nSourcesM; k++) {
    const int32_t* r = pSourcesM + 3 * k;
    if (r[kSourceHigh] == -1) continue;
    // The difference is taken in 64 bits because numbers with a minor have bit 31 set and would
    // not fit a signed 32-bit value.
    int64_t d = std::min(std::llabs(static_cast<int64_t>(n) - static_cast<uint32_t>(r[kSourceLow])),
                         std::llabs(static_cast<int64_t>(n) - static_cast<uint32_t>(r[kSourceHigh])));
    if (bestDistance < 0 || d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

void DbChannelList::Audit() {
  DbCacheListLock hold(this);
  ZelLog(0, 6, "dbcache", "DbChannelList::Audit nItemM = %d, nItemAllocatedM = %d, nItemToGrowM = %d", nItemM,
         nItemAllocatedM, nItemToGrowM);
}

// --- the process's list ---

ZelStatus DbGetChannelList(ref<DbChannelList>* out) {
  *out = nullptr;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  // A process without a cache manager gets success with a null list, so callers must test the
  // pointer as well as the status.
  if (!manager) return kZelOk;
  ref<DbCacheList> list;
  // Stations left over by a load inside a transaction are read here, before
  // the reload takes the list's lock.
  manager->GetChannelListRaw(&list);
  if (list) static_cast<DbChannelList*>(list.get())->WarmDeferred();
  ZelStatus status = manager->GetChannelList(&list);
  if (status == kZelOk) *out = static_cast<DbChannelList*>(list.get());
  return status;
}

void DbGetChannelListRaw(ref<DbChannelList>* out) {
  *out = nullptr;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return;
  ref<DbCacheList> list;
  manager->GetChannelListRaw(&list);
  *out = static_cast<DbChannelList*>(list.get());
}

namespace {

// Always reports success, since Create treats its failures as assertions. The integer argument is
// not used.
ZelStatus MakeChannelList(ZelMempool* pool, int32_t, ref<DbCacheList>* out) {
  ref<DbChannelList> list;
  DbChannelList::Create(pool, &list);
  *out = list.get();
  return kZelOk;
}

// Registers the factory during static initialisation, so this object file must be linked in for
// the channel list to be available.
struct DbChannelListInitializer {
  DbChannelListInitializer() { DbSetCacheListFactory(kDbCacheChannelList, MakeChannelList); }
} gDbChannelListInitializer;

}  // namespace

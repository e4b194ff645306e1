// Clip space during loads: the expirable clips of partition 12 gathered
// before a run, the free-space estimate, the expiry of clips whose loop sets
// or audio backgrounds have expired, and the accounting of loaded streams.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbloader.h"
#include "db/core/dbloadgeneric.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/core/dbsliceformat.h"
#include "db/core/keluclipinfo.h"
#include "mfs/fsstream.h"
#include "mfs/nmscan.h"
#include "runtime/zelstring.h"

namespace {

constexpr int32_t kBackgroundPartition = 12;
constexpr int32_t kReserveKb = 20480;
constexpr uint16_t kLoopSet = 10, kAudioBackground = 89;
constexpr DbAttrId kSwResourceGroup = DbMakeAttrId(12, 19), kGroupItem = DbMakeAttrId(25, 17),
                   kItemObject = DbMakeAttrId(26, 18);
constexpr DbAttrId kLoopSetState = DbMakeAttrId(10, 18), kLoopSetTrans = DbMakeAttrId(10, 19),
                   kClipVideoClip = DbMakeAttrId(11, 19), kClipSubRecording = DbMakeAttrId(11, 20);
constexpr DbAttrId kAbEnter = DbMakeAttrId(89, 16), kAbLoop = DbMakeAttrId(89, 17),
                   kAbItemAudioClip = DbMakeAttrId(90, 16);
constexpr DbAttrId kSubRecRecording = DbMakeAttrId(91, 16);
constexpr DbAttrId kRecState = DbMakeAttrId(14, 16), kRecCancelReason = DbMakeAttrId(14, 29),
                   kRecCancelDate = DbMakeAttrId(14, 30), kRecCancelTime = DbMakeAttrId(14, 31),
                   kRecPart = DbMakeAttrId(14, 34), kRecProgramSource = DbMakeAttrId(14, 42),
                   kPartFile = DbMakeAttrId(39, 18), kVideoClipFile = DbMakeAttrId(60, 17);
constexpr int32_t kRecStateCancelled = 2, kCancelExpired = 6;

// Until DbSetClipPartitionReader has set both readers, ReadClipSpace returns errDbNotFound, so the
// gathering fails and EnsureClipSpace refuses every stream.
DbClipPartitionReader sizeReaderG = nullptr;
DbClipPartitionReader usedReaderG = nullptr;

bool Before(DbObjId a, DbObjId b) {
  return a.idFile != b.idFile ? a.idFile < b.idFile : a.idSubobject < b.idSubobject;
}

// Reads each list entry as two 32-bit words, file first and subobject second. The second is cast
// to signed so that the order agrees with Before.
int CompareObjId(const void* a, const void* b) {
  const uint32_t* x = static_cast<const uint32_t*>(a);
  const uint32_t* y = static_cast<const uint32_t*>(b);
  DbObjId p{x[0], static_cast<int32_t>(x[1])}, q{y[0], static_cast<int32_t>(y[1])};
  return Before(p, q) ? -1 : Before(q, p) ? 1 : 0;
}

int CompareExpire(const void* a, const void* b) {
  const KeluClipInfo* x = *static_cast<KeluClipInfo* const*>(a);
  const KeluClipInfo* y = *static_cast<KeluClipInfo* const*>(b);
  // The difference stays in 64 bits and only its sign is returned, because cutting a large gap
  // down to int could reverse the order.
  int64_t d = x->tExpireM.Value() - y->tExpireM.Value();
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// The distinct references of the list, sorted.
std::vector<DbObjId> Distinct(const DbIdList& list) {
  // unique drops only neighbouring equals, so the sort has to come first. A clip named five times
  // by one player is then opened once by GatherPlayers.
  std::vector<DbObjId> out;
  for (int32_t i = 0; i < list.Count(); i++) out.push_back(list.GetAt(i));
  std::sort(out.begin(), out.end(), Before);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Every reference of attr in the object's subobjects listed under list.
ZelStatus CollectFromSubs(DbObject* o, DbAttrId list, DbAttrId attr, DbIdList* out) {
  // Appends to out without clearing it, so that calls for several lists add up. A transaction that
  // may be retried must therefore clear the list before it calls here again.
  for (int32_t i = 0; i < o->GetCount(list); i++) {
    ref<DbObject> sub;
    ZelStatus err = o->GetObject(list, i, &sub);
    if (err) return err;
    for (int32_t j = 0; j < sub->GetCount(attr); j++) out->Append(sub->GetObjIdAt(attr, j));
  }
  return kZelOk;
}

// Plain values for one recording, held until the reading transaction has succeeded.
// GatherRecordings makes the KeluClipInfo entries only after that, so a retried attempt leaves no
// duplicates behind.
struct Gathered {
  DbObjId ref;
  uint16_t type;
  uint32_t kb;
  ZelTime expire;
};

// The stream's kilobytes; false when the file holds no stream.
bool StreamKb(uint32_t fsid, uint32_t* kb) { return fsid && FsStream::GetSizeKb(fsid, kb) == kZelOk; }

}  // namespace

void DbSetClipPartitionReader(DbClipPartitionReader size, DbClipPartitionReader used) {
  sizeReaderG = size;
  usedReaderG = used;
}

// --- gathering ---

ZelStatus DbLoader::GatherKeluClipsInfo() {
  // The flag is set only after every step has succeeded. A failed attempt leaves it clear, so
  // EnsureClipSpace refuses streams and the next call starts again from an empty list. The active
  // resources must be read before the players, because GatherPlayers tests each player against
  // them.
  if (fClipsGatheredM) return kZelOk;
  clipInfosM.Remove(0, clipInfosM.Count());
  ZelStatus err = GatherActiveResources();
  if (!err) err = GatherPlayers("/Resource/LoopSet", kLoopSet);
  if (!err) err = GatherPlayers("/Resource/AudioBackground", kAudioBackground);
  if (err) return err;
  KeepLatestClipInfos();
  const char* failed = nullptr;
  err = ReadClipSpace(&failed);
  if (err) return err;
  fRefreshSpaceM = 0;
  fClipsGatheredM = 1;
  return kZelOk;
}

ZelStatus DbLoader::GatherActiveResources() {
  activeResourcesM.Clear();
  DbIdList candidates(Pool());
  // The body can run more than once, so it empties candidates first; otherwise a second attempt
  // would add the same references again.
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    candidates.Clear();
    ref<DbObject> sw;
    ZelStatus e = DbDatabase::OpenObject(Pool(), "/SwSystem/ACTIVE", &sw);
    for (int32_t i = 0; !e && i < sw->GetCount(kSwResourceGroup); i++) {
      ref<DbObject> group;
      e = sw->GetObject(kSwResourceGroup, i, &group);
      if (!e) e = CollectFromSubs(group.get(), kGroupItem, kItemObject, &candidates);
    }
    return e;
  });
  // A missing name or object here is no failure: activeResourcesM stays empty, and GatherPlayers
  // then holds back no player as being in use.
  if (err == errNmNameNotFound || err == errDbNotFound) return kZelOk;
  if (err) return err;
  for (int32_t i = 0; i < candidates.Count(); i++) {
    DbObjId id = candidates.GetAt(i);
    uint16_t type = 0;
    // Each candidate is opened in a transaction of its own, just to learn its type. One that is
    // under construction or gone is left out, while any other error ends the gathering.
    err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      ZelStatus e = DbDatabase::OpenObjectByObjId(Pool(), id, &o);
      if (!e) type = o->GetType();
      return e;
    });
    if (err == errDbUnderConstruction || err == errDbNotFound) continue;
    if (err) return err;
    if (type == kLoopSet || type == kAudioBackground) activeResourcesM.Append(id);
  }
  activeResourcesM.Sort(CompareObjId);
  return kZelOk;
}

// Walks one directory of players and hands each player's expiry to the clips it refers to.
// References are collected inside the player's transaction and followed after it, since
// GatherRecordings and GatherClip open their own. A player under construction is passed over.
ZelStatus DbLoader::GatherPlayers(const char* dir, uint16_t type) {
  NmScanNoTrans scan(Pool(), dir, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    uint32_t fsid = scan.GetFsId();
    DbIdList clips(Pool()), subRecordings(Pool());
    ZelTime expire;
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      clips.Clear();
      subRecordings.Clear();
      ref<DbObject> o;
      ZelStatus e = DbDatabase::OpenPrimaryObject(Pool(), fsid, &o);
      if (e) return e;
      // Only an expired player that the running system does not use lets
      // its clips go.
      if (o->GetType() != type || o->GetCount(kDbAttrExpiration) == 0 ||
          activeResourcesM.FContains(o->GetObjIdOf()))
        return kZelOk;
      // The stored value is a day, so the player expires at second 0 of that day. It is not
      // compared with the present here: clips of players that expire later are gathered too, and
      // EnsureClipSpace tests the time when space is needed.
      expire.FromDaySeconds(o->GetInt(kDbAttrExpiration), 0);
      if (type == kLoopSet) {
        for (DbAttrId list : {kLoopSetState, kLoopSetTrans}) {
          if (!e) e = CollectFromSubs(o.get(), list, kClipVideoClip, &clips);
          if (!e) e = CollectFromSubs(o.get(), list, kClipSubRecording, &subRecordings);
        }
      } else {
        for (DbAttrId item : {kAbEnter, kAbLoop})
          if (!e) e = CollectFromSubs(o.get(), item, kAbItemAudioClip, &subRecordings);
      }
      return e;
    });
    if (err == errDbUnderConstruction) continue;
    if (err) return err;
    for (DbObjId id : Distinct(subRecordings))
      if ((err = GatherRecordings(id, expire)) != 0) return err;
    for (DbObjId id : Distinct(clips))
      if ((err = GatherClip(id, expire)) != 0) return err;
  }
  // A directory that does not exist simply has no players, so only other scan errors are returned.
  ZelStatus err = scan.Error();
  return err == errNmNameNotFound ? kZelOk : err;
}

// A clip whose file attribute holds no stream yields no entry. That is the state ExpireVideoClip
// leaves behind, so a clip already expired is not counted as space a second time.
ZelStatus DbLoader::GatherClip(DbObjId id, ZelTime expire) {
  uint32_t kb = 0;
  bool found = false;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    found = false;
    ref<DbObject> clip;
    ZelStatus e = DbDatabase::OpenObjectByObjId(Pool(), id, &clip);
    if (e) return e;
    found = clip->GetCount(kVideoClipFile) > 0 && StreamKb(clip->GetFile(kVideoClipFile), &kb);
    return kZelOk;
  });
  if (err == errDbUnderConstruction) return kZelOk;
  if (!err && found) clipInfosM.Append(new (Pool()) KeluClipInfo(id, KeluClipInfo::kVideoClip, kb, expire));
  return err;
}

// Makes one entry per recording, its size being the sum over its parts: streams of 300 and 500
// kilobytes give one entry of 800. Parts without a stream add nothing, and a recording under
// construction is skipped while its siblings are still read.
ZelStatus DbLoader::GatherRecordings(DbObjId id, ZelTime expire) {
  std::vector<Gathered> got;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    got.clear();
    ref<DbObject> sub;
    ZelStatus e = DbDatabase::OpenObjectByObjId(Pool(), id, &sub);
    if (e) return e;
    for (int32_t i = 0; i < sub->GetCount(kSubRecRecording); i++) {
      DbObjId recId = sub->GetObjIdAt(kSubRecRecording, i);
      ref<DbObject> rec;
      e = DbDatabase::OpenObjectByObjId(Pool(), recId, &rec);
      if (e == errDbUnderConstruction) continue;
      if (e) return e;
      uint32_t sum = 0;
      for (int32_t p = 0; p < rec->GetCount(kRecPart); p++) {
        ref<DbObject> part;
        if ((e = rec->GetObject(kRecPart, p, &part)) != 0) return e;
        uint32_t kb = 0;
        if (part->GetCount(kPartFile) > 0 && StreamKb(part->GetFile(kPartFile), &kb)) sum += kb;
      }
      // A recording without parts gives no entry. ExpireRecording removes the parts, so a
      // recording it cancelled is not gathered again.
      if (rec->GetCount(kRecPart) > 0) got.push_back({recId, KeluClipInfo::kRecording, sum, expire});
    }
    return kZelOk;
  });
  if (err == errDbUnderConstruction) return kZelOk;
  if (err) return err;
  for (const Gathered& g : got) clipInfosM.Append(new (Pool()) KeluClipInfo(g.ref, g.type, g.kb, g.expire));
  return kZelOk;
}

void DbLoader::KeepLatestClipInfos() {
  // A clip that several players use goes only when the last of them expires.
  std::vector<ref<KeluClipInfo>> all;
  // These references keep the entries alive while clipInfosM is emptied and refilled below.
  for (int32_t i = 0; i < clipInfosM.Count(); i++)
    all.emplace_back(static_cast<KeluClipInfo*>(clipInfosM.Get(i).get()));
  std::stable_sort(all.begin(), all.end(), [](const ref<KeluClipInfo>& a, const ref<KeluClipInfo>& b) {
    if (!(a->refM == b->refM)) return Before(a->refM, b->refM);
    return a->tExpireM.Value() < b->tExpireM.Value();
  });
  clipInfosM.Remove(0, clipInfosM.Count());
  // Equal references now stand together with the latest expiry last, so the last of each group is
  // kept. A clip listed with expiries 100 and 200 keeps only the entry with 200.
  for (size_t i = 0; i < all.size(); i++)
    if (i + 1 == all.size() || !(all[i]->refM == all[i + 1]->refM)) clipInfosM.Append(all[i].get());
  // EnsureClipSpace relies on this order: it takes clips from the front and stops at the first
  // that has not expired.
  clipInfosM.Sort(CompareExpire);
}

// On an error, failed names the step that went wrong, for RefreshClipSpace to report.
// sFreeEstimateM changes only when both readers succeed.
ZelStatus DbLoader::ReadClipSpace(const char** failed) {
  *failed = "GetDiskPartitionSize";
  if (!sizeReaderG || !usedReaderG) return errDbNotFound;
  int32_t size = 0, used = 0;
  ZelStatus err = sizeReaderG(Pool(), kBackgroundPartition, &size);
  if (err) return err;
  *failed = "GetUsedDiskPartitionSize";
  if ((err = usedReaderG(Pool(), kBackgroundPartition, &used)) != 0) return err;
  // The reserve comes off the size before the used space does. With size 100000 and used 70000 the
  // estimate is 79520 - 70000 = 9520. A partition smaller than the reserve counts as 0, so the
  // estimate can be negative.
  size = size > kReserveKb - 1 ? size - kReserveKb : 0;
  sFreeEstimateM = size - used;
  return kZelOk;
}

// Replaces the running estimate with a measured value. The flag is cleared only on success, so
// after a failure a later call can try again.
ZelStatus DbLoader::RefreshClipSpace() {
  const char* failed = nullptr;
  ZelStatus err = ReadClipSpace(&failed);
  if (err) return RptErr(err, "Gen: %s err %s", failed, ZelErrorName(err));
  fRefreshSpaceM = 0;
  return kZelOk;
}

// Must run after the transaction has ended, with its final status. Success makes the expiries in
// expiredM final, and they are forgotten. The estimate is not measured here in that case;
// ProcessGeneric does so when fRefreshSpaceM is set.
void DbLoader::EndClipTransaction(ZelStatus status) {
  if (status == kZelOk) {
    expiredM.Remove(0, expiredM.Count());
    return;
  }
  // With nothing expired and no stream loaded, the failed transaction did not change the estimate,
  // so there is nothing to undo.
  if (expiredM.Count() == 0 && !fRefreshSpaceM) return;
  // The aborted transaction took its expiries and streams with it: the
  // clips may go again, and the estimate must not keep space never freed.
  for (int32_t i = 0; i < expiredM.Count(); i++) clipInfosM.Append(expiredM.Get(i).get());
  expiredM.Remove(0, expiredM.Count());
  // The returned clips were appended at the end, so the order by expiry has to be restored before
  // EnsureClipSpace reads the list again.
  clipInfosM.Sort(CompareExpire);
  // Set before the refresh, so that the request outlives a failed reading.
  fRefreshSpaceM = 1;
  RefreshClipSpace();
}

// --- making space ---

ZelStatus DbLoader::EnsureClipSpace(int32_t need) {
  if (!fClipsGatheredM) {
    char gather[16];
    snprintf(gather, sizeof gather, "%s", ZelErrorName(errGatherM));
    errM.Printf("KeluClip: can't get kc disk usage: kc loads disallowed, gather err %s, returning %s", gather,
                ZelErrorName(errDbClipLoadsDisallowed));
    return errDbClipLoadsDisallowed;
  }
  if (sFreeEstimateM >= need) return kZelOk;
  ZelTime now;
  now.SetNow();
  auto info = [&](int32_t i) { return static_cast<KeluClipInfo*>(clipInfosM.Get(i).get()); };
  // Counts first and expires afterwards, so that no clip is given up when all the expired ones
  // together would not be enough. The subtraction is done in 64 bits because the estimate may be
  // negative.
  int64_t short_ = static_cast<int64_t>(need) - sFreeEstimateM, expirable = 0;
  for (int32_t i = 0; i < clipInfosM.Count() && expirable < short_ && info(i)->tExpireM.Value() < now.Value(); i++)
    expirable += info(i)->sKbM;
  if (expirable < short_) return errDbNoClipSpace;
  int32_t n = 0;
  // With need 5000, an estimate of 2000 and expired clips of 1800, 1500 and 900, the estimate
  // rises to 3800 and then 5300. The third clip stays.
  while (n < clipInfosM.Count() && sFreeEstimateM < need && info(n)->tExpireM.Value() < now.Value()) {
    KeluClipInfo* clip = info(n);
    // This value stands when the entry is of neither type, so an unknown type ends the loop as an
    // error.
    ZelStatus err = errDbNeedsTransaction;
    if (clip->tyClipM == KeluClipInfo::kVideoClip) err = ExpireVideoClip(clip);
    if (clip->tyClipM == KeluClipInfo::kRecording) err = ExpireRecording(clip);
    if (err) {
      clipInfosM.Remove(0, n);  // those before it wait in expiredM for the commit
      return err;
    }
    sFreeEstimateM += static_cast<int32_t>(clip->sKbM);
    // The clip is kept in expiredM so that EndClipTransaction can put it back if the transaction
    // aborts.
    expiredM.Append(clip);
    n++;
  }
  clipInfosM.Remove(0, n);
  return n > 0 ? static_cast<ZelStatus>(kZelOk) : errDbNoClipSpace;
}

// Opens no transaction of its own: the change belongs to the caller's and is undone with it. The
// logged estimate already includes this clip's size, which EnsureClipSpace adds only after the
// return.
ZelStatus DbLoader::ExpireVideoClip(const KeluClipInfo* info) {
  ref<DbObject> clip;
  ZelStatus err = DbDatabase::OpenObjectByObjId(Pool(), info->refM, &clip);
  if (err) return err;
  int32_t day = 0, seconds = 0;
  info->tExpireM.ToDaySeconds(&day, &seconds);
  const char* id = clip->GetStringIfSet(kDbAttrServerId);
  infoM.Printf("KeluClip: Expire VideoClip: vc server id: %s, size: %d, new free space estimate: %d, expiration: %d,%d",
               id ? id : "none", static_cast<int32_t>(info->sKbM), sFreeEstimateM + static_cast<int32_t>(info->sKbM),
               day, seconds);
  // File is required: it keeps a value with no stream, and the stream goes
  // with its last reference.
  clip->SetFile(kVideoClipFile, 0);
  return kZelOk;
}

ZelStatus DbLoader::ExpireRecording(const KeluClipInfo* info) {
  ZelTime now;
  now.SetNow();
  int32_t today = 0, secondOfDay = 0;
  now.ToDaySeconds(&today, &secondOfDay);
  ref<DbObject> rec;
  ZelStatus err = DbDatabase::OpenObjectByObjId(Pool(), info->refM, &rec);
  if (err) return err;
  int32_t day = 0, seconds = 0;
  info->tExpireM.ToDaySeconds(&day, &seconds);
  const char* id = rec->GetStringIfSet(kDbAttrServerId);
  infoM.Printf("KeluClip: Expire Recording: rec server id: %s, size: %d, new free space estimate: %d, expiration: %d,%d",
               id ? id : "none", static_cast<int32_t>(info->sKbM), sFreeEstimateM + static_cast<int32_t>(info->sKbM),
               day, seconds);
  // The recording object stays, marked as cancelled with its reason and the current day and
  // second. Removing the parts is what lets go of the streams counted in the entry's size.
  rec->SetInt(kRecState, kRecStateCancelled);
  rec->SetInt(kRecCancelReason, kCancelExpired);
  rec->SetInt(kRecCancelDate, today);
  rec->SetInt(kRecCancelTime, secondOfDay);
  rec->RemoveAttribute(kRecProgramSource);
  rec->RemoveAttribute(kRecPart);
  return kZelOk;
}

// --- accounting around a stream value ---

ZelStatus DbLoader::BeginClipStream(int32_t nRec, int32_t sRec) {
  // Rounded up in 64 bits, as the object store counts it: whole kilobytes
  // first would let streams of small records past the check.
  uint32_t kb = DbSliceStreamKilobytes(nRec, sRec);
  // The size is capped at INT32_MAX, because the estimate and EnsureClipSpace work with signed
  // 32-bit kilobytes.
  sClipKbM = kb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(kb);
  fHandcraftM = getenv("DBLOAD_HANDCRAFT") != nullptr;
  if (fHandcraftM) {
    infoM.Printf("KeluClip: DBLOAD_HANDCRAFT is set, bypassing keluclips space checks");
    return kZelOk;
  }
  const char* id = ServerIdText();
  infoM.Printf("KeluClip: stream attr server id: %s, checking space %d, free %d", id, sClipKbM, sFreeEstimateM);
  // The space is made before the stream is written, and sClipKbM keeps the expected size for
  // EndClipStream.
  ZelStatus err = EnsureClipSpace(sClipKbM);
  infoM.Printf("KeluClip: server id: %s, space check returns %s", id, ZelErrorName(err));
  if (err) errM.Printf("KeluClip: ERROR make space failed: server id: %s, err: %s", id, ZelErrorName(err));
  return err;
}

void DbLoader::EndClipStream(uint32_t fsid, ZelStatus status) {
  const char* id = ServerIdText();
  if (status) {
    // A failed stream leaves the estimate alone. Clips expired to make room for it are dealt with
    // by EndClipTransaction.
    errM.Printf("KeluClip: ERROR loading stream: server id: %s, size: %d, free: %d, err: %s", id, sClipKbM,
                sFreeEstimateM, ZelErrorName(status));
    return;
  }
  if (fHandcraftM) return;
  uint32_t kb = 0;
  // The stored stream's own size is preferred; the size worked out in BeginClipStream serves only
  // when that cannot be read.
  int32_t size = FsStream::GetSizeKb(fsid, &kb) == kZelOk ? static_cast<int32_t>(kb) : sClipKbM;
  sFreeEstimateM -= size;
  // The estimate is now reckoned, not measured. The flag asks for a new reading once the object is
  // done, or in EndClipTransaction if its transaction fails.
  fRefreshSpaceM = 1;
  infoM.Printf("DbLoader: KeluClip: Loaded file: server id: %s, size: %d, new free space estimate: %d", id, size,
               sFreeEstimateM);
}

// The viewer profile. Every question about a showing funnels through
// EvaluateShowing, so the quick and the full form can never disagree about
// what is refused, only about how much they report.
#include "ui/framework/user.h"

#include <cstring>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbuser.h"
#include "db/schema/dbuseradvisoryrating.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "ui/framework/showingtext.h"
#include "runtime/zelwaitcap.h"

namespace {

// Indexed by rating code; a higher rank is stricter, and codes may share one. Code order is not
// rank order: TV code 1 has rank 2 while code 2 has rank 1, so ratings must be compared by rank
// and not by code.
const int32_t kTvRanks[8] = {0, 2, 1, 3, 4, 5, 6, 1};
const int32_t kMovieRanks[13] = {0, 1, 2, 3, 4, 6, 5, 6, 6, 1, 3, 4, 6};
// Unrated showings are judged as these codes.
constexpr int32_t kUnratedTvCode = 2;
// Movie code 5 maps to rank 6, the top of the movie table, so an unrated movie passes only under a
// limit that also has rank 6.
constexpr int32_t kUnratedMovieCode = 5;
// Without a TV rating, content descriptors are judged at TV code 1's rank.
constexpr int32_t kDefaultBitsTvCode = 1;

bool FNull(const DbObjId& id) { return id == DbNullObjId; }

// Compares idFile alone, unlike FNull, which compares the whole id. Two null references therefore
// match each other, so callers test for null first where that matters.
bool FSame(const DbObjId& a, const DbObjId& b) { return a.idFile == b.idFile; }

ref<RatingsLimits> NewLimits(ZelMempool* pool) { return ref<RatingsLimits>(new (pool) RatingsLimits()); }

}  // namespace

// A code outside the table gets rank 0. As a showing's rating that exceeds no limit; as the
// profile's limit it refuses anything ranked 1 or more.
int32_t TvRank(int32_t code) { return code >= 0 && code < 8 ? kTvRanks[code] : 0; }

int32_t MovieRank(int32_t code) { return code >= 0 && code < 13 ? kMovieRanks[code] : 0; }

// Ors together the bits of the program's codes, so repeated codes change nothing. Codes outside
// 0..10 are skipped, and a null program gives 0.
int32_t MovieAdvisoryBits(const DbProgram* program) {
  static const int32_t kBits[11] = {0, 0x40000, 0x40000, 0, 0, 0x20000, 0x20000, 0x100000, 0x10000, 0, 0x10000};
  int32_t bits = 0;
  if (!program) return 0;
  for (int32_t i = 0; i < program->GetAdvisoryCount(); i++) {
    int32_t code = program->GetAdvisory(i);
    if (code >= 0 && code <= 10) bits |= kBits[code];
  }
  return bits;
}

// Presence decides, not value: a showing whose Bits are present but 0 still hides the program's
// Bits and returns true, which makes EvaluateShowing treat the showing as rated.
bool GetContentBits(const DbProgram* program, const DbShowing* showing, int32_t* bits) {
  *bits = 0;
  if (showing && showing->HasBits()) {
    *bits = showing->GetBits();
    return true;
  }
  if (program && program->HasBits()) {
    *bits = program->GetBits();
    return true;
  }
  return false;
}

// Sixty ticks make a second. A count of 3 gives 180 ticks; a count of 15 is held to
// kWrongCodeMaxDelay and gives 600.
int32_t WrongCodeDelayTicks(int32_t count) {
  if (count <= 0) return 0;
  return (count < kWrongCodeMaxDelay ? count : kWrongCodeMaxDelay) * 60;
}

BlockedChannel::BlockedChannel(const DbObjId& station, const DbObjId& apgChannel)
    : ZelCore(kOwnerZel), stationM(station), apgChannelM(apgChannel) {}

User::User(ZelMempool* pool, const DbObjId& object, int32_t satellite)
    : ZelCore(kOwnerZel),
      tvRanksM{},
      movieRanksM{},
      channelsM(3),
      nSpendingLimitM(0),
      userM(DbNullObjId),
      nFailedAttemptsM(0),
      nChannelListModeM(0),
      fAutoRelockM(0),
      fSatelliteM(satellite ? 1 : 0),
      pPoolM(pool),
      statusM(kZelOk) {
  // The load reads pPoolM and fSatelliteM, so it runs in the body, after the initializers have set
  // them.
  statusM = DbRetryJob(pool, [&]() { return LoadNoRetry(object); });
  memcpy(tvRanksM, kTvRanks, sizeof tvRanksM);
  memcpy(movieRanksM, kMovieRanks, sizeof movieRanksM);
  // A load that failed before reaching the limits leaves limitsM null. Later methods dereference
  // it without a test, so it must hold an object from here on, whatever Status() says.
  if (!limitsM) limitsM = NewLimits(pool);
  ResetFailureTime();
}

User::~User() = default;

// One attempt of the load, which may run again from the start. It fills the members from the
// stored object, writes defaults for absent fields back into that object and saves it. Each return
// goes through guard.End so that the transaction is closed with the attempt's status.
ZelStatus User::LoadNoRetry(const DbObjId& object) {
  DbTxnGuard guard;
  ref<DbUser> user;
  ZelStatus s;
  if (FNull(object)) {
    ref<ZelString> login, code;
    ZelString::Create(&login, pPoolM, "NULL");
    ZelString::Create(&code, pPoolM, kNoLockCode);
    s = DbUser::New(login.get(), 0, code.get(), 0, 0, &user);
  } else {
    s = DbUser::Fetch(object, &user);
  }
  if (s != kZelOk) return guard.End(s);
  // The satellite guide's own channel list is kept only in memory here.
  if (!fSatelliteM && user->HasApgUser()) user->ClearApgUser();
  user->GetPassword(&lockCodeM);
  user->GetLogin(&loginM);
  limitsM = NewLimits(pPoolM);
  limitsM->nTvLimitM = user->GetTVRating();
  limitsM->nMpaaLimitM = user->GetMPAARating();
  nSpendingLimitM = user->GetSpendingLimit();
  nFailedAttemptsM = user->GetPasswordDelay();
  if (user->HasAutoRelock()) {
    // An absent flag becomes 1 on units without a satellite receiver and 0 on those with one. It
    // is also set on the object, so the save below makes the default permanent.
    fAutoRelockM = user->GetAutoRelock();
  } else {
    fAutoRelockM = fSatelliteM ? 0 : 1;
    user->SetAutoRelock(fAutoRelockM);
  }
  // The last mask is also the movie-advisory switch, in step with the masks.
  for (int32_t i = 0; i < user->GetTvAdvisoryCount() && i < kAdvisoryLevels; i++) {
    ref<DbUserAdvisoryRating> rating;
    s = user->GetTvAdvisoryObject(i, &rating);
    if (s != kZelOk) return guard.End(s);
    limitsM->masksM[i] = rating->GetTVAdvisory();
  }
  if (user->HasBlockSwitch()) {
    nChannelListModeM = user->GetBlockSwitch();
  } else {
    nChannelListModeM = 0;
    user->SetBlockSwitch(0);
  }
  // Emptied first because a repeated attempt would otherwise append the stored stations a second
  // time.
  channelsM.RemoveAll();
  for (int32_t j = 0; j < user->GetBlockedStationCount(); j++)
    channelsM.Append(new (pPoolM) BlockedChannel(user->GetBlockedStation(j), DbNullObjId));
  s = DbJobSaveObject(user.get());
  // Taken after the save has succeeded. Update fetches the profile by this id, so a new object
  // becomes reachable for the setters here.
  if (s == kZelOk) userM = user->GetObjectId();
  return guard.End(s);
}

// The common path of the setters: fetch, apply, save, each step run only if the one before
// succeeded. As apply can run more than once, it should change just the fetched object; callers
// update their cached members after Update returns kZelOk.
template <class Apply>
ZelStatus User::Update(Apply apply) {
  return DbRetryJob(pPoolM, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbUser> user;
    ZelStatus s = DbUser::Fetch(userM, &user);
    if (s == kZelOk) s = apply(user.get());
    if (s == kZelOk) s = DbJobSaveObject(user.get());
    return guard.End(s);
  });
}

int32_t User::HandleCamMessage(CamMsg*) { return 0; }

// A missing code reads as kNoLockCode, so the result is never a null pointer and HasLockCode and
// CheckLockCode can compare it directly.
const char* User::GetLockCode() const { return lockCodeM ? lockCodeM->Utf8() : kNoLockCode; }

bool User::HasLockCode() const { return strcmp(GetLockCode(), kNoLockCode) != 0; }

ZelStatus User::SetLockCode(const char* code) {
  if (GetDemoMode(pPoolM, 1)) return errLocksDemoMode;
  ref<ZelString> text;
  ZelString::Create(&text, pPoolM, code);
  ZelStatus s = Update([&](DbUser* user) {
    user->SetPassword(text.get());
    return kZelOk;
  });
  // The cached code follows the stored one only on success, so a failed save leaves the old code
  // in force.
  if (s == kZelOk) lockCodeM = text;
  return s;
}

ZelStatus User::SetLogin(const char* login) {
  ref<ZelString> text;
  ZelString::Create(&text, pPoolM, login);
  ZelStatus s = Update([&](DbUser* user) {
    user->SetLogin(text.get());
    return kZelOk;
  });
  if (s == kZelOk) loginM = text;
  return s;
}

ZelStatus User::SetRatingsLimits(const RatingsLimits* limits) {
  ZelStatus s = Update([&](DbUser* user) -> ZelStatus {
    user->SetTVRating(limits->nTvLimitM);
    user->SetMPAARating(limits->nMpaaLimitM);
    // With the expected number of entries the existing objects are rewritten in place, entry i
    // taking rating i and mask i, and the list itself stays as it is.
    if (user->GetTvAdvisoryCount() == kAdvisoryLevels) {
      for (int32_t i = 0; i < kAdvisoryLevels; i++) {
        ref<DbUserAdvisoryRating> rating;
        ZelStatus got = user->GetTvAdvisoryObject(i, &rating);
        if (got != kZelOk) return got;
        rating->SetTVRating(i);
        rating->SetTVAdvisory(limits->masksM[i]);
        got = DbJobSaveObject(rating.get());
        if (got != kZelOk) return got;
      }
      return kZelOk;
    }
    // A list of another length is replaced whole; its entries go too.
    for (int32_t i = 0; i < user->GetTvAdvisoryCount(); i++) {
      ref<DbUserAdvisoryRating> old;
      if (user->GetTvAdvisoryObject(i, &old) != kZelOk || !old) continue;
      old->SetBitsFlag0();
      if (ZelStatus gone = DbJobSaveObject(old.get())) return gone;
    }
    user->ClearTvAdvisory();
    for (int32_t i = 0; i < kAdvisoryLevels; i++) {
      ref<DbUserAdvisoryRating> rating;
      ZelStatus made = DbUserAdvisoryRating::New(user, limits->masksM[i], i, &rating);
      if (made == kZelOk) made = DbJobSaveObject(rating.get());
      if (made != kZelOk) return made;
      user->AddTvAdvisory(rating.get());
    }
    return kZelOk;
  });
  if (s != kZelOk) return s;
  // A new object replaces limitsM instead of the old one being overwritten. Holders of the earlier
  // reference keep their values, and limits may point at limitsM's own object because the copy is
  // finished before the assignment.
  ref<RatingsLimits> copy = NewLimits(pPoolM);
  memcpy(copy->masksM, limits->masksM, sizeof copy->masksM);
  copy->nTvLimitM = limits->nTvLimitM;
  copy->nMpaaLimitM = limits->nMpaaLimitM;
  copy->fMovieAdvisoryM = limits->fMovieAdvisoryM;
  limitsM = copy;
  return kZelOk;
}

ZelStatus User::SetSpendingLimit(int32_t requested) {
  uint32_t n = static_cast<uint32_t>(requested);
  // A negative request becomes a huge unsigned number and so ends at the maximum: -1 is stored as
  // 655, as is 700, while 20 stays 20.
  int32_t limit = n > kMaxSpendingLimit ? kMaxSpendingLimit : static_cast<int32_t>(n);
  ZelStatus s = Update([&](DbUser* user) {
    user->SetSpendingLimit(limit);
    return kZelOk;
  });
  if (s == kZelOk) nSpendingLimitM = limit;
  return s;
}

ZelStatus User::SetFailedAttempts(int32_t count) {
  ZelStatus s = Update([&](DbUser* user) {
    user->SetPasswordDelay(count);
    return kZelOk;
  });
  if (s == kZelOk) nFailedAttemptsM = count;
  return s;
}

bool User::HasNoRatingLimits() const {
  // Both limit codes map to rank 6, the highest in either table, so no rating can exceed them.
  return limitsM->nTvLimitM == 6 && limitsM->nMpaaLimitM == 5 && limitsM->HasNoAdvisories();
}

ZelStatus User::SetAutoRelock(int32_t flag) {
  ZelStatus s = Update([&](DbUser* user) {
    user->SetAutoRelock(flag);
    return kZelOk;
  });
  if (s == kZelOk) fAutoRelockM = flag;
  return s;
}

// Puts the last wrong code 1200 seconds back, beyond the 600-second window, so the next wrong code
// starts counting from 0 again.
void User::ResetFailureTime() {
  ZelTime now;
  now.Now();
  lastWrongCodeM = ZelTime(now.Value() - kWrongCodeReset * ZelTime::kNsPerSec);
}

bool User::CheckLockCode(const char* entered, const char* recovery, bool noPenalty) {
  // In demo mode anything is accepted, even a null entry. Otherwise a null entry is refused and,
  // without noPenalty, counted like a wrong code.
  bool accepted = GetDemoMode(pPoolM, 1) != 0;
  if (!accepted && entered) {
    accepted = strcmp(entered, GetLockCode()) == 0;
    // The recovery code is tried just on units without a satellite receiver, and an empty one is
    // passed over so that an empty entry cannot match it.
    if (!accepted && !fSatelliteM && recovery && *recovery) accepted = strcmp(entered, recovery) == 0;
  }
  if (accepted) {
    ResetFailureTime();
    return true;
  }
  // Leaves before the count and the time are touched, so such a try neither waits nor lengthens a
  // later wait.
  if (noPenalty) return false;
  ZelTime now;
  now.Now();
  // The window runs from the latest wrong code, not the first. The first wrong code sets the count
  // to 0 and does not wait; a second within 600 seconds makes it 1 and waits 60 ticks; from the
  // eleventh on the wait stays at 600 ticks.
  if (now.Value() - lastWrongCodeM.Value() > kWrongCodeWindow * ZelTime::kNsPerSec)
    nFailedAttemptsM = 0;
  else
    nFailedAttemptsM++;
  lastWrongCodeM = now;
  int32_t count = nFailedAttemptsM;
  Update([&](DbUser* user) {
    user->SetPasswordDelay(count);
    return kZelOk;
  });
  // Sleeps in the caller's thread, so the refusal is returned after the wait. The count is already
  // raised in memory, so the wait applies even if the save failed.
  ZelSleepTicks(ZelWaitCap(kWrongCodeDelaySetting, WrongCodeDelayTicks(count)));
  return false;
}

ZelStatus User::SetChannelListMode(int32_t mode) {
  ZelStatus s = Update([&](DbUser* user) {
    user->SetBlockSwitch(mode);
    // The entries change meaning with the mode, from locked to unlocked channels, so the old list
    // is dropped in the object and, after the save, in memory too.
    if (mode == 0 || mode == 1) user->ClearBlockedStation();
    return kZelOk;
  });
  if (s == kZelOk && (mode == 0 || mode == 1)) {
    channelsM.RemoveAll();
    nChannelListModeM = mode;
  }
  return s;
}

bool User::EntryMatches(const BlockedChannel* entry, const DbObjId& station, const DbObjId& apgChannel) const {
  // The guide channels are not stored: an entry loaded at start knows only
  // its station and keeps locking every channel of it.
  if (fSatelliteM && !FNull(apgChannel) && !FNull(entry->apgChannelM)) return FSame(entry->apgChannelM, apgChannel);
  return FSame(entry->stationM, station);
}

ZelStatus User::LockChannel(const DbObjId& station, const DbObjId& apgChannel, bool lock) {
  // Mode 1 lists the unlocked channels, so locking there removes the entry.
  bool listed = lock == (nChannelListModeM == 0);
  // Holds a reference to the entry so that it can be removed after the walk and the database job.
  // The walk uses the list's own cursor, so nothing called inside it may walk channelsM as well.
  ref<ZelCore> found;
  for (channelsM.First(); channelsM.IsValid(); channelsM.Next()) {
    auto* entry = static_cast<BlockedChannel*>(channelsM.Current().get());
    if (EntryMatches(entry, station, apgChannel)) found = channelsM.Current();
  }
  // The list already says what is asked: locking a locked channel, for instance, succeeds without
  // a database job or a duplicate entry.
  if (listed == (found != nullptr)) return kZelOk;
  ZelStatus status = Update([&](DbUser* user) -> ZelStatus {
    if (!listed) {
      // One stored station per entry: two guide channels of one station are
      // two entries.
      for (int32_t i = user->GetBlockedStationCount() - 1; i >= 0; i--)
        if (FSame(user->GetBlockedStation(i), station)) {
          user->RemoveBlockedStationAt(i);
          break;
        }
      return kZelOk;
    }
    // Through the handle: the station must exist to be locked.
    ref<DbStation> handle;
    ZelStatus s = DbStation::Fetch(station, &handle);
    if (s == kZelOk) user->AddBlockedStation(handle.get());
    return s;
  });
  if (status != kZelOk) return status;
  // The list in memory changes after the job has succeeded, which keeps it in step with the stored
  // stations and outside the part that may be repeated.
  if (listed)
    channelsM.Append(new (pPoolM) BlockedChannel(station, apgChannel));
  else
    channelsM.Remove(found.get());
  return kZelOk;
}

ref<BlockedChannel> User::FindBlockedChannel(const DbObjId& station, const DbObjId& apgChannel) {
  ref<BlockedChannel> found;
  for (channelsM.First(); channelsM.IsValid() && !found; channelsM.Next()) {
    auto* entry = static_cast<BlockedChannel*>(channelsM.Current().get());
    if (EntryMatches(entry, station, apgChannel)) found = ref<BlockedChannel>(entry);
  }
  // In mode 1 the answer is turned round: a listed channel is unlocked and gives null, an unlisted
  // one gives a placeholder. In both modes a non-null result means locked, which is all
  // EvaluateShowing tests.
  if (nChannelListModeM != 1) return found;
  if (found) return ref<BlockedChannel>();
  return ref<BlockedChannel>(new (pPoolM) BlockedChannel(DbNullObjId, DbNullObjId));
}

int32_t User::GetBlockedChannelCountNoRetry(const DbObjId* inGuide, int32_t count) {
  int32_t total = 0;
  for (channelsM.First(); channelsM.IsValid(); channelsM.Next()) {
    auto* entry = static_cast<BlockedChannel*>(channelsM.Current().get());
    // Satellite entries stand for single guide channels, so each counts once and inGuide is not
    // searched.
    if (fSatelliteM) {
      total++;
      continue;
    }
    int32_t matched = 0;
    // Counts channels, not stations: a station carried on two in-guide channels adds 2. In mode 1
    // the matches are the unlocked ones, so 40 channels with 3 matches give 37 locked.
    for (int32_t i = 0; i < count; i++)
      if (FSame(inGuide[i], entry->stationM)) matched++;
    if (matched == 0)
      ZelLog(0, prinotice, "User", "GetBlockedChannelCountNoRetry() blocking on a non existant station!");
    total += matched;
  }
  return nChannelListModeM == 1 ? count - total : total;
}

int32_t User::GetBlockedChannelCount() {
  int32_t total = 0;
  ZelStatus s = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    ref<DbChannelList> list;
    ZelStatus st = DbGetChannelList(&list);
    if (st != kZelOk) return st;
    std::vector<DbObjId> stations;
    for (ref<DbChannelList::Iterator> it = list->GetInGuideItems(); it && it->FValid(); it->Next())
      stations.push_back(it->GetItem()->GetStationRef());
    // Assigned, not added to, and the station vector is built anew inside the job, so a repeated
    // attempt does not count twice.
    total = GetBlockedChannelCountNoRetry(stations.data(), static_cast<int32_t>(stations.size()));
    return kZelOk;
  });
  return s == kZelOk ? total : 0;
}

// A rank equal to the limit passes. TV code 3 (rank 3) is refused under limit code 2 (rank 1) but
// passes under limit code 3. The full form also returns true on refusal after recording it, so
// callers test quick before leaving and otherwise go on to collect further reasons.
bool User::RatedRefusal(bool quick, int32_t rank, int32_t limitRank, RatingsLimits* r, bool tv) {
  if (rank <= limitRank) return false;
  if (quick) return true;
  r->fBlockedM = 1;
  if (tv) {
    r->fTvRatingExceededM = 1;
    r->nTvLimitM = limitsM->nTvLimitM;
  } else {
    r->fMpaaExceededM = 1;
    r->nMpaaLimitM = limitsM->nMpaaLimitM;
  }
  return true;
}

// Runs the checks in order: lock state, price, channel, ratings, movie advisories, content bits,
// then the unrated case. The quick form leaves at the first refusal; the full form records it in r
// and continues, so one result can carry several reasons.
bool User::EvaluateShowing(bool quick, const DbShowing* showing, const DbProgram* program, ref<RatingsLimits>* result,
                           int32_t price, const DbChannelListItem* channel, bool ignoreState, int32_t lockState) {
  ref<RatingsLimits> r = NewLimits(pPoolM);
  if (result) *result = r;
  auto verdict = [&]() { return r->fBlockedM == 0 && r->fSpendingLimitExceededM == 0; };
  // With locks off the showing passes, and the caller's result is already a fresh object with
  // nothing recorded in it.
  if (!ignoreState && lockState != 1) return true;
  if (!showing || !program) {
    r->fBlockedM = 1;
    return false;
  }
  // The price is in hundredths of the limit's unit, and reaching the limit is refused: with a
  // limit of 5, 499 passes and 500 does not. A limit of 0 refuses any price above 0; a free
  // showing skips the test.
  if (price > 0 && price >= nSpendingLimitM * 100) {
    if (quick) return false;
    r->fSpendingLimitExceededM = 1;
  }
  // Channel locks. A channel missing from the lineup still meets the rating
  // checks below; only the channel test needs it.
  if (!fSatelliteM) {
    if (FindBlockedChannel(showing->GetStation(), DbNullObjId)) {
      if (quick) return false;
      r->fBlockedM = 1;
      r->stationM = DbObjId{1, 1};
    }
  } else if (channel) {
    DbObjId apg = channel->GetSecondRef();
    // A channel without a guide reference cannot be told apart from others, so it counts as locked
    // without a look at the list.
    if (apg.idFile == 0 || FindBlockedChannel(showing->GetStation(), apg)) {
      if (quick) return false;
      r->fBlockedM = 1;
      r->stationM = showing->GetStation();
    }
  }
  bool rated = false;
  int32_t tvCode = -1;
  const int32_t tvLimitRank = TvRank(limitsM->nTvLimitM);
  if (program->HasTvRating()) {
    rated = true;
    tvCode = program->GetTvRating();
    if (RatedRefusal(quick, TvRank(tvCode), tvLimitRank, r.get(), true) && quick) return false;
  }
  if (program->HasMpaaRating()) {
    rated = true;
    if (RatedRefusal(quick, MovieRank(program->GetMpaaRating()), MovieRank(limitsM->nMpaaLimitM), r.get(), false) &&
        quick)
      return false;
  }
  if (showing->HasTvRating()) {
    rated = true;
    // Program and showing ratings are both held against the limit, but the showing's code replaces
    // the program's for choosing the content mask below.
    tvCode = showing->GetTvRating();
    if (RatedRefusal(quick, TvRank(tvCode), tvLimitRank, r.get(), true) && quick) return false;
  }
  // Both forms need a matching bit: an MPAA rating alone is judged above.
  if (limitsM->fMovieAdvisoryM && program->HasMpaaRating()) {
    rated = true;
    int32_t bits = MovieAdvisoryBits(program);
    int32_t hit = bits & limitsM->masksM[5];
    if (hit) {
      if (quick) return false;
      // Assigns the whole bit set, while the content check below ors into the same array. The
      // order matters: run later, this line would wipe what that check stored in masksM[1].
      r->masksM[1] = bits;
      r->nExceededBitsM |= hit;
      r->fBlockedM = 1;
    }
  }
  int32_t bits = 0;
  if (GetContentBits(program, showing, &bits)) {
    rated = true;
    // Masks are indexed by rank less one. Without a TV rating code 1 is used, rank 2, hence
    // masksM[1]; TV code 4 uses masksM[3]. Rank 0 has no mask, so nothing can match and the index
    // never becomes -1.
    int32_t rank = TvRank(tvCode >= 0 ? tvCode : kDefaultBitsTvCode);
    int32_t hit = rank > 0 ? bits & limitsM->masksM[rank - 1] & kAdvisoryBitsAll : 0;
    if (hit) {
      if (quick) return false;
      r->fBlockedM = 1;
      r->nExceededBitsM |= hit;
      r->masksM[rank - 1] |= hit;
    }
  }
  if (!rated) {
    // Nothing above supplied a rating, and a program that FUsableProgram rejects is refused
    // whatever the limits are.
    if (!FUsableProgram(program)) {
      if (quick) return false;
      r->fBlockedM = 1;
    } else if (fSatelliteM && (program->HasMpaaRating() || program->HasMovieRunTime() || program->HasMovieYear())) {
      if (MovieRank(kUnratedMovieCode) > MovieRank(limitsM->nMpaaLimitM)) {
        if (quick) return false;
        r->fBlockedM = 1;
        if (limitsM->nMpaaLimitM != 0) r->fMpaaExceededM = 1;
      }
    } else if (RatedRefusal(quick, TvRank(kUnratedTvCode), tvLimitRank, r.get(), true) && quick) {
      return false;
    }
  }
  // The quick form has returned at each refusal, so arriving here means it found none; the full
  // form answers from the flags gathered in r.
  return quick ? true : verdict();
}

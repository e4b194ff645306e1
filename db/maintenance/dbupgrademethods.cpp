// The upgrade methods of the recordings, users, channels, signal sources
// and episodia, and the method table of every type and major version.
#include <cstring>
#include <initializer_list>

#include "db/core/dbdatabase.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "db/core/dbtimezone.h"
#include "db/maintenance/dbupgrademethods.h"
#include "db/maintenance/dbupgrader.h"
#include "mfs/fsstream.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

using namespace dbupgrade;

// Sets no attribute itself. Several rows of the method table hold it alone, such as type 6 version
// 1; others run it beside the methods that do change attributes.
ZelStatus TouchObject(ZelMempool*, DbObject* o) {
  o->Touch();
  return kZelOk;
}

// ------------------------------------------------------------ recordings

constexpr uint16_t kRec = 14;

// Gives a recording without a showing an empty one, with a program and a station whose names are
// empty strings and with date, time and duration 0. Program and station are created as objects of
// their own, while the showing is a subobject of the recording.
ZelStatus RecordingAddPlaceholderShowing(ZelMempool* pool, DbObject* rec) {
  // A recording that has a showing is left alone, which also makes a second run harmless.
  if (rec->GetCount(A(kRec, "Showing")) > 0) return kZelOk;
  ref<DbObject> program, station, showing;
  ZelStatus err = DbDatabase::CreateObject(pool, 3, &program);
  if (err) return err;
  program->SetStringUtf8(A(3, "Title"), "");
  if ((err = DbDatabase::CreateObject(pool, 5, &station))) return err;
  station->SetStringUtf8(A(5, "Name"), "");
  station->SetStringUtf8(A(5, "CallSign"), "");
  if ((err = DbDatabase::CreateSubobject(pool, 7, rec, &showing))) return err;
  showing->SetObject(A(7, "Program"), program.get());
  showing->SetObject(A(7, "Station"), station.get());
  for (const char* n : {"Date", "Time", "Duration"}) showing->SetInt(A(7, n), 0);
  // Linked last, once the showing is filled in; an error further up returns before the recording
  // refers to it.
  rec->SetObject(A(kRec, "Showing"), showing.get());
  return kZelOk;
}

ZelStatus RecordingClearDeletionDate(ZelMempool*, DbObject* rec) {
  // Without exactly one State value this is -1, which matches none of the states below, so the
  // deletion attributes stay.
  int32_t state = One(rec, A(kRec, "State"), -1);
  if (state == 3 || state == 4 || state == 6 || state == 7) {
    rec->RemoveAttribute(A(kRec, "DeletionTime"));
    rec->RemoveAttribute(A(kRec, "DeletionDate"));
  }
  return kZelOk;
}

ZelStatus RecordingSetStreamFileSize(ZelMempool*, DbObject* rec) {
  int32_t state = One(rec, A(kRec, "State"), -1);
  DbAttrId size = A(kRec, "StreamFileSize"), parts = A(kRec, "Part");
  // Works for states 4 and 5 and leaves a size that is already set. In another state the attribute
  // stays as it is.
  if ((state != 4 && state != 5) || rec->GetCount(size) != 0) return kZelOk;
  int32_t total = 0;
  for (int32_t i = 0; i < rec->GetCount(parts); i++) {
    ref<DbObject> part;
    ZelStatus err = rec->GetObject(parts, i, &part);
    if (err) return err;
    uint32_t kb = 0;
    // An unreadable part ends the method before the size is written, so no partial sum is stored.
    // Parts of 1000 and 500 kB give 1500; a recording without parts gets 0.
    if ((err = FsStream::GetSizeKb(part->GetFile(A(39, "File")), &kb))) return err;
    total += static_cast<int32_t>(kb);
  }
  rec->SetInt(size, total);
  return kZelOk;
}

// The behaviour subobject the recording names, when it names exactly one.
ZelStatus OpenBehavior(DbObject* rec, ref<DbObject>* out) {
  *out = nullptr;
  // No behaviour, or more than one, is success with a null out, so callers have to test the
  // pointer as well as the error.
  if (rec->GetCount(A(kRec, "RecordingBehavior")) != 1) return kZelOk;
  return rec->GetObject(A(kRec, "RecordingBehavior"), 0, out);
}

// One row of converted values. A negative disk is a code that RecordingAddBehavior resolves before
// it writes; the "left unset" meaning applies to usedBy and createdBy, the two fields it tests
// before writing.
struct BehaviorRow {
  int32_t tuner, disk, guide, presentation, partition, usedBy, createdBy;  // -1: left unset
};

// The behaviours of a content and selection code; disk -1 stands for D1, -2 for D2.
BehaviorRow Behaviors(int32_t content, int32_t selection) {
  // The selection code matters for content 1 alone. Content 2 gives tuner 8, disk 2, guide 6,
  // presentation 8, partition 11, used by 6 and created by 4 whatever the selection. Unlisted
  // codes give zeros with partition 10.
  switch (content) {
    case 1:
      switch (selection) {
        case 1: case 2: case 3: case 4: case 8: case 11: case 12: case 14: return {1, -1, 1, 1, 10, -1, -1};
        case 5: case 15: return {1, -1, 3, 1, 10, -1, -1};
        case 6: case 7: return {7, 10, 5, 6, 10, -1, -1};
        case 9: return {2, -2, 2, 2, 10, -1, -1};
        case 10: return {2, -2, 3, 2, 10, -1, -1};
        case 13: return {2, -2, 2, 3, 10, -1, -1};
        case 16: return {1, 5, 1, 1, 10, -1, -1};
        case 17: return {5, 8, 5, 8, 10, -1, -1};
        default: return {0, 0, 0, 0, 10, -1, -1};
      }
    case 2: return {8, 2, 6, 8, 11, 6, 4};
    case 3: return {8, 12, 6, 8, 10, -1, -1};
    case 4: return {6, 5, 5, 5, 11, -1, -1};
    case 5: return {4, 7, 4, 8, 10, -1, -1};
    case 6: return {8, 2, 6, 1, 10, 1, 4};
    case 7: return {5, 8, 5, 8, 10, -1, -1};
    case 8: return {9, 15, 5, 8, 10, -1, -1};
    case 9: return {8, 2, 6, 8, 12, 5, -1};
    default: return {0, 0, 0, 0, 10, -1, -1};
  }
}

// Replaces the recording's content code by a behaviour subobject. Behaviors supplies the row,
// expiry and selection settle the open disk codes, and the result goes partly to the subobject and
// partly to the recording itself.
ZelStatus RecordingAddBehavior(ZelMempool* pool, DbObject* rec) {
  constexpr uint16_t kBeh = 126;
  ref<DbObject> old;
  ZelStatus err = OpenBehavior(rec, &old);
  if (err) return err;
  if (old) {
    if (One(old.get(), A(kBeh, "TunerBehavior"), 0) != 0) return kZelOk;  // already converted
    // A behaviour whose tuner value is 0 or not single counts as not yet filled in; it is detached
    // and built again from the codes below.
    rec->RemoveAttribute(A(kRec, "RecordingBehavior"));
  }
  int32_t selection = One(rec, A(kRec, "SelectionType"), 0);
  // A missing content code counts as 1, the one content for which the selection chooses the row; a
  // missing selection is 0 and falls to that content's default.
  int32_t content = One(rec, A(kRec, "ContentType"), 1);
  // Day 24855 is the last that 32-bit seconds reach: "never expires".
  bool never = One(rec, A(kRec, "ExpirationDate"), 0) == 24855;
  bool extended = One(rec, A(kRec, "ExpirationExtended"), 0) == 1;
  BehaviorRow b = Behaviors(content, selection);
  // "Never expires" wins over the extended flag. Content 1 with selection 14 has disk code -1: it
  // becomes 2 if the recording never expires and 4 otherwise. With selection 1 and neither flag it
  // becomes 5.
  if (b.disk == -1) b.disk = never ? 2 : (extended || selection == 14 || selection == 15) ? 4 : 5;
  if (b.disk == -2) b.disk = never ? 3 : 5;
  ref<DbObject> beh;
  if ((err = DbDatabase::CreateSubobject(pool, kBeh, rec, &beh))) return err;
  beh->SetInt(A(kBeh, "TunerBehavior"), b.tuner);
  beh->SetInt(A(kBeh, "DiskBehavior"), b.disk);
  beh->SetInt(A(kBeh, "ProgramGuideBehavior"), b.guide);
  beh->SetInt(A(kBeh, "PresentationBehavior"), b.presentation);
  // The partition, like usedBy and createdBy further down, is stored on the recording and not in
  // the behaviour subobject.
  rec->SetInt(A(kRec, "DiskPartitionId"), b.partition);
  rec->SetObject(A(kRec, "RecordingBehavior"), beh.get());
  if (b.usedBy >= 0) rec->SetInt(A(kRec, "UsedBy"), b.usedBy);
  if (b.createdBy >= 0) rec->SetInt(A(kRec, "CreatedBy"), b.createdBy);
  // Removed once the behaviour built from it is in place; SelectionType stays.
  rec->RemoveAttribute(A(kRec, "ContentType"));
  return kZelOk;
}

// Has to run after RecordingAddBehavior, as the version 5 row of the table arranges, because it
// reads the tuner value set there.
ZelStatus RecordingSetSubPriority(ZelMempool*, DbObject* rec) {
  ref<DbObject> beh;
  ZelStatus err = OpenBehavior(rec, &beh);
  if (err || !beh) return err;
  int32_t score = One(rec, A(kRec, "Score"), 0);
  // Behaviors gives tuner 7 for content 1 with selections 6 and 7. For those a score other than 0
  // is copied to SubPriority; a zero or missing score leaves SubPriority as it was.
  if (beh->GetIntOr(A(126, "TunerBehavior"), 0) == 7 && score != 0) rec->SetInt(A(kRec, "SubPriority"), score);
  return kZelOk;
}

ZelStatus RecordingFixDiskBehavior(ZelMempool*, DbObject* rec) {
  ref<DbObject> beh;
  ZelStatus err = OpenBehavior(rec, &beh);
  if (err || !beh) return err;
  DbAttrId disk = A(126, "DiskBehavior");
  int32_t d = beh->GetIntOr(disk, 0);
  // Replaces disk values 6, 9, 11 and 13 by 5. Behaviors and the disk codes produce none of these
  // four, so what changes here is a behaviour that RecordingAddBehavior found already converted
  // and kept.
  if (d == 6 || d == 9 || d == 11 || d == 13) beh->SetInt(disk, 5);
  return kZelOk;
}

// Puts the recording the action refers to, if there is exactly one, into state 6 and sets bit 0 of
// the action's bits. The pass table runs this type before the recordings, so
// RecordingClearDeletionDate can then see the new state.
ZelStatus ScheduledActionRetire(ZelMempool*, DbObject* action) {
  ZelStatus err = kZelOk;
  if (action->GetCount(0x230013) == 1) {
    ref<DbObject> rec;
    err = action->GetObject(0x230013, 0, &rec);
    if (!err) rec->SetInt(A(kRec, "State"), 6);
  }
  action->SetBit(kDbAttrBits, 0, true);
  return err;
}

// ------------------------------------------------------------ users, channels, sources

ZelStatus UserMoveAutoLock(ZelMempool*, DbObject* user) {
  const char* login = user->GetStringIfSet(A(68, "Login"));
  // The login has to be exactly "LOCK"; a user without a login is skipped before strcmp could read
  // a null pointer.
  if (!login || strcmp(login, "LOCK") != 0) return kZelOk;
  DbAttrId oldLock = A(68, "AutoLockOBSOLETE"), relock = A(68, "AutoRelock");
  // The old value moves over and replaces an AutoRelock that may be there. Without an old value,
  // AutoRelock becomes 1 if unset and otherwise stays.
  if (user->GetCount(oldLock) == 1) {
    user->SetInt(relock, user->GetInt(oldLock));
    user->RemoveAttribute(oldLock);
  } else if (user->GetCount(relock) == 0) {
    user->SetInt(relock, 1);
  }
  return kZelOk;
}

ZelStatus UserRetireUnlock(ZelMempool*, DbObject* user) {
  const char* login = user->GetStringIfSet(A(68, "Login"));
  // Sets the same bit that ScheduledActionRetire sets on its action; the user's other attributes
  // stay.
  if (login && strcmp(login, "UNLO") == 0) user->SetBit(kDbAttrBits, 0, true);
  return kZelOk;
}

ZelStatus UserAddAdvisoryRatings(ZelMempool* pool, DbObject* user) {
  constexpr uint16_t kRating = 118;
  DbAttrId ratings = 0x44001b, old = A(68, "TVAdvisorys");
  // Ratings already present mean the work is done. Without this test a second run would add six
  // more, built from the old value that is by then 0.
  if (user->GetCount(ratings) != 0) return kZelOk;
  const uint32_t a = static_cast<uint32_t>(user->GetIntOr(old, 0));
  // Six masks of the old advisory value, one for each rating subobject, added in this order. An
  // old value of 0x180000 gives 0, 0x100000, 0, 0x80000, 0x80000 and 0.
  const uint32_t values[] = {0, a & 0x100000, 0, a & 0xf0000, a & 0xf0000, a & 0x70000};
  for (uint32_t v : values) {
    ref<DbObject> r;
    ZelStatus err = DbDatabase::CreateSubobject(pool, kRating, user, &r);
    if (err) return err;
    user->AddObject(ratings, r.get());
    r->SetInt(A(kRating, "TVRating"), 0);
    r->SetInt(A(kRating, "TVAdvisory"), static_cast<int32_t>(v));
  }
  // Cleared after the six ratings exist. The attribute is set to 0 and not removed.
  user->SetInt(old, 0);
  return kZelOk;
}

ZelStatus ChannelCopySurfToRecord(ZelMempool*, DbObject* channel) {
  // Overwrites whatever Record held. A channel without exactly one Surf value gets 1.
  channel->SetInt(A(24, "Record"), One(channel, A(24, "Surf"), 1));
  return kZelOk;
}

ZelStatus SignalSourceSetVariableBitrate(ZelMempool* pool, DbObject* source) {
  ref<DbObject> setup;
  ZelStatus err = DbDatabase::OpenObject(pool, "/Setup", &setup);
  if (err) return err;
  // The quality that the thresholds below are compared with; 100, which passes both, when the
  // setup does not hold exactly one value.
  int32_t q = One(setup.get(), A(43, "RecordQualityOBSOLETE"), 100);
  DbAttrId typeId = A(42, "SignalType"), vbr = A(42, "VariableBitrate");
  // A source with no single signal type, or with a variable bitrate setting of its own, is left
  // alone.
  if (source->GetCount(typeId) != 1 || source->GetCount(vbr) != 0) return kZelOk;
  switch (source->GetInt(typeId)) {
    case 1: source->SetInt(vbr, 0); break;
    // The threshold depends on the signal type. With quality 50, type 3 gets 1 because 50 reaches
    // 40, while types 2 and 5 get 0 because 50 is below 75.
    case 2: case 5: source->SetInt(vbr, q >= 75 ? 1 : 0); break;
    case 3: source->SetInt(vbr, q >= 40 ? 1 : 0); break;
    // For these two types the attribute is left unset, unlike the default, which writes 0.
    case 4: case 6: break;
    default: source->SetInt(vbr, 0); break;
  }
  return kZelOk;
}

ZelStatus SignalSourceFixRemoteMethod(ZelMempool*, DbObject* source) {
  DbAttrId typeId = A(42, "SignalType"), remote = A(42, "DBSRemoteMethod");
  // Changes method 1 to 2 for signal type 5. A missing value of either attribute reads as 0 and
  // does not match.
  if (One(source, typeId, 0) == 5 && One(source, remote, 0) == 1) source->SetInt(remote, 2);
  return kZelOk;
}

// ------------------------------------------------------------ episodia

// Old time slots were kept in the box's zone-free form; local day and
// time are what the current software reads.
ZelStatus EpisodiaLocalizeTimeSlot(ZelMempool* pool, DbObject* e) {
  constexpr uint16_t kEp = 48;
  // A missing type counts as 1, so just the objects marked as type 2 explicitly are converted.
  if (One(e, A(kEp, "Type"), 1) != 2) return kZelOk;
  ZelTime now;
  now.SetNow();
  int32_t today = 0, unused = 0;
  // A slot holds a time of day but no date. Today's day number supplies one, so that the shift to
  // local time works on a full point in time.
  now.ToDaySeconds(&today, &unused);
  ref<DbObject> setup;
  ZelStatus err = DbDatabase::OpenObject(pool, "/Setup", &setup);
  // With no setup there is no zone to convert by; the old attributes stay and the next method
  // runs.
  if (err == errDbNotFound) return kZelOk;
  if (err) return err;
  // A setup without a single zone value is read as zone 4, and one without a policy as policy 2,
  // which turns daylight saving on.
  int32_t tz = One(setup.get(), A(43, "TimeZoneOBSOLETE"), 4);
  int32_t dst = One(setup.get(), A(43, "DaylightSavingsPolicyOBSOLETE"), 2) == 2;
  int32_t offset = DbTimeZoneOffset(tz);
  DbAttrId start = A(kEp, "StartTimeOBSOLETE"), days = A(kEp, "DayOfWeekOBSOLETE");
  DbAttrId startLocal = A(kEp, "StartTimeLocal"), daysLocal = A(kEp, "DayOfWeekLocal");
  // No old start time means nothing to convert, which is also the state this method leaves behind.
  if (e->GetCount(start) == 0) return kZelOk;
  // An old start has to come with old days and without local values. A mixture is refused, since
  // the code could not tell which half to believe.
  if (e->GetCount(days) == 0 || e->GetCount(startLocal) > 0 || e->GetCount(daysLocal) > 0) return errDbCorruptObject;
  uint8_t mask = 0;
  for (int32_t i = 0; i < e->GetCount(days); i++) {
    int32_t d = e->GetIntAt(days, i);
    // Day d becomes bit d, so days 1 and 3 give 10. Values outside 0 to 6 are dropped and repeats
    // merge.
    if (d >= 0 && d <= 6) mask |= static_cast<uint8_t>(1 << d);
  }
  ZelTime t, local;
  t.FromDaySeconds(today, e->GetInt(start));
  // The shift can cross midnight. A start of 7200 with an offset of -18000 and no daylight change
  // becomes 75600 on the day before, so the weekdays have to move too.
  ZelTime::AddSeconds(&local, t, offset, dst);
  int32_t localDay = 0, localSeconds = 0;
  local.ToDaySeconds(&localDay, &localSeconds);
  e->SetInt(startLocal, localSeconds);
  // Gets the same time, offset and daylight flag as the call above, so that the days move in step
  // with the seconds.
  uint8_t moved = ZelShiftDayMaskForward(mask, t, offset, dst);
  e->RemoveAttribute(daysLocal);
  for (int32_t d = 0; d <= 6; d++)
    if (moved & (1 << d)) e->AddInt(daysLocal, d);
  // The old pair goes last, after its values have been read; its absence is what the test on the
  // start time looks for on a later run.
  e->RemoveAttribute(start);
  e->RemoveAttribute(days);
  return kZelOk;
}

ZelStatus EpisodiaNameCaptureRequest(ZelMempool* pool, DbObject* e) {
  DbAttrId old = A(48, "CaptureRequestOBSOLETE");
  if (e->GetCount(old) == 0) return kZelOk;
  ref<DbObject> request;
  ZelStatus err = e->GetObject(old, 0, &request);
  if (err) return err;
  // The attribute is looked up under the request's own type, so the request's type need not be
  // fixed here.
  const char* found = request->GetStringIfSet(A(request->GetType(), "Name"));
  ref<ZelString> name, text;
  DbSanitizeUtf8(&name, pool, found ? found : "", false);
  // The file id in eight hex digits follows the cleaned name: "News" with id 0x1a2b gives
  // "News:00001a2b". A request without a name gives ":00001a2b".
  ZelString::Format(&text, pool, "%s:%08x", name->Utf8(), request->GetFsId());
  e->SetStringUtf8(A(48, "CaptureRequestName"), text->Utf8());
  e->RemoveAttribute(old);
  return kZelOk;
}

ZelStatus EpisodiaSetKeepTime(ZelMempool*, DbObject* e) {
  DbAttrId keep = A(48, "KeepTime");
  // A single value of 0 is kept. Anything else, whether unset or another number, becomes 172800.
  if (!(e->GetCount(keep) == 1 && e->GetInt(keep) == 0)) e->SetInt(keep, 172800);
  return kZelOk;
}

ZelStatus EpisodiaSetShowStatus(ZelMempool*, DbObject* e) {
  DbAttrId status = A(48, "ShowStatus"), firstRun = A(48, "FirstRunOBSOLETE");
  // A status already set wins, and FirstRunOBSOLETE then stays on the object.
  if (e->GetCount(status) != 0) return kZelOk;
  int32_t v = 0;
  if (e->GetCount(firstRun) > 0) {
    v = e->GetInt(firstRun);
    e->RemoveAttribute(firstRun);
  }
  // Reduces the old value to a flag: 3 gives 1, while 0 or an unset attribute gives 0.
  e->SetInt(status, v != 0 ? 1 : 0);
  return kZelOk;
}

// ------------------------------------------------------------ the method table

struct MethodRow {
  uint16_t type;
  int32_t version;
  // Unused places are null by aggregate initialisation, and RunUpgradeMethods stops at the first.
  // At most seven methods fit, a limit that the row for type 43 version 5 reaches.
  DbUpgradeMethod methods[8];  // null-ended
};

// Rows are found by type and version, so their order is free, but the methods of a row run from
// left to right. In the row for type 14 version 5 the behaviour has to be added before the two
// methods that read it.
const MethodRow kMethodRows[] = {
    {35, 1, {ScheduledActionRetire}},
    {14, 1, {RecordingAddPlaceholderShowing, TouchObject}},
    {14, 2, {RecordingClearDeletionDate, TouchObject}},
    {14, 3, {RecordingSetStreamFileSize, TouchObject}},
    {14, 4, {TouchObject}},
    {14, 5, {RecordingAddBehavior, RecordingSetSubPriority, RecordingFixDiskBehavior, TouchObject}},
    {43, 2, {SetupMarkUpgradedFrom1_3, SetupAddServiceInfo}},
    {43, 5,
     {SetupToAvConfig, SetupToGeneralConfig, SetupToPhoneConfig, SetupToLocationConfig, SetupToVismoraState,
      SetupToArmConfig, SetupToServiceConfig}},
    {97, 2, {TouchObject}},
    {48, 1, {EpisodiaLocalizeTimeSlot, EpisodiaSetKeepTime}},
    {48, 5, {EpisodiaNameCaptureRequest, TouchObject, EpisodiaSetShowStatus}},
    {6, 1, {TouchObject}},
    {60, 1, {TouchObject}},
    {60, 3, {TouchObject}},
    {18, 1, {TouchObject}},
    {75, 3, {TouchObject}},
    {24, 2, {ChannelCopySurfToRecord}},
    {68, 3, {UserMoveAutoLock}},
    {68, 5, {UserRetireUnlock, UserAddAdvisoryRatings}},
    {42, 3, {SignalSourceSetVariableBitrate}},
    {42, 5, {SignalSourceFixRemoteMethod}},
    {121, 4, {TouchObject}},
    {129, 5, {TouchObject}},
    {128, 5, {TouchObject}},
    {127, 5, {TouchObject}},
    {109, 5, {TouchObject}},
    {139, 5, {TouchObject}},
};

}  // namespace

// Null means that this type has nothing to do at this version, which the caller takes as success.
// The pointer leads into the constant table and needs no release.
const DbUpgradeMethod* DbFindUpgradeMethods(uint16_t type, int32_t version) {
  for (const MethodRow& r : kMethodRows)
    if (r.type == type && r.version == version) return r.methods;
  return nullptr;
}

int32_t DbUpgradeMethodRowCount() { return static_cast<int32_t>(sizeof kMethodRows / sizeof kMethodRows[0]); }

// The interface's own messages: the rule tables, their conditions and body
// texts, making and storing a message, and the message manager's side that
// decides when the rules are checked.
#include "ui/framework/messages.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbmessageitem.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/uidataops.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"

namespace {

constexpr const char* kIdent = "Vismora";
constexpr RmId kRmFooter = 0x190011;
constexpr RmId kRmSuffix = 0x1900dc;
constexpr RmId kRmAllowedDays = 0x190015;
constexpr int32_t kDefaultLifetimeDays = 365;

std::string Text(RmId id) {
  ref<ZelString> s = RmGetString(id);
  return s ? s->Utf8() : "";
}

std::string BodyText(const MessageRow& row) { return Text(row.base + 2); }

// n is the low part of a resource id, not a number of days; the limits the rules compare with are
// read from the resource file on each call.
int32_t Threshold(int32_t n) { return RmGetInteger(0x190000 + n); }

// Returns 0 when there is no cache manager, no statistics or no bounds, and guideEnd then stays 0.
// Without a satellite tuner it also returns 0 until FSetupCompleteBit2 is set, but by then
// guideEnd has been filled in.
int32_t GuideDaysLeftNow(int32_t satellite, ZelTime* guideEnd) {
  *guideEnd = ZelTime(0);
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbStationDayStatistics> statistics;
  if (manager) manager->GetStationDayStatistics(&statistics);
  if (!statistics) return 0;
  int32_t found = 0, firstDay = 0, lastDay = 0;
  statistics->GetBounds(&found, &firstDay, &lastDay);
  if (!found) return 0;
  // The last day still has guide data, so the end is second 0 of the day after: a lastDay of 12000
  // ends at the start of day 12001.
  guideEnd->FromDaySeconds(lastDay + 1, 0);
  if (!satellite && !FSetupCompleteBit2(1)) return 0;
  UiTime now;
  now.NowLocal();
  ZelTime localNow;
  localNow.FromDaySeconds(now.GetDay(), static_cast<int32_t>(now.GetSecondOfDay()));
  int32_t days = 0;
  TvDbUtil::GuideDaysLeftAt(lastDay, localNow, &days);
  return days;
}

bool DemoMode(const MessageState& s) { return GetDemoMode(s.pool, 1) != 0; }
bool SetupBit2() { return FSetupCompleteBit2(1) != 0; }
// Lets one rule stand aside for another. The lookup calls the other rule's condition, which may
// ask about further kinds, so these references must not form a loop or the calls would not end.
bool Holds(int32_t kind, const MessageState& s) { return MessageKindHolds(kind, s); }

bool DialInSet(const MessageState& s) { return !FDialInEmpty(s.pool); }
bool DialsTollFree(const MessageState& s) { return FDialInIsTollFree(s.pool) != 0; }
bool Authorised() { return FAuthTollFree() != 0; }

// Tests for equality, so the rule holds on just two day counts and clears on the days between and
// after them. With a satellite tuner, 6 and 19 are false by their own conditions; 17, 18 and 22
// are the ones that displace it here.
bool Kind4(const MessageState& s) {
  int32_t d = DaysSinceCall(s);
  return s.satellite && !Holds(22, s) && !Holds(6, s) && !Holds(17, s) && !Holds(18, s) && !Holds(19, s) &&
         (d == Threshold(0x12) || d == Threshold(0x13));
}
// Unlike kind 4 this one stays true from its limit onward, until kind 18 or 22 takes over.
bool Kind17(const MessageState& s) {
  return s.satellite && !Holds(22, s) && !Holds(6, s) && !Holds(18, s) && DaysSinceCall(s) >= Threshold(0x14);
}
// Has no tuner test, so a long gap since the last call counts with or without a satellite tuner.
// Only kind 22 displaces it.
bool Kind18(const MessageState& s) { return !Holds(22, s) && DaysSinceCall(s) >= Threshold(0x15); }
bool Never(const MessageState&) { return false; }
// Kind 19 has a limit of its own on the same day count and wins when both limits are met, so the
// two do not hold together.
bool Kind6(const MessageState& s) {
  return !DemoMode(s) && !s.satellite && SetupBit2() && !Holds(22, s) && !Holds(18, s) && !Holds(19, s) &&
         s.guideDaysLeft <= Threshold(0x18);
}
bool Kind19(const MessageState& s) {
  return !DemoMode(s) && !s.satellite && SetupBit2() && !Holds(18, s) && !Holds(22, s) &&
         s.guideDaysLeft <= Threshold(0x19);
}
bool Kind22(const MessageState& s) { return DemoMode(s) && s.satellite && DaysSinceCall(s) >= Threshold(0x12); }
// Three exact day counts, each giving a separate reminder; between them the rule is false. Kind 24
// covers 0 days and below.
bool Kind23(const MessageState& s) {
  int32_t left = s.guideDaysLeft;
  return SetupBit2() && DemoMode(s) && !s.satellite &&
         (left == Threshold(0x16) || left == Threshold(0x17) || left == Threshold(0x18));
}
bool Kind24(const MessageState& s) { return SetupBit2() && DemoMode(s) && !s.satellite && s.guideDaysLeft <= 0; }
// Kind 7 goes first: a toll-free number without authorisation is reported by that rule and not by
// this one.
bool Kind8(const MessageState& s) { return !FDialInNumberLocal(s.pool) && !Holds(7, s); }
bool Kind7(const MessageState& s) { return !Authorised() && DialsTollFree(s); }
bool Kind13(const MessageState&) { return !Authorised(); }
// Holds for a number that is set when neither 8 nor 10 applies. A local number that is not
// toll-free makes 7, 8 and 10 false, so 9 is true.
bool Kind9(const MessageState& s) { return DialInSet(s) && !Holds(8, s) && !Holds(10, s); }
bool Kind10(const MessageState& s) { return DialInSet(s) && Authorised() && DialsTollFree(s); }
bool Kind12(const MessageState&) { return Authorised(); }

// Kind 8 is in this table and in kLocalRows with the same base, condition and handler; a change to
// one row needs the same change in the other.
const MessageRow kStandardRows[] = {
    {4, 0x19008c, Kind4, BodyCallOverdue},
    {17, 0x190094, Kind17, BodyCallOverdue},
    {18, 0x19009c, Kind18, BodyDaysSinceCall},
    {5, 0x190064, Never, BodyGuideDaysLeft},
    {6, 0x19006c, Kind6, BodyGuideDaysLeft},
    {19, 0x190074, Kind19, BodyPlain},
    {22, 0x1900a4, Kind22, BodyWithFooter},
    {23, 0x19007c, Kind23, BodyWithFooter},
    {24, 0x190084, Kind24, BodyWithFooter},
    {8, 0x1900c4, Kind8, BodyAndSuffixWhenCreated},
    {7, 0x1900ac, Kind7, BodyAndSuffixWhenCreated},
};

// The phone rules; also the groups of CheckMessageGroup.
const MessageRow kLocalRows[] = {
    {13, 0x1900bc, Kind13, BodyAndSuffix},
    {8, 0x1900c4, Kind8, BodyAndSuffixWhenCreated},
    {9, 0x1900cc, Kind9, BodyAndSuffix},
    {10, 0x1900d4, Kind10, BodyAndSuffix},
    {12, 0x1900b4, Kind12, BodyPlain},
};

void Now(int32_t* day, int32_t* second) {
  ZelTime now;
  now.Now();
  now.ToDaySeconds(day, second);
}

// SetMessageBody uses this for the stored object and for the caller's copy, so both get the same
// set of changes. Clearing the read date and time is what makes the new text unread.
void ChangeBody(DbMessageItem* message, ZelString* body) {
  message->SetBody(body);
  message->SetDateRead(0);
  message->SetTimeRead(0);
  StampMessageNow(message);
  message->SetDeleted(0);
}

}  // namespace

int32_t DaysSinceCall(const MessageState& state) {
  // An unset call time reads as 1970: a box that has never called has no
  // days to count, rather than twenty thousand.
  if (state.lastCall.Value() == 0) return 0;
  // Values are in nanoseconds and the division drops part days: 47 hours give 1. A clock set back
  // to before the call gives 0, not a negative count.
  int64_t gap = state.now.Value() - state.lastCall.Value();
  if (gap <= 0) return 0;
  return static_cast<int32_t>(gap / (int64_t{86400} * ZelTime::kNsPerSec));
}

// The satellite flag must be set before the guide days, which depend on it. The state keeps the
// bare pool pointer for the phone conditions, so the pool has to outlive the state.
void BuildMessageState(MessageState* state, ZelMempool* pool, int32_t singleGroup) {
  state->now.Now();
  GetLastSuccessPgdCallTime(&state->lastCall);
  state->satellite = HasSatelliteTuner();
  state->guideDaysLeft = GuideDaysLeftNow(state->satellite, &state->guideEnd);
  state->singleGroup = singleGroup;
  state->pool = pool;
}

// Searches the standard table first and stops at the first row with the number. Nothing is cached:
// the condition runs anew on each call, against the same snapshot.
bool MessageKindHolds(int32_t kind, const MessageState& state) {
  for (const MessageRow& row : kStandardRows)
    if (row.number == kind) return row.condition(state);
  for (const MessageRow& row : kLocalRows)
    if (row.number == kind) return row.condition(state);
  return false;
}

const char* Plural(int32_t n) { return n == 1 ? "" : "s"; }

// "%d day%s" with the arguments "1" and "" gives "1 day". Both placeholders take ready-made
// strings, so %d does no number formatting.
std::string FormatMessageText(const std::string& format, std::initializer_list<std::string> args) {
  // The formats come from the resource file; substituting by hand keeps a
  // wrong placeholder from reading past the arguments.
  std::string out;
  const std::string* next = args.begin();
  for (size_t i = 0; i < format.size(); i++) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char k = format[i + 1];
      if (k == '%') {
        out += '%';
        i++;
        continue;
      }
      if (k == 'd' || k == 's') {
        // The placeholder is skipped even when the arguments have run out, so it leaves no trace
        // in the text.
        if (next != args.end()) out += *next++;
        i++;
        continue;
      }
    }
    // Also reached by a % at the very end or before another letter; it is copied as it stands, and
    // the letter follows on the next pass.
    out += c;
  }
  return out;
}

// The count and its plural ending are passed twice so that a text can mention the days two times;
// a text with one mention leaves the second pair unused.
int32_t BodyGuideDaysLeft(const MessageState& state, const MessageRow& row, DbMessageItem* message, int32_t) {
  int32_t n = state.guideDaysLeft;
  std::string count = std::to_string(n);
  return SetMessageBody(message, FormatMessageText(BodyText(row), {count, Plural(n), count, Plural(n)}));
}

int32_t BodyDaysSinceCall(const MessageState& state, const MessageRow& row, DbMessageItem* message, int32_t) {
  int32_t d = DaysSinceCall(state);
  return SetMessageBody(message, FormatMessageText(BodyText(row), {std::to_string(d), Plural(d)}));
}

// The second pair is the days remaining of the allowance. With an allowance of 30, 25 days since
// the call leave 5; from day 30 on it is 0, never negative.
int32_t BodyCallOverdue(const MessageState& state, const MessageRow& row, DbMessageItem* message, int32_t) {
  int32_t d = DaysSinceCall(state);
  int32_t t = RmGetInteger(kRmAllowedDays);
  int32_t r = d >= t ? 0 : t - d;
  return SetMessageBody(message,
                        FormatMessageText(BodyText(row), {std::to_string(d), Plural(d), std::to_string(r), Plural(r)}));
}

int32_t BodyWithFooter(const MessageState&, const MessageRow& row, DbMessageItem* message, int32_t) {
  return SetMessageBody(message, BodyText(row) + Text(kRmFooter));
}

int32_t BodyPlain(const MessageState&, const MessageRow& row, DbMessageItem* message, int32_t) {
  return SetMessageBody(message, BodyText(row));
}

int32_t BodyAndSuffix(const MessageState&, const MessageRow& row, DbMessageItem* message, int32_t) {
  return SetMessageBody(message, BodyText(row) + Text(kRmSuffix));
}

// For a stored message it returns 0, meaning unchanged, and so leaves the text and read marks
// alone on later checks.
int32_t BodyAndSuffixWhenCreated(const MessageState& state, const MessageRow& row, DbMessageItem* message,
                                 int32_t creating) {
  return creating ? BodyAndSuffix(state, row, message, creating) : 0;
}

int32_t SetMessageBody(DbMessageItem* message, const std::string& text) {
  if (message->HasBody()) {
    ref<ZelString> body;
    message->GetBody(&body);
    // Without this test each check would mark a read reminder unread again, even though its text
    // had not moved on.
    if (body && text == body->Utf8()) return 0;
  }
  ref<ZelString> body(new (ZelThread::CurrentPool()) ZelString(text.c_str()));
  DbObjId id = message->GetObjectId();
  // A message that is new or has no file id is not in the database yet, so changing the object in
  // memory is enough and no job is opened.
  if (message->FIsNew() || id.idFile == 0) {
    ChangeBody(message, body.get());
    return 1;
  }
  // The job may run more than once, so each try fetches the stored object afresh by id and changes
  // that one, inside its own transaction.
  ZelStatus s = DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbMessageItem> stored;
    ZelStatus st = DbMessageItem::Fetch(id, &stored);
    if (st == kZelOk) {
      ChangeBody(stored.get(), body.get());
      st = DbJobSaveObject(stored.get());
    }
    return guard.End(st);
  });
  if (s != kZelOk) ZelLog(0, 3, kIdent, "SetMessageBody: %s", ZelErrorName(s));
  // The caller's copy shows what was stored.
  ChangeBody(message, body.get());
  return 1;
}

// The body set here is the raw resource text with its placeholders; the row's body handler puts in
// the numbers. A resource that is absent leaves its field as NewDetached made it.
void CreateMessageFromRow(ref<DbMessageItem>* out, ZelMempool* pool, const MessageState& state,
                          const MessageRow& row, char letter) {
  int32_t day = 0, second = 0;
  Now(&day, &second);
  DbMessageItem::NewDetached(out, pool, day, second);
  DbMessageItem* m = out->get();
  m->SetLocalMessageType(row.number);
  auto text = [&](RmId id) { return new (pool) ZelString(Text(id).c_str()); };
  if (RmHasString(row.base)) m->SetSubject(text(row.base));
  if (RmHasString(row.base + 1)) m->SetFrom(text(row.base + 1));
  if (RmHasString(row.base + 2)) m->SetBody(text(row.base + 2));
  if (RmHasString(row.base + 4)) m->SetPriority(RmGetInteger(row.base + 4));
  // A lifetime from the resources counts from the day of the snapshot: 3 on day 12000 expires on
  // day 12003. Without one, the default of 365 days counts from the creation day read above.
  int32_t today = 0, unused = 0;
  state.now.ToDaySeconds(&today, &unused);
  if (RmHasString(row.base + 5))
    m->SetExpirationDate(today + RmGetInteger(row.base + 5));
  else
    m->SetExpirationDate(day + kDefaultLifetimeDays);
  if (RmHasString(row.base + 6)) m->SetDisplayFrequency(RmGetInteger(row.base + 6));
  if (RmHasString(row.base + 7)) m->SetWrvnCountRemaining(RmGetInteger(row.base + 7));
  // Any letter other than 'P' sends the message to the board.
  m->AddDestination(letter == 'P' ? kDestinationNotice : kDestinationBoard);
}

// The stored object is a primary copy made inside the job, anew on each try; the message passed in
// remains the detached one.
ZelStatus CreateLocalMessage(ZelMempool* pool, DbMessageItem* message) {
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbMessageItem> made;
    ZelStatus st = message->CreatePrimary(&made);
    if (st == kZelOk) st = DbJobSaveObject(made.get());
    return guard.End(st);
  });
  if (s != kZelOk) {
    ZelLog(0, 3, kIdent, "Error creating local message: %s", ZelErrorName(s));
    return s;
  }
  // The manager is told only once the store has succeeded. Having no manager is not an error,
  // since the message is already saved.
  if (ref<MessageManager> manager = GetMessageManager()) {
    if (MessageItemHasDestination(message, kDestinationBoard)) manager->AddNewMessages(1);
    if (MessageItemHasDestination(message, kDestinationNotice)) manager->SetNextCheckTime(ZelTime(0));
  }
  return kZelOk;
}

const MessageRow* MessagePolicy::StandardRows(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kStandardRows / sizeof kStandardRows[0]);
  return kStandardRows;
}

const MessageRow* MessagePolicy::LocalRows(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kLocalRows / sizeof kLocalRows[0]);
  return kLocalRows;
}

// Events 0, 1 and 2 are their own group numbers. The -1 for others makes ProcessMessages log the
// event and stop.
int32_t MessagePolicy::GroupForEvent(int32_t event) { return event >= 0 && event <= 2 ? event : -1; }

bool MessageManager::FCheckDue() const {
  ZelTime now;
  now.Now();
  // A next-check time of 0, as CreateLocalMessage sets for a notice, is earlier than any real
  // clock reading, so the check is due at once.
  return now.Value() > nextNoticeM.Value();
}

// A manager without a policy takes the same path as an unknown event. The recount comes last so
// that it sees what the rules have just created or retired.
void MessageManager::ProcessMessages(int32_t event) {
  auto* policy = static_cast<MessagePolicyBase*>(policyM.get());
  int32_t group = policy ? policy->GroupForEvent(event) : -1;
  if (group < 0) {
    ZelLog(0, 4, kIdent, "ProcessMessages: Invalid Event ID: %d", event);
    return;
  }
  policy->CheckMessageGroup(ZelThread::CurrentPool(), group);
  Recount(false);
}

// The order matters: the rules run first, then the recount, and only then the iterator, so a
// notice made in this call can already be found. Returns 0 without running the rules when no check
// is due.
int32_t MessageManager::FMessagesBeforeMenu() {
  auto* policy = static_cast<MessagePolicyBase*>(policyM.get());
  if (!policy || !FCheckDue()) return 0;
  ZelMempool* pool = ZelThread::CurrentPool();
  policy->UpdateLocalMessages(pool);
  Recount(true);
  WrvnMessageIterator it(pool);
  it.First(pool);
  return it.FValid() ? 1 : 0;
}

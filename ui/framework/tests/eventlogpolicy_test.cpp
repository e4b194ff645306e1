// The usage-log policy on a real event log and database: the key, screen
// and activity lines, the daily inventories on a stepped clock, the
// performance log's header and rotation, and the serial report's counting.
#include "ui/framework/eventlogpolicy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbdatabase.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbleadgeneration.h"
#include "db/schema/dbmenuitem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "input/mpgqsvdps32.h"
#include "input/tvkeycode.h"
#include "mfs/nmpath.h"
#include "platform/kelupath.h"
#include "platform/serialpeer.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/perflog.h"
#include "runtime/zelbyteorder.h"
#include "testing/kelutest.h"
#include "ui/framework/activitylog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uifixture.h"

namespace {

constexpr int64_t kSec = 1000000000LL;
// Wall-clock seconds of the tests' heartbeats count from here.
constexpr int64_t kBase = 1800000000LL;

// The clocks, the inventories and the serial link under the test's hand.
struct TestPolicy : EventLogPolicy {
  TestPolicy(EventLog* log, ZelMempool* pool) : EventLogPolicy(log, pool) {}
  int64_t wall = (kBase + 1000) * kSec, run = 1000 * kSec;
  std::map<int32_t, std::vector<uint32_t>> lists;
  std::map<int32_t, ZelStatus> errors;
  bool realReads = false;
  std::vector<std::string> sent;
  int32_t ack = 0;
  bool allowed = true, remote = false, full = false;
  bool realLink = false;  // the port and the configuration's history
  std::vector<int32_t> recorded;

  int64_t WallNow() override { return wall; }
  int64_t RunNow() override { return run; }
  ZelStatus ReadInventory(int32_t which, std::vector<uint32_t>* ids) override {
    if (realReads) return EventLogPolicy::ReadInventory(which, ids);
    if (errors.count(which)) return errors[which];
    *ids = lists[which];
    return kZelOk;
  }
  bool FSerialLinkCarriesRemote() override { return remote; }
  bool FSerialReportAllowed() override { return allowed; }
  int32_t SerialSend(const std::string& text) override {
    sent.push_back(text);
    return realLink ? EventLogPolicy::SerialSend(text) : ack;
  }
  void RecordSerialReportState(int32_t on) override {
    recorded.push_back(on);
    if (realLink) EventLogPolicy::RecordSerialReportState(on);
  }
  bool FQueueAlmostFull() override { return full; }
};

struct EventLogPolicyTest : uitest::UiVolume {
  ref<EventLog> log;
  TestPolicy* policy = nullptr;

  void SetUp() override {
    UiVolume::SetUp();
    mkdir(KeluPath("/var/log").c_str(), 0700);
    log = new (pool) EventLog(nullptr);
    ref<TestPolicy> p = new (pool) TestPolicy(log, pool);
    policy = p;
    log->SetPolicy(p);
    // Opens the files (with the version line) through the log itself.
    log->postEvent(EvtEvent::Make(EVT_TICK));
    log->Drain(log->Buffered());
    ASSERT_NE(log->PrivateLog(), nullptr);
    Logged();
  }
  void TearDown() override {
    log = nullptr;
    unsetenv("ZEL_PERF_SERVER");
    UiVolume::TearDown();
  }

  void Handle(const EvtEvent& e, int64_t t = 1234) {
    EvtBufferedEntry entry{e, ZelTime(t * kSec)};
    policy->HandleEvent(entry);
  }
  void Heartbeat(int64_t wallSeconds) {
    policy->wall = (kBase + wallSeconds) * kSec;
    policy->run += 61 * kSec;
    Handle(EvtEvent::Make(EVT_TICK));
  }
  static EvtEvent Activity(uint16_t kind) { return EvtEvent::Make(kEvtActivity, kind); }
  static void Put32(EvtEvent* e, int32_t at, uint32_t v) {
    for (int32_t i = 0; i < 4; i++) e->SetByte(at + i, static_cast<uint8_t>(v >> (24 - 8 * i)));
  }
  static void Put16(EvtEvent* e, int32_t at, uint16_t v) {
    e->SetByte(at, static_cast<uint8_t>(v >> 8));
    e->SetByte(at + 1, static_cast<uint8_t>(v));
  }
  static void Put64(EvtEvent* e, int32_t at, uint64_t v) {
    Put32(e, at, static_cast<uint32_t>(v >> 32));
    Put32(e, at + 4, static_cast<uint32_t>(v));
  }
  // The private log's lines after the version line.
  static std::vector<std::string> Lines() {
    std::string text = kelutest::ReadFile(KeluPath(kEventLogPrivate));
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    if (!out.empty()) out.erase(out.begin());
    return out;
  }
  static std::string Last() {
    std::vector<std::string> lines = Lines();
    return lines.empty() ? "" : lines.back();
  }
  DbObjId NewStation(const char* name) {
    ref<DbStation> station;
    EXPECT_EQ(Commit([&]() { return DbStation::New(Text("CALL").get(), Text(name).get(), &station); }), 0);
    return station ? station->GetObjectRef() : DbNullObjId;
  }
  DbObjId NewRecording(const DbObjId& station, bool withBehavior = true) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::New(Text("Show").get(), &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, 12030, 0, 9, 6, 1, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), 12000, 1800, p, st, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                r->SetCancelReason(4);
                if (!withBehavior) return kZelOk;
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 10, 5, 6, 7, &b)) return s;
                r->SetRecordingBehavior(b.get());
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
};

TEST_F(EventLogPolicyTest, KeysAndScreenChanges) {
  EvtEvent key = EvtEvent::Make(kEvtRemoteKey, 0);
  Put32(&key, 4, TVKEY_UP);
  Handle(key, 10);
  key.SetSubCode(1);  // release
  Handle(key, 11);
  key.SetSubCode(2);  // repeat
  Handle(key, 12);
  EvtEvent screen = EvtEvent::Make(kEvtContextChange, 0);
  Put32(&screen, 4, 115);
  Handle(screen, 13);
  screen.SetSubCode(1);
  Handle(screen, 14);
  std::string up = TvKeyEventToString(TVKEY_UP);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"10|Key|" + up, "12|Key|" + up, "13|ContextChange|115"}));
}

// The context manager sends its screen changes along the interface's graph;
// the event log is the recorder's: only the edge between them brings them.
TEST_F(EventLogPolicyTest, ScreenChangesCrossToTheRecordersLog) {
  ref<EvtPipeControl> uiGraph = new (pool) EvtPipeControl();
  ref<ContextManager> contexts = new (pool) ContextManager(uiGraph.get());
  EvtEvent screen = EvtEvent::Make(kEvtContextChange, 0);
  Put32(&screen, 4, 115);
  PVRGlobals::Create();
  // No event log registered: nothing to connect, and the box goes on.
  ConnectScreensToEventLog(uiGraph.get(), contexts.get());
  EXPECT_EQ(uiGraph->EdgeCount(), 0);
  PVRGlobals::SetEventLog(log.get());
  EXPECT_EQ(contexts->PostEvent(screen), 0);
  EXPECT_EQ(log->Buffered(), 0);

  ConnectScreensToEventLog(uiGraph.get(), contexts.get());
  EXPECT_EQ(contexts->PostEvent(screen), 1);
  log->Drain(log->Buffered());
  std::string last = Last();
  EXPECT_EQ(last.substr(last.find('|')), "|ContextChange|115");

  DisconnectScreensFromEventLog(uiGraph.get(), contexts.get());
  EXPECT_EQ(contexts->PostEvent(screen), 0);
  EXPECT_EQ(log->Buffered(), 0);
  PVRGlobals::SetEventLog(nullptr);
  PVRGlobals::Destroy();
}

TEST_F(EventLogPolicyTest, NoKeyLinesWhileAMaskedCodeEntryIsOpen) {
  EvtEvent key = EvtEvent::Make(kEvtRemoteKey, 0);
  Put32(&key, 4, TVKEY_NUM1);
  {
    MaskedEntryScope masked(true);
    EvtBufferedEntry entry{key, ZelTime()};
    entry.time.SetNow();  // as the log stamps an arrival
    policy->HandleEvent(entry);
    // A plain (unmasked) entry opened meanwhile changes nothing.
    MaskedEntryScope plain(false);
    policy->HandleEvent(entry);
  }
  EXPECT_TRUE(Lines().empty());
  // Logged again once the entry has closed.
  EvtBufferedEntry later{key, ZelTime()};
  later.time.SetNow();
  later.time = ZelTime(later.time.Value() + kSec);
  policy->HandleEvent(later);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Last().find("|Key|"), std::string::npos);
}

TEST_F(EventLogPolicyTest, OutsideTextsCannotSplitOrAddFields) {
  DbObjId station = NewStation("A|B\nC\x01");
  EvtEvent e = Activity(3);
  e.SetByte(4, 0);
  Put32(&e, 8, station.idFile);
  Put32(&e, 12, 5000);
  Put16(&e, 6, static_cast<uint16_t>(-5));
  Handle(e, 20);
  EvtEvent sho = Activity(5);
  sho.SetByte(4, 2);
  memcpy(sho.Bytes() + 5, "x|y\nz", 5);
  Handle(sho, 21);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("20|WatchTV|live|A_B_C_|", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("|NULL|5000|-5"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "21|Sho|2|x_y_z");
  EXPECT_EQ(LogFieldText("a\tb\x7f|c"), "a_b__c");
}

TEST_F(EventLogPolicyTest, ActivityLinesByKind) {
  struct Case {
    uint16_t kind;
    std::function<void(EvtEvent*)> fill;
    std::string line;
  };
  std::string up = TvKeyEventToString(TVKEY_UP), thumbs = TvKeyEventToString(TVKEY_THUMBSUP);
  std::vector<Case> cases = {
      {4, [](EvtEvent* e) { e->SetByte(4, 2); }, "7|WatchTVRecordDialog|Record|NULL"},
      {6, [](EvtEvent* e) { memcpy(e->Bytes() + 5, "Package", 7); e->SetByte(4, 3); }, "7|Pkg|3|Package"},
      {7, [](EvtEvent* e) { e->SetByte(4, 2); e->SetByte(5, 1); Put32(e, 12, 77); }, "7|RS|1|||77|NULL"},
      {9, [](EvtEvent* e) { Put32(e, 4, TVKEY_THUMBSUP); Put16(e, 8, 30); e->SetByte(12, 0xff); e->SetByte(13, 1);
                            Put16(e, 10, 2); },
       "7|Trick3|" + thumbs + "|30|-1|1|2"},
      {9, [](EvtEvent* e) { Put32(e, 4, TVKEY_UP); Put16(e, 8, 30); e->SetByte(12, 5); e->SetByte(13, 1); },
       "7|Trick3|" + up + "|30|1|0"},
      {10, [](EvtEvent* e) { Put16(e, 20, 12000); Put16(e, 22, 90); }, "7|FA||NULL|12000|5400"},
      {12, [](EvtEvent* e) { e->SetByte(4, 9); Put32(e, 8, static_cast<uint32_t>(-3)); }, "7|PPV|UnknownAction|-3||NULL"},
      {13, [](EvtEvent* e) { e->SetByte(24, 1); Put32(e, 20, 99); e->SetByte(25, 1); e->SetByte(26, 2);
                             e->SetByte(27, 3); },
       "7|STend|||NULL|99|1|2|3"},
      {14, [](EvtEvent* e) { e->SetByte(8, 4); }, "7|DR|4"},
      {14, [](EvtEvent* e) { Put32(e, 4, 0x7ffff0); }, "7|"},  // that recording is gone
      {23, [](EvtEvent* e) { Put32(e, 12, 6); }, "7|LGen|unknown|0|6"},
      {25, [](EvtEvent* e) { Put32(e, 4, 1); Put32(e, 8, static_cast<uint32_t>(-2)); }, "7|SORTT|1|-2"},
      {26, [](EvtEvent* e) { Put64(e, 4, 2500000000ULL); Put32(e, 12, 8); }, "7|MD|2500|8"},
      {17, [](EvtEvent* e) { Put32(e, 8, 0x7ffff0); }, "7|CL"},  // no such clip
      {0, [](EvtEvent*) {}, "7|glimra3Displayed|glimraError"},       // neither broadcast nor clip
      {8, [](EvtEvent* e) { e->SetByte(24, 0x02); Put32(e, 12, 0x7ffff0); }, "7|glimra3Removed|glimraError"},
      {1, [](EvtEvent* e) { e->SetByte(24, 0x05); Put32(e, 16, 900); Put16(e, 20, 3); Put16(e, 22, 0xfffe);
                            e->SetByte(25, 4); },
       "7|glimra3Selected|recorded|||900|-2|NULL|4|3"},
      {20, [](EvtEvent*) {}, "7|SCTagRemoved|ShowcaseTagError"},
      {19, [](EvtEvent* e) { e->SetByte(26, 0x01); Put32(e, 16, 5); Put16(e, 24, 7); }, "7|SCTagDisplayed|live|||5|7||"},
      {16, [](EvtEvent*) {}, "7|"},  // not written here: the line is only ended
  };
  for (const Case& c : cases) {
    EvtEvent e = Activity(c.kind);
    c.fill(&e);
    Handle(e, 7);
    EXPECT_EQ(Last(), c.line) << "kind " << c.kind;
  }
  EXPECT_EQ(Lines().size(), cases.size());
}

TEST(ActivityRecords, SourceCodesOfScreens) {
  struct Case {
    int32_t context, bits, clipByte;
    const char* code;
  };
  for (const Case& c : std::vector<Case>{{2, 0x08, 1, "TC"},   {4, 0x20, 1, "Sh"},   {5, 0x40, 2, "Pa"},
                                         {6, 0x80, 3, "WTV"},  {121, 0x80, 3, "WTV"}, {107, 0x10, 0, "FA"},
                                         {47, 0x10, 0, "FA"},  {3, 0, 3, ""}}) {
    EXPECT_EQ(SourceBitsForContext(c.context), c.bits) << c.context;
    EXPECT_EQ(ClipSourceByteForContext(c.context), c.clipByte) << c.context;
    EXPECT_STREQ(SourceCodeForFlags(static_cast<uint8_t>(c.bits | 0x01)), c.code) << c.context;
  }
  // The first bit in the order FA, Sh, Pa, WTV, TC wins.
  EXPECT_STREQ(SourceCodeForFlags(0x08 | 0x80 | 0x20), "Sh");
  EXPECT_STREQ(SourceCodeForFlags(0xf8), "FA");
  EvtEvent e = MakeClipSourceRecord(77, 5);
  EXPECT_EQ(e.Word(0), 45u | 17u << 16);
  EXPECT_EQ(e.Byte(4), 2);
  EXPECT_EQ(e.Word(2), 77u);
}

TEST_F(EventLogPolicyTest, CaptureRequestLines) {
  ref<DbCaptureRequest> request;
  ASSERT_EQ(Commit([&]() { return DbCaptureRequest::New(Text("Big|Game").get(), &request); }), 0);
  uint32_t id = request->GetObjectRef().idFile;
  struct Case {
    uint8_t action;
    uint32_t id;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{{0, id, "8|CRM|Big_Game"}, {1, id, "8|CRC|Big_Game"}, {0, 0x7ffff0, "8|"},
                                         {7, id, "8|"}}) {
    EvtEvent e = Activity(16);
    e.SetByte(4, c.action);
    Put32(&e, 8, c.id);
    Handle(e, 8);
    EXPECT_EQ(Last(), c.line) << int(c.action);
  }
}

TEST_F(EventLogPolicyTest, OnlyAKindOneShowcaseNameIsKept) {
  EvtEvent e = Activity(5);
  e.SetByte(4, 1);
  memcpy(e.Bytes() + 5, "ABCDEFGHIJKLMNOPQRS", 19);  // beyond 15 is not the name
  Handle(e);
  EXPECT_STREQ(policy->ShowcaseName(), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(Last(), "1234|Sho|1|ABCDEFGHIJKLMNO");
  EvtEvent other = Activity(5);
  other.SetByte(4, 2);
  memcpy(other.Bytes() + 5, "Other", 5);
  Handle(other);
  EXPECT_STREQ(policy->ShowcaseName(), "ABCDEFGHIJKLMNO");
}

TEST_F(EventLogPolicyTest, RecordingDetailsAndARepeatedDeletion) {
  DbObjId recording = NewRecording(NewStation("Chan"));
  EvtEvent dd = Activity(14);
  Put32(&dd, 4, recording.idFile);
  dd.SetByte(8, 2);
  Handle(dd, 50);
  EXPECT_EQ(Last(), "50|DD3|2|NULL|Chan||3600|12000|0|12030|0|0|0|0|6|10|5|6|7|9");
  EvtEvent del = Activity(11);
  Put32(&del, 4, recording.idFile);
  Handle(del, 51);
  // A deletion tells how the recording was used and why it went, not when
  // it would have expired.
  EXPECT_EQ(Last(), "51|DEL3|NULL|Chan||3600|12000|0|0|4|6|10|5|6|7|9");
  Handle(del, 52);
  EXPECT_EQ(Last(), "52|NOP");
  // Without its behaviour object a deletion has nothing to report: the
  // prefix's line is only ended.
  DbObjId bare = NewRecording(NewStation("Bare"), false);
  Put32(&del, 4, bare.idFile);
  Handle(del, 53);
  EXPECT_EQ(Last(), "53|");
  dd = Activity(14);
  Put32(&dd, 4, bare.idFile);
  Handle(dd, 54);
  EXPECT_EQ(Last(), "54|DD3|0|NULL|Bare||3600|12000|0|12030|0|0|0|0|6|0|0|0|0|9");

  // The recordings inventory logs the same details, with the cache time.
  policy->lists = {{kInvRecordings, {recording.idFile}}};
  Heartbeat(5000);  // the first heartbeat is a jump
  policy->ForcePeriodicLog(1);
  EXPECT_EQ(policy->Pending(kInvRecordings), 1);
  Heartbeat(5001);
  EXPECT_EQ(Last(), std::to_string(kBase + 5000) + "|NS3|NULL|Chan||3600|12000|0|12030|0|0|0|0|6|10|5|6|7|9|0|100");
  EXPECT_EQ(policy->Pending(kInvRecordings), 0);
  EXPECT_TRUE(LoggedText("Done Logging now showing"));
}

TEST_F(EventLogPolicyTest, InventoriesAreDueStaggeredAndLoggedOneItemAHeartbeat) {
  policy->lists = {{kInvRecordings, {}}, {kInvSearches, {}}, {kInvClips, {5, 6}}, {kInvPromos, {}}};
  const int64_t start = 100000;
  Heartbeat(start);  // a jump from 0: every period starts now
  EXPECT_TRUE(Lines().empty());
  struct Step {
    int64_t at;
    int32_t fsLines;
    const char* diag;
  };
  // Each inventory is due only once more than its period has passed.
  int64_t t = start;
  for (int64_t to = start + 84000; t < to; t += 500) Heartbeat(t);  // 500 s steps keep the clock steady
  Heartbeat(start + 84000);
  EXPECT_EQ(policy->Pending(kInvClips), 0);
  Heartbeat(start + 84001);
  EXPECT_TRUE(LoggedText("EventLogger promoWiener list is empty, resetting timer"));
  Heartbeat(start + 84601);
  EXPECT_EQ(policy->Pending(kInvClips), 2);
  EXPECT_TRUE(LoggedText("EventLogger: Cached clips, 2 items"));
  Heartbeat(start + 84602);
  EXPECT_EQ(policy->Pending(kInvClips), 1);
  Heartbeat(start + 84603);
  EXPECT_EQ(policy->Pending(kInvClips), 0);
  EXPECT_TRUE(LoggedText("Done Logging clips"));
  EXPECT_EQ(policy->LastLogged(kInvClips), (kBase + start + 84603) * kSec);
  Heartbeat(start + 85201);
  EXPECT_TRUE(LoggedText("EventLogger Yearnixs are empty, resetting timer"));
  EXPECT_TRUE(Lines().empty());
  Heartbeat(start + 85800);
  EXPECT_TRUE(Lines().empty());
  Heartbeat(start + 85801);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(std::to_string(kBase + start + 85801) + "|FS|", 0), 0u) << lines[0];
  EXPECT_TRUE(LoggedText("EventLogger Now Showing is empty, resetting timer"));
}

TEST_F(EventLogPolicyTest, TheClipsDirectoryIsReadOutsideTransactions) {
  policy->realReads = true;
  Heartbeat(1000);
  policy->ForcePeriodicLog(1);
  EXPECT_TRUE(LoggedText("EventLogger clip list is empty, resetting timer"));
  uint32_t clip = Make(DbClipBaseData::kTypeCode, [&](DbObject* o) {
    o->SetInt(DbClipBaseData::kAttrAuthorized, 1);
    o->AddStringUtf8(DbClipBaseData::kAttrClipName, "intro");
  });
  ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, "/Clips/c1", clip); }), 0);
  policy->ForcePeriodicLog(1);
  EXPECT_EQ(policy->Pending(kInvClips), 1);
  Logged();
  Heartbeat(1001);
  // A clip without its recording is dropped with a diagnostic line.
  EXPECT_TRUE(LoggedText("while logging clip id " + std::to_string(clip) + "/-1"));
  EXPECT_EQ(policy->Pending(kInvClips), 0);
}

TEST_F(EventLogPolicyTest, ClockJumpsOfMoreThanTenMinutesRestartThePeriods) {
  policy->lists = {{kInvRecordings, {1, 2, 3}}, {kInvSearches, {4, 5}}};
  Heartbeat(1000);
  policy->ForcePeriodicLog(1);
  EXPECT_EQ(policy->Pending(kInvRecordings), 3);
  Heartbeat(1590);  // not a jump: one item each is logged
  EXPECT_EQ(policy->Pending(kInvRecordings), 2);
  EXPECT_EQ(policy->Pending(kInvSearches), 1);
  EXPECT_TRUE(LoggedText("EventLogger got error"));
  Heartbeat(2290);  // 700 s on
  EXPECT_EQ(policy->Pending(kInvRecordings), 0);
  EXPECT_EQ(policy->Pending(kInvSearches), 0);
  for (int32_t i = 0; i < kInvCount; i++) EXPECT_EQ(policy->LastLogged(i), (kBase + 2290) * kSec);
  Heartbeat(1590);  // and backwards
  EXPECT_EQ(policy->LastLogged(kInvClips), (kBase + 1590) * kSec);
}

// The event log's thread is another process: the items it caches stand in
// the pool for every process, and the stop frees them in this one.
TEST_F(EventLogPolicyTest, ItemsCachedInAnotherProcessAreSeenAndFreedHere) {
  // Every kind listed: the child's look-ups add nothing to the test's map.
  policy->lists = {{kInvRecordings, {1, 2, 3}}, {kInvSearches, {}}, {kInvClips, {}}, {kInvPromos, {}}};
  Heartbeat(1000);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    policy->ForcePeriodicLog(1);
    _exit(policy->Pending(kInvRecordings) == 3 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(policy->Pending(kInvRecordings), 3);
  Heartbeat(1001);
  EXPECT_EQ(policy->Pending(kInvRecordings), 2);
  log->SetPolicy(nullptr);
  policy = nullptr;
}

TEST_F(EventLogPolicyTest, ForcedInventoriesAndCacheErrors) {
  policy->lists = {{kInvSearches, {9}}};
  policy->errors = {{kInvRecordings, errDbNotFound}};
  Heartbeat(3000);
  EvtEvent force = Activity(15);
  Handle(force, 3001);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The forced inventory's "FS" continues the event's own prefix.
  EXPECT_EQ(lines[0].rfind("3001|FS|", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], std::to_string(kBase + 3000) + "|ERR|NS|" + std::string(ZelErrorName(errDbNotFound)));
  EXPECT_TRUE(LoggedText("Calling ForcePeriodicLog in EVT_BACKHAUL,FORCE"));
  EXPECT_EQ(policy->Pending(kInvSearches), 1);
  EXPECT_EQ(policy->LastLogged(kInvRecordings), (kBase + 3000) * kSec);
}

TEST_F(EventLogPolicyTest, SerialReportEveryEleventhThenEveryOneAfterAnAck) {
  setenv("SerialNumber", "SN1", 1);
  ref<TestPolicy> fresh = new (pool) TestPolicy(log, pool);
  unsetenv("SerialNumber");
  EvtEvent report = EvtEvent::Make(kEvtViewingReport);
  Put64(&report, 4, 90 * kSec);
  report.SetByte(24, 0);
  auto send = [&](int32_t n) {
    for (int32_t i = 0; i < n; i++) fresh->HandleEvent(EvtBufferedEntry{report, ZelTime(kSec)});
  };
  send(10);
  EXPECT_TRUE(fresh->sent.empty());
  fresh->full = true;  // skipped, not counted
  send(5);
  fresh->full = false;
  send(1);
  ASSERT_EQ(fresh->sent.size(), 1u);
  EXPECT_EQ(fresh->sent[0].rfind("SN1|", 0), 0u);
  EXPECT_NE(fresh->sent[0].find("||3|Other||||||"), std::string::npos) << fresh->sent[0];
  fresh->ack = 1;
  send(11);  // the 22nd is sent and acknowledged
  EXPECT_EQ(fresh->SerialState(), 3);
  EXPECT_EQ(fresh->recorded, std::vector<int32_t>{1});
  send(3);
  EXPECT_EQ(fresh->sent.size(), 5u);
  fresh->ack = 0;
  fresh->allowed = false;  // nothing is sent, the count goes on
  send(333);
  EXPECT_EQ(fresh->SerialState(), 3);
  send(1);  // the 334th without an acknowledgement
  EXPECT_EQ(fresh->SerialState(), 1);
  EXPECT_EQ(fresh->recorded, (std::vector<int32_t>{1, 0}));
  fresh->allowed = true;
  send(50);
  EXPECT_EQ(fresh->sent.size(), 5u);
}

TEST_F(EventLogPolicyTest, ASerialReportOfAShowingHasTenFields) {
  EvtEvent report = EvtEvent::Make(kEvtViewingReport);
  Put32(&report, 12, 0x7ffff0);  // a showing that cannot be read
  Put32(&report, 20, 75);
  report.SetByte(24, 1);
  for (int32_t i = 0; i < 11; i++) Handle(report);
  ASSERT_EQ(policy->sent.size(), 1u);
  const std::string& text = policy->sent[0];
  EXPECT_EQ(text.rfind("000000000000000|", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 10) << text;
  EXPECT_NE(text.find("|1||0|"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "0|") << text;
}

TEST_F(EventLogPolicyTest, ARemoteOnTheSerialLinkStopsTheReport) {
  policy->remote = true;
  EvtEvent report = EvtEvent::Make(kEvtViewingReport);
  for (int32_t i = 0; i < 22; i++) Handle(report);
  EXPECT_TRUE(policy->sent.empty());
  EXPECT_EQ(policy->SerialState(), 1);
  EXPECT_EQ(policy->recorded, std::vector<int32_t>{0});
}

// The reports go over "/dev/ttyQSV" to a receiver: acknowledged, they keep
// the report on; unanswered, it stops after 333 and the history says so.
TEST_F(EventLogPolicyTest, SerialReportsReachTheReceiverAndSilenceStopsThem) {
  setenv("SerialNumber", "SN7", 1);
  ref<TestPolicy> fresh = new (pool) TestPolicy(log, pool);
  unsetenv("SerialNumber");
  fresh->realLink = true;
  auto history = [&] {
    std::vector<std::string> v;
    ref<DbVismoraState> h;
    EXPECT_EQ(GetVxState(pool, &h), 0);
    for (int32_t i = 0; h && i < h->GetSerialLoggingHistoryCount(); i++) {
      ref<ZelString> e;
      h->GetSerialLoggingHistory(i, &e);
      v.push_back(e->Utf8());
    }
    return v;
  };
  auto records = [](size_t n) {
    EXPECT_TRUE(kelutest::Eventually([&] { return KeluSerialPeerRecord().size() >= n; }));
    return KeluSerialPeerRecord();
  };
  EvtEvent report = EvtEvent::Make(kEvtViewingReport);
  Put64(&report, 4, 90 * kSec);
  auto send = [&](int32_t n) {
    for (int32_t i = 0; i < n; i++) fresh->HandleEvent(EvtBufferedEntry{report, ZelTime(kSec)});
  };
  QsvTimings patient;
  patient.logAnswerMs = kelutest::kPatienceMs;
  patient.logTailMs = 10;
  MpgQsvDps32::SetLogTimings(patient);

  pid_t peer = KeluSerialPeerStartReportReceiver({});
  ASSERT_GT(peer, 0);
  send(11);
  EXPECT_EQ(fresh->SerialState(), 3);
  send(2);
  std::vector<std::string> got = records(3);
  ASSERT_EQ(got.size(), 3u);
  for (const std::string& line : got) {
    EXPECT_EQ(line.rfind("report SN7|", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 15), "||3|Other||||||") << line;
  }
  EXPECT_EQ(got[0], "report " + fresh->sent[0]);
  EXPECT_EQ(fresh->SerialCount(), 0);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].rfind("1 ", 0), 0u);
  KeluSerialPeerStop(peer);

  // A receiver that hears every report and answers none.
  QsvTimings brief = patient;
  brief.logAnswerMs = 1;
  MpgQsvDps32::SetLogTimings(brief);
  peer = KeluSerialPeerStartReportReceiver({.silent = true});
  ASSERT_GT(peer, 0);
  send(333);
  EXPECT_EQ(fresh->SerialState(), 3);
  EXPECT_EQ(fresh->SerialCount(), 333);
  send(1);
  EXPECT_EQ(fresh->SerialState(), 1);
  EXPECT_EQ(fresh->recorded, (std::vector<int32_t>{1, 0}));
  std::vector<std::string> h = history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1].rfind("0 ", 0), 0u);
  send(20);  // stopped for good
  EXPECT_EQ(records(333).size(), 333u);
  EXPECT_EQ(fresh->sent.size(), 3u + 333u);
  KeluSerialPeerStop(peer);
  MpgQsvDps32::SetLogTimings(QsvTimings{});
}

// A minimal reader of the performance log's record keys and texts.
std::vector<std::pair<uint32_t, std::string>> PerfTexts(const std::string& file) {
  std::vector<std::pair<uint32_t, std::string>> out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data());
  for (size_t at = 0; at < file.size();) {
    size_t len = p[at] + 1u;
    if (len < 16 || at + len > file.size()) break;
    const uint8_t* r = p + at;
    uint32_t key = r[12] | r[13] << 8 | r[14] << 16 | static_cast<uint32_t>(r[15]) << 24;
    out.push_back({key, std::string(r + 16, r + len)});
    at += len;
  }
  return out;
}

// A high byte of 1 prints the low word alone.
constexpr uint64_t kProgramKey = 1ULL << 56 | 1234;

TEST_F(EventLogPolicyTest, TagRecordsFromTheWatchPositionAndTheirLines) {
  DbObjId station = NewStation("Chan");
  DbObjId recording = NewRecording(station);
  ref<DbRecording> r;
  ref<DbShowing> showing;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              if (ZelStatus s = DbRecording::Fetch(recording, &r)) return s;
              return r->GetShowingObject(&showing);
            }),
            0);
  ZelTime begin;
  showing->GetStartTime(&begin);
  const int32_t start = static_cast<int32_t>(begin.Value() / kSec);
  uint32_t showcase = Make(DbShowcaseBaseData::kTypeCode,
                           [](DbObject* o) { o->SetStringUtf8(DbShowcaseBaseData::kAttrServerId, "SC1"); });
  const DbObjId element{showcase, -1};
  const uint32_t noClip = 0x7ffff0;
  const std::string at = std::to_string(start + 100);
  struct Case {
    uint16_t kind;
    TagWatch watch;
    bool withShowing;
    int32_t context;
    DbObjId element;  // showcase kinds
    uint8_t flags;
    uint32_t word12;
    int32_t a;
    int16_t c;
    std::string line;
  };
  std::vector<Case> cases = {
      // Live: the picture's time and its offset into the showing.
      {0, {kTagWatchLive, start + 100}, true, 3, {}, 0x01, station.idFile, start + 100, 100,
       "glimra3Displayed|live|Chan||" + at + "|100|1234|0|7"},
      // A recording: the offset keeps its low 16 bits only.
      {1, {kTagWatchRecording, start + 70000}, true, 3, {}, 0x05, station.idFile, start + 70000, 4464,
       "glimra3Selected|recorded|Chan||" + std::to_string(start + 70000) + "|4464|1234|0|7"},
      // A clip carries the clip and the screen's source bits; this one is gone.
      {8, {kTagWatchClip, 999}, false, 4, {}, 0x22, noClip, 0, 0, "glimra3Removed|glimraError"},
      // Neither live, a recording nor a clip: no time, no kind of source.
      {2, {0, 999}, true, 3, {}, 0x00, station.idFile, 0, static_cast<int16_t>(-start), "glimra3Unknown|glimraError"},
      {19, {kTagWatchLive, start + 100}, true, 3, DbNullObjId, 0x01, station.idFile, start + 100, 100,
       "SCTagDisplayed|live|Chan||" + at + "|100||"},
      {21, {kTagWatchLive, start + 100}, true, 3, element, 0x01, station.idFile, start + 100, 100,
       "SCTagSelected|live|Chan||" + at + "|100|S|SC1"},
      // An unknown tag names no element even when it has one.
      {22, {kTagWatchLive, start + 100}, true, 3, element, 0x01, station.idFile, start + 100, 100,
       "SCTagUnknown|live|Chan||" + at + "|100||"},
      {20, {kTagWatchClip, 5}, false, 6, element, 0x82, 0, 0, 0, "SCTagRemoved|ShowcaseTagError"},
  };
  for (const Case& c : cases) {
    const bool tagOfShowcase = c.kind >= 19;
    EvtEvent e = tagOfShowcase
                     ? MakeShowcaseTagRecord(c.kind, c.watch, c.withShowing ? showing.get() : nullptr, noClip,
                                             c.context, c.element)
                     : MakePreviewTagRecord(c.kind, c.watch, c.withShowing ? showing.get() : nullptr, noClip,
                                            c.context, kProgramKey, 7);
    EXPECT_EQ(e.Word(0), 45u | uint32_t{c.kind} << 16);
    if (tagOfShowcase) {
      EXPECT_EQ(e.Word(1), c.element.idFile) << c.kind;
      EXPECT_EQ(static_cast<int32_t>(e.Word(2)), c.element.idSubobject) << c.kind;
      EXPECT_EQ(e.Word(5), c.watch.mode == kTagWatchClip ? noClip : 0u) << c.kind;
      EXPECT_EQ(static_cast<int16_t>(ZelGetBe16(e.Bytes() + 24)), c.c) << c.kind;
      EXPECT_EQ(e.Byte(26), c.flags) << c.kind;
    } else {
      EXPECT_EQ(uint64_t{e.Word(1)} << 32 | e.Word(2), kProgramKey);
      EXPECT_EQ(ZelGetBe16(e.Bytes() + 20), 7) << c.kind;
      EXPECT_EQ(static_cast<int16_t>(ZelGetBe16(e.Bytes() + 22)), c.c) << c.kind;
      EXPECT_EQ(e.Byte(24), c.flags) << c.kind;
      EXPECT_EQ(e.Byte(25), 0) << c.kind;
    }
    EXPECT_EQ(e.Word(3), c.word12) << c.kind;
    EXPECT_EQ(static_cast<int32_t>(e.Word(4)), c.a) << c.kind;
    Handle(e, 9);
    EXPECT_EQ(Last(), "9|" + c.line) << c.kind;
  }
}

TEST_F(EventLogPolicyTest, OfferPromotionAndCompletedCaptureLines) {
  uint32_t offer = Make(DbLeadGenerationBaseData::kTypeCode, [](DbObject* o) {
    o->SetStringUtf8(DbLeadGenerationBaseData::kAttrName, "Free|Trial");
    o->SetStringUtf8(DbLeadGenerationBaseData::kAttrServerId, "L7");
  });
  uint32_t bare = Make(DbLeadGenerationBaseData::kTypeCode, [](DbObject*) {});
  // Texts from the service may be long: the line is neither cut nor left open.
  const std::string longName(150, 'n'), longId(150, 'i');
  uint32_t wordy = Make(DbLeadGenerationBaseData::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbLeadGenerationBaseData::kAttrName, longName.c_str());
    o->SetStringUtf8(DbLeadGenerationBaseData::kAttrServerId, longId.c_str());
  });
  ASSERT_NE(wordy, 0u);
  auto promo = [](const char* server, int32_t expiration) {
    return Make(DbMenuItemBaseData::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbMenuItemBaseData::kAttrServerId, server);
      o->SetInt(DbMenuItemBaseData::kAttrExpiration, expiration);
    });
  };
  uint32_t p1 = promo("P1", 12345), p2 = promo("P2", 1);
  ref<DbCaptureRequest> request;
  ASSERT_EQ(Commit([&]() { return DbCaptureRequest::New(Text("Big|Game").get(), &request); }), 0);
  uint32_t done = request->GetObjectRef().idFile;
  ASSERT_EQ(Commit([&]() { return DbCaptureRequest::New(Text("Open").get(), &request); }), 0);
  uint32_t open = request->GetObjectRef().idFile;
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, done, &o)) return s;
              o->SetInt(DbCaptureRequestBaseData::kAttrProcessed, 1);
              o->SetInt(DbCaptureRequestBaseData::kAttrMaxRecordings, 3);
              return kZelOk;
            }),
            0);
  const uint32_t gone = 0x7ffff0;
  struct Case {
    uint16_t kind;
    std::function<void(EvtEvent*)> fill;
    std::string line;
  };
  auto ref2 = [](EvtEvent* e, int32_t at, uint32_t id) {
    Put32(e, at, id);
    Put32(e, at + 4, static_cast<uint32_t>(-1));
  };
  std::vector<Case> cases = {
      {23, [&](EvtEvent* e) { ref2(e, 4, offer); Put32(e, 12, 6); }, "LGen|Free_Trial|L7|6"},
      {23, [&](EvtEvent* e) { ref2(e, 4, bare); Put32(e, 12, 6); }, "LGen|unknown|0|6"},
      {23, [&](EvtEvent* e) { ref2(e, 4, gone); Put32(e, 12, 6); }, "LGen|Unknown|0|6"},
      {23, [&](EvtEvent* e) { ref2(e, 4, wordy); Put32(e, 12, 6); }, "LGen|" + longName + "|" + longId + "|6"},
      {24, [&](EvtEvent* e) { ref2(e, 4, p1); ref2(e, 12, p2); Put32(e, 20, 1); }, "PWR|P1|P2"},
      {24, [&](EvtEvent* e) { ref2(e, 4, p1); Put32(e, 20, 2); }, "PWP|P1|12345"},
      {24, [&](EvtEvent* e) { ref2(e, 4, p1); Put32(e, 20, 3); }, "PWS|P1|12345"},
      {24, [&](EvtEvent* e) { ref2(e, 4, p1); ref2(e, 12, gone); Put32(e, 20, 1); }, ""},
      {24, [&](EvtEvent* e) { ref2(e, 4, p1); Put32(e, 20, 9); }, ""},
      {16, [&](EvtEvent* e) { e->SetByte(4, 2); Put32(e, 8, done); }, "CRE|Big_Game|3"},
      {16, [&](EvtEvent* e) { e->SetByte(4, 2); Put32(e, 8, open); }, ""},  // not handled yet
      {16, [&](EvtEvent* e) { e->SetByte(4, 1); Put32(e, 8, open); }, "CRC|Open"},
  };
  for (const Case& c : cases) {
    EvtEvent e = Activity(c.kind);
    c.fill(&e);
    Handle(e, 8);
    EXPECT_EQ(Last(), "8|" + c.line) << "kind " << c.kind << " " << c.line;
  }
  EXPECT_EQ(Lines().size(), cases.size());
}

TEST_F(EventLogPolicyTest, PerformanceLogHeaderDivertAndRevert) {
  setenv("ZEL_PERF_SERVER", "", 1);
  ZelPerformance::Init();
  if (!ZelPerformance::IsEnabled()) GTEST_SKIP() << "performance log off";
  ZelPerformance::Truncate();
  setenv("HOSTNAME", "box7", 1);
  setenv("SerialNumber", "SN9", 1);
  unsetenv("PROMVERSION");
  policy->ForcePeriodicLog(1);
  unsetenv("SerialNumber");
  std::string perf = KeluPath("/var/log/perflog");
  std::map<uint32_t, std::string> texts;
  for (const auto& [key, text] : PerfTexts(kelutest::ReadFile(perf)))
    if (key >= 0x10000 && key <= 0x1001f) texts[key] = text;
  EXPECT_TRUE(texts.count(0x10000));
  EXPECT_NE(texts[0x10001].find("SN9"), std::string::npos);
  EXPECT_NE(texts[0x1001f].find("box7"), std::string::npos);
  EXPECT_FALSE(texts.count(0x10003));

  struct stat st;
  policy->Divert();
  EXPECT_NE(stat(perf.c_str(), &st), 0);
  EXPECT_EQ(stat((perf + ".now").c_str(), &st), 0);
  policy->Revert();
  EXPECT_NE(stat((perf + ".now").c_str(), &st), 0);
  ZelPerformance::Disable();
}

}  // namespace

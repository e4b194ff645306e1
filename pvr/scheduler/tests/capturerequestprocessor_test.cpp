// The capture request processor on a mounted database: request keys, passes
// made from requests, withdrawal of expired requests, purging passes whose
// request expired, the summary mail and immediate requests that cannot be
// recorded.
#include "pvr/scheduler/capturerequestprocessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/dbstatus.h"
#include "db/schema/dbbroadcasttime.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbmessageitem.h"
#include "events/evtpipe.h"
#include "mfs/nmscan.h"
#include "pvr/scheduler/capturereqpass.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/scheduler/tests/sourcefixture.h"
#include "runtime/zelstring.h"

namespace {

using sourcetest::SourceVolume;

// Drives TvCaptureRequestProcessor end to end: a test commits DbCaptureRequest objects, runs the
// processor, then reads back each request's processed state and the directory entries left by
// passes and mail. A request starts at 0 and turns 1 once a pass is made for it. Withdrawal turns
// it 2 if it has a server id, and otherwise marks it deleted. Most tests go through DataChanged,
// which runs the steps in order; a few call single steps to look at the state between them. Hook
// functions stand in for cancelling, aborting and recording, and share file-level globals with the
// tests.
TEST(CaptureRequestKey, UnsafeBytesBecomeUnderscores) {
  EXPECT_EQ(TvCaptureRequestKey("Req/a\\b", 0x1a2b), "Req_a_b:00001a2b");
  // Replacement goes by byte, not by character: 0x01, 0x7f and the two UTF-8 bytes c3 a9 give four
  // underscores, while the space and the '~' pass through.
  EXPECT_EQ(TvCaptureRequestKey("t\x01\x7f\xc3\xa9 ok~", 7), "t____ ok~:00000007");
  // A null name counts as an empty one, so the key is just the colon and the eight hex digits of
  // the id.
  EXPECT_EQ(TvCaptureRequestKey(nullptr, 0xffffffffu), ":ffffffff");
  // A stored name that is no key never becomes a path.
  ref<DbCaptureRequest> r;
  EXPECT_EQ(TvFindCaptureRequestByName("../../Setup", &r), errDbNotFound);
  // The id suffix is well formed here, but a key never holds a backslash, so the lookup must still
  // answer not found.
  EXPECT_EQ(TvFindCaptureRequestByName("a\\b:00000001", &r), errDbNotFound);
}

// Fixture whose helpers commit a request, or fetch it again by id, so that a test checks what was
// stored and not an object it still holds.
struct CaptureRequests : SourceVolume {
  Groups_t Groups() override {
    Groups_t g = SourceVolume::Groups();
    // Strings for the summary mail: the separator between names, the sender and the body, whose %s
    // takes the names. The %n%x after it must come out unchanged, which shows that only the %s is
    // filled in.
    g.push_back({0x2, {{0x2AD, ", "}, {0x2AE, "Service"}, {0x2AF, "New: %s%n%x"}, {0x2B0, "Passes"}}});
    return g;
  }
  // A version-1 program request (a Type-5 pass when processed).
  DbObjId Request(const char* name, int32_t createdBy, const char* serverId, int32_t expirationDay = -1) {
    ref<DbCaptureRequest> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbCaptureRequest::New(Text(name).get(), &r)) return s;
                r->SetTmsId(Text("EP0123450001").get());
                // Decides the reporting: requests created by 1 are announced as events once
                // handled, those created by 2 have their names put in the summary mail instead.
                r->SetCreatedBy(createdBy);
                // Left unset for null, which matters on withdrawal: only a request with a server
                // id keeps its record.
                if (serverId) r->SetServerId(Text(serverId).get());
                // Day 0 is a valid expiration, long past, so only a negative day means none.
                if (expirationDay >= 0) r->SetExpiration(expirationDay);
                return kZelOk;
              }),
              0);
    return r->GetObjectRef();
  }
  // Folds two facts into one number: -2 for the deleted mark, otherwise the stored value. A job
  // that fails before the fetch leaves -1, which no test expects.
  int32_t Processed(const DbObjId& id) {
    int32_t v = -1;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                ref<DbCaptureRequest> r;
                if (ZelStatus s = DbCaptureRequest::Fetch(id, &r)) return s;
                v = r->FBitsFlag0() ? -2 : r->GetProcessed();
                return kZelOk;
              }),
              0);
    return v;
  }
  // The names of a directory.
  std::vector<std::string> Names(const char* dir) {
    std::vector<std::string> out;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                DbReadOnlyTxnGuard read;
                NmScan scan(pool, dir, nullptr);
                for (; scan.FValid(); scan.Next()) out.push_back(scan.GetName());
                // A directory that does not exist counts as empty, since tests also ask for passes
                // and mail when none were made.
                return scan.Error() == errNmNameNotFound ? kZelOk : scan.Error();
              }),
              0);
    return out;
  }
  // Expirations are set relative to this day, so the tests do not depend on the date they run on.
  static int32_t Today() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    now.ToDaySeconds(&day, &second);
    return day;
  }
  // For tests that need neither events nor hooks: no pipe element to send to, and each hook unset.
  ref<TvCaptureRequestProcessor> Processor() {
    return new (pool) TvCaptureRequestProcessor(nullptr, TvCaptureRequestHooks{});
  }
};

TEST_F(CaptureRequests, AProgramRequestBecomesATypeFivePass) {
  DbObjId id = Request("News/Late", 1, nullptr);
  ref<TvCaptureRequestProcessor> p = Processor();
  // The word goes in and comes out: 0x100 forces a run, and this run leaves 2 in its place, so it
  // has to be set again before the second run.
  uint32_t flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  EXPECT_EQ(flags, 2u);
  EXPECT_EQ(Processed(id), 1);
  std::string key = TvCaptureRequestKey("News/Late", id.idFile);
  std::vector<std::string> passes = Names("/Episodia/CaptureRequestName");
  ASSERT_EQ(passes.size(), 1u);
  // The pass is filed under the request's key, a '~' and a suffix left open here; the extra
  // character compared is that '~'.
  EXPECT_EQ(passes[0].substr(0, key.size() + 1), key + "~");
  EXPECT_EQ(Names("/Episodia/KeluClip").size(), 1u);
  EXPECT_TRUE(Names("/MessageItem/MessageBoard").empty());  // no service name: no mail

  // Run again: the handled request makes no second pass.
  flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  EXPECT_EQ(Names("/Episodia/KeluClip").size(), 1u);
}

TEST_F(CaptureRequests, ExpiredRequestsAreWithdrawn) {
  // Both requests have the same creator and expired two days ago. Only the server id differs, so
  // it alone explains the 2 against the deleted mark.
  DbObjId kept = Request("Old1", 1, "S1", Today() - 2);
  DbObjId gone = Request("Old2", 1, nullptr, Today() - 2);
  ref<TvCaptureRequestProcessor> p = Processor();
  uint32_t flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  EXPECT_EQ(Processed(kept), 2);
  EXPECT_EQ(Processed(gone), -2);  // the deleted mark
  // Expiry is dealt with before passes are made, so neither request gets one even for a moment
  // that would leave a trace.
  EXPECT_TRUE(Names("/Episodia/KeluClip").empty());
}

int32_t gCancelled = 0, gCancelReason = 0;
std::string gCancelText;
// Notes the call for the test to read and reports success, as a cancel that worked.
ZelStatus Cancel(TvProgramSource*, int32_t reason, const char* text) {
  gCancelled++;
  gCancelReason = reason;
  gCancelText = text;
  return kZelOk;
}
int32_t gAbort = 0;
// The wish to abort travels in the out value; the status stays kZelOk, so the two are not
// confused.
ZelStatus Abort(int32_t* abort) {
  *abort = gAbort;
  return kZelOk;
}

TEST_F(CaptureRequests, ThePassOfAnExpiredRequestIsPurged) {
  DbObjId id = Request("Soon", 1, "S9", Today() + 5);
  TvCaptureRequestHooks hooks;
  hooks.cancelSource = Cancel;
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, hooks);
  uint32_t flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  ASSERT_EQ(Processed(id), 1);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbCaptureRequest> r;
              if (ZelStatus s = DbCaptureRequest::Fetch(id, &r)) return s;
              // Moves the expiration from five days ahead to yesterday, which ages the request
              // without touching the clock. The first run had to see it unexpired, or there would
              // be no pass to purge.
              r->SetExpiration(Today() - 1);
              return kZelOk;
            }),
            0);
  // Not forced this time: the changed request is enough to make the processor act.
  flags = 0;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  EXPECT_EQ(Processed(id), 2);  // withdrawn by the pass's removal
  EXPECT_TRUE(Names("/Episodia/CaptureRequestName").empty());
  EXPECT_EQ(gCancelled, 1);  // its recordings cancelled first
  EXPECT_EQ(gCancelReason, 30);
  EXPECT_EQ(gCancelText, "CaptureRequest");
}

TEST_F(CaptureRequests, AnAbortStopsTheStepsAndKeepsTheWork) {
  DbObjId id = Request("Wait", 1, nullptr);
  TvCaptureRequestHooks hooks;
  hooks.checkAbort = Abort;
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, hooks);
  gAbort = 1;
  uint32_t flags = 0x100;
  EXPECT_EQ(p->DataChanged(&flags), 0x90009);
  // An aborted run leaves the flags as they were, so the caller can pass the same word again. The
  // second call below relies on this.
  EXPECT_EQ(flags, 0x100u);
  EXPECT_EQ(Processed(id), 0);
  gAbort = 0;
  EXPECT_EQ(p->DataChanged(&flags), 0);
  EXPECT_EQ(Processed(id), 1);
}

TEST_F(CaptureRequests, OnlyTheServiceRequestsNamesReachTheMail) {
  Request("Mine", 1, nullptr);
  Request("Theirs", 2, "S7");
  Request("Also", 2, "S8");
  ref<TvCaptureRequestProcessor> p = Processor();
  uint32_t flags = 0x100;
  // The steps are called one by one because DataChanged would also post the mail, and posting
  // empties the list of new names that is checked in between.
  ASSERT_EQ(p->UpdatePassesFromRequests(reinterpret_cast<int32_t*>(&flags)), 0);
  int32_t waiting = 0;
  ASSERT_EQ(p->CreatePassesFromRequests(&waiting), 0);
  ASSERT_TRUE(p->GetNewPasses());
  std::string names = p->GetNewPasses()->Utf8();
  // The order in which requests are scanned is not promised, so either order passes; the body is
  // later compared with the names as actually joined.
  EXPECT_TRUE(names == "Theirs, Also" || names == "Also, Theirs") << names;
  ASSERT_EQ(p->PostSummaryMessage(), 0);
  EXPECT_FALSE(p->GetNewPasses());
  ASSERT_EQ(Names("/MessageItem/MessageBoard").size(), 1u);
  uint32_t mail = Named((std::string("/MessageItem/MessageBoard/") + Names("/MessageItem/MessageBoard")[0]).c_str());
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbMessageItem> item;
              if (ZelStatus s = DbMessageItem::Fetch(DbObjId{mail, -1}, &item)) return s;
              ref<ZelString> body, from;
              item->GetBody(&body);
              item->GetFrom(&from);
              // The service's names are text, never a format.
              EXPECT_STREQ(body->Utf8(), ("New: " + names + "%n%x").c_str());
              EXPECT_STREQ(from->Utf8(), "Service");
              EXPECT_EQ(item->GetFromId(), 3);
              EXPECT_EQ(item->GetPriority(), 2);
              EXPECT_EQ(item->GetExpirationDate(), Today() + 14);
              return kZelOk;
            }),
            0);
  // With the list emptied by the first post, posting again succeeds and does nothing.
  ASSERT_EQ(p->PostSummaryMessage(), 0);  // nothing new: no second mail
  EXPECT_EQ(Names("/MessageItem/MessageBoard").size(), 1u);
}

TEST_F(CaptureRequests, ASeriesNotYetInTheGuideWaitsAndIsTriedAgain) {
  ref<DbCaptureRequest> r;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbCaptureRequest::New(Text("Series").get(), &r)) return s;
              // An SH id asks for a series, unlike the EP id used by Request. This volume has no
              // such series, so no pass can be made yet.
              r->SetTmsId(Text("SH000123").get());
              r->SetAffiliation(Text("ABC").get());
              r->SetContentType(1);
              r->SetSelectionType(9);
              return kZelOk;
            }),
            0);
  ref<TvCaptureRequestProcessor> p = Processor();
  Logged();
  for (int32_t run = 0; run < 2; run++) {
    uint32_t flags = 0;  // no forced run: the watch stays down
    ASSERT_EQ(p->DataChanged(&flags), 0);
    EXPECT_EQ(Processed(r->GetObjectRef()), 0);
    // Nothing is committed between the runs, so finding the log text again shows that the waiting
    // request itself brings the processor back to work.
    EXPECT_TRUE(LoggedText("DataChanged:CAPTURE_REQUEST")) << run;
  }
  EXPECT_TRUE(Names("/Episodia/CaptureRequestName").empty());
}

// Keeps every event it is offered.
struct Seen : EvtPipeElem {
  // Takes in every event and leaves the filtering to the test, so an announcement too many shows
  // up in the count.
  explicit Seen(EvtPipeControl* control, const char* name) : EvtPipeElem(control, name) { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    events.push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent> events;
};

TEST_F(CaptureRequests, HandledRequestsAreAnnouncedButNotTheServicesOwn) {
  DbObjId mine = Request("Mine", 1, nullptr);
  Request("Theirs", 2, "S7");
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  ref<Seen> scheduler = new (pool) Seen(graph, "scheduler");
  ref<Seen> out = new (pool) Seen(graph, "out");
  // What the scheduler element sends on arrives at out, while events addressed to the scheduler
  // stay in its own list. The test reads the two lists for different things.
  graph->Connect(scheduler, out);
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(scheduler.get(), TvCaptureRequestHooks{});
  uint32_t flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  std::vector<EvtEvent> announced;
  for (const EvtEvent& e : out->events)
    if (e.Word(0) == 0x0010002D) announced.push_back(e);
  // Two requests were handled, but the one created by 2 must not be announced, which leaves one
  // event.
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].Byte(4), 1);  // made into a pass
  EXPECT_EQ(announced[0].Word(2), mine.idFile);
  // The summary mail's notice reaches the scheduler itself.
  bool notice = false;
  // One match anywhere is enough; other events may reach the scheduler as well.
  for (const EvtEvent& e : scheduler->events) notice |= e.Type() == 23 && e.SubCode() == 12;
  EXPECT_TRUE(notice);
  graph->Shutdown();
}

int32_t gProposals = 0;
ZelStatus Propose(ZelMempool*, const DbObjId&, const ZelTime&, int32_t, ZelString*, int32_t, const ZelTime&,
                  int32_t*) {
  gProposals++;
  return kZelOk;
}

TEST_F(CaptureRequests, AnImmediateRequestOffTheGuideRecordsNothing) {
  ref<DbCaptureRequest> r;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbCaptureRequest::New(Text("Now").get(), &r)) return s;
              ref<DbBroadcastTime> time;
              // A half hour (1800 s) starting at second 3600 of the day, 01:00.
              if (ZelStatus s = DbBroadcastTime::New(r.get(), 1800, 3600, &time)) return s;
              // Tomorrow, so the request cannot be dropped for having begun already; the missing
              // channel is the only reason left.
              time->SetDate(Today() + 1);
              r->SetBroadcastTime(time.get());
              r->SetChannelNumber(42);
              r->SetImmediate(1);
              return kZelOk;
            }),
            0);
  TvCaptureRequestHooks hooks;
  hooks.recordExplicit = Propose;
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, hooks);
  EXPECT_TRUE(TvFCaptureRequestSingleBroadcast(r.get()));
  // Success here means the request is done with, not that something was recorded; the hook count
  // and the log tell the difference.
  EXPECT_EQ(p->RecordImmediateRequest(r.get()), 0);  // processed all the same
  EXPECT_EQ(gProposals, 0);
  EXPECT_TRUE(LoggedText("no channel 42 in the guide"));
}

// Immediate single-broadcast requests, recorded or expired, are withdrawn by
// the scan: the service's own keep their record (Processed 2), the rest are
// marked deleted; none stays "handled" as a pass's request would.
TEST_F(CaptureRequests, TheScanWithdrawsImmediateRequestsItActedOn) {
  // Crosses server id with expiry. The expected value follows the server id alone: 2 with one, -2
  // without, whether the request was acted on or had expired.
  struct Case {
    const char* name;
    const char* serverId;
    int32_t expirationDay;  // -1: none
    int32_t processed;      // -2: the deleted mark
  } cases[] = {
      {"Recorded service request", "S1", -1, 2},
      {"Recorded local request", nullptr, -1, -2},
      {"Expired service request", "S2", 0, 2},
      {"Expired local request", nullptr, 0, -2},
  };
  std::vector<DbObjId> ids;
  for (const Case& c : cases) {
    ref<DbCaptureRequest> r;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbCaptureRequest::New(Text(c.name).get(), &r)) return s;
                ref<DbBroadcastTime> time;
                if (ZelStatus s = DbBroadcastTime::New(r.get(), 1800, 3600, &time)) return s;
                time->SetDate(Today() + 1);
                r->SetBroadcastTime(time.get());
                // No guide channel has this number, yet the unexpired cases still count as acted
                // on, because RecordImmediateRequest returns 0 for them.
                r->SetChannelNumber(42);
                r->SetImmediate(1);
                if (c.serverId) r->SetServerId(Text(c.serverId).get());
                if (c.expirationDay >= 0) r->SetExpiration(c.expirationDay);
                r->SetFormatVersion(2);
                return kZelOk;
              }),
              0);
    // Comes after the commit because it addresses the request by its object reference.
    AddCaptureRequestBehavior(r->GetObjectRef(), DbCaptureRequestBehaviorBaseData::kAttrDiskBehavior, 2);
    ids.push_back(r->GetObjectRef());
  }
  TvCaptureRequestHooks hooks;
  hooks.recordExplicit = Propose;
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, hooks);
  // One scan has to deal with all four, so withdrawing or deleting one request must not end the
  // scan for those after it.
  ASSERT_EQ(p->ScanUnprocessed(), 0);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Processed(ids[i]), cases[i].processed) << cases[i].name;
}

}  // namespace

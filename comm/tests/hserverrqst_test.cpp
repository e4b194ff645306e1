#include "comm/hserverrqst.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <functional>
#include <string>
#include <tuple>

#include "comm/callstatusreporter.h"
#include "comm/caprqstrqst.h"
#include "comm/httprqst.h"
#include "comm/ident.h"
#include "comm/identsources.h"
#include "comm/netagent.h"
#include "comm/tests/commtest.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/core/dbthreadstate.h"
#include "db/core/dbactive.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbdataset.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbpostalcode.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswmodule.h"
#include "db/schema/dbswsystem.h"
#include "db/schema/tests/schemadb.h"
#include "testing/servicepeer.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

// Holds the fields an answer needs to be readable. Optional ones, such as TIMEOUT or
// DATA_GROUP_LIST, are appended by the tests, which works because each field is a line of its own.
std::string Required(const std::string& swList, const std::string& timeService) {
  return "ERR_MSG=\nVERSION=3\nCODE=1\nSW_LIST=" + swList + "\nBACK_CH_PRV=NONE\nBACK_CH_PUB=NONE\n"
         "BACK_CH_LOG=NONE\nTIME_SVC=" + timeService + "\nSEQ_COOKIE=c42\nINV_FILE=inv7\nNO_PRV_BACKHAUL=0\n"
         "SW_SYSTEM_NAME=sys2\n";
}

struct HServerTest : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    ASSERT_EQ(CommGlobals::Init(pool), 0);
    CommGlobals::SetNetState(1);
    peer = std::make_unique<kelutest::ServicePeer>(Root() + "/service");
    kelutest::WriteFile(Root() + "/bin/ntpdate", "#!/bin/sh\necho \"$# $*\" > \"$KELU_ROOT/var/tmp/ntp.args\"\n");
    // The script has to be executable by its owner to be started as a program.
    chmod((Root() + "/bin/ntpdate").c_str(), 0700);
  }
  // The request is released before the globals and the database that it was made with, and the log
  // collector outlives the globals so that their last records still have a place to go.
  void TearDown() override {
    request = nullptr;
    peer.reset();
    CommGlobals::Destroy();
    logs.reset();
    SchemaDb::TearDown();
  }
  std::string Base() { return "http://127.0.0.1:" + std::to_string(peer->Port()); }
  // Posts a small ident and answers with body (the peer's mode, and lines
  // before the rest of its scenario).
  ZelStatus Call(const std::string& body, const std::string& mode = "body", const std::string& lines = "") {
    kelutest::WriteFile(Root() + "/service/answer", "" + body);
    // A scenario line names a path, a mode and a file. The closing "*" line serves the package for
    // paths not listed before it, so extra lines have to come ahead of it.
    peer->SetScenario("/kelu-service/HServer.cgi " + mode + " " + Root() + "/service/answer\n" + lines + "* ok " +
                      Root() + "/service/pkg\n");
    kelutest::WriteFile(Root() + "/service/pkg", "package-bytes");
    ref<Ident> ident = new (pool) Ident(CommGlobals::GetLogger());
    ident->Set(&ident->vrxId, "SN5");
    // The request posts the contents of this file, so it has to be written before the agent runs.
    ident->WriteBody(HServerRqst::kSendFile);
    request = new (pool) HServerRqst(pool, "127.0.0.1", std::to_string(peer->Port()).c_str(),
                                     CommGlobals::GetLogger());
    request->SetHeadendIds("HE1-4|HE7-2");
    CommGlobals::GetPostQ()->Add(request);
    ref<NetAgent> agent = new (pool) NetAgent();
    // Process also carries out the downloads that the answer queues, and its status covers them.
    return agent->Process();
  }

  std::unique_ptr<commtest::LogCollector> logs;
  std::unique_ptr<kelutest::ServicePeer> peer;
  ref<HServerRqst> request;
};

TEST_F(HServerTest, AnswerQueuesDownloadsAndSetsTheClock) {
  // "|" separates the downloads, and the query part of each URL carries its options: a checksum,
  // "noload" and the event to send afterwards.
  std::string list = Base() + "/pkg/a.gz?chksum=ab12&noload&event=5|" + Base() + "/pkg/guide-HE12.gz";
  ASSERT_EQ(Call(Required(list, "ntpdate -b  t1 t2; touch pwned") + "DB_LOAD_ORDER=order1\nTIMEOUT=0\n"), 0);
  // The ident went out as written, up to its empty line.
  std::vector<std::string> requests = peer->Requests();
  // One post and two downloads.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], ReadFile(Root() + HServerRqst::kSendFile));
  EXPECT_EQ(ReadFile(Root() + "/var/packages/a.gz"), "package-bytes");
  EXPECT_EQ(ReadFile(Root() + "/var/packages/guide-HE12.gz"), "package-bytes");
  // The count of 3 shows that "-b", "t1" and "t2" arrived as separate arguments. The doubled space
  // made no empty one, and the text from the semicolon on was cut off.
  EXPECT_EQ(ReadFile(Root() + "/var/tmp/ntp.args"), "3 -b t1 t2\n");
  EXPECT_NE(access((Root() + "/pwned").c_str(), F_OK), 0);
  std::string svclog = ReadFile(Root() + "/var/log/svclog");
  EXPECT_NE(svclog.find("vrclient_cmd"), std::string::npos);
  EXPECT_NE(svclog.find("CMD=ntp STATUS=1"), std::string::npos);
  EXPECT_STREQ(CommGlobals::GetLoadOrder(), "order1");
  // A TIMEOUT of 0 leaves the default of 180 in place.
  EXPECT_EQ(CommGlobals::GetXferTimeout(), 180);
  EXPECT_EQ(request->FProgramData(), 1);
  // post-proc: the request itself, then the downloads as they were evaluated.
  ref<XferRqstQ> post = CommGlobals::GetPostProcQ();
  EXPECT_EQ(post->Remove().get(), static_cast<XferRqst*>(request.get()));
  ref<XferRqst> first = post->Remove();
  // The cast holds because the entries behind the request are the downloads named in the list, in
  // its order.
  HttpGetRqst* a = static_cast<HttpGetRqst*>(first.get());
  EXPECT_STREQ(a->GetAttachment()->Utf8(), "ab12");
  // The flag comes from "noload" in the URL, and the code 5 below from "event=5".
  EXPECT_EQ(a->GetLoaderFlags(), 1);
  EXPECT_EQ(a->GetDataChangedCode(), 5);

  // Set to 1 beforehand so that the 0 has to come from the call.
  int32_t done = 1;
  // After this step the cookie and the system name are in the database. The inventory file is
  // checked after PostAfterSuccess, the step that also reports the request as done.
  EXPECT_EQ(request->PostAfterRunme(&done), 0);
  EXPECT_EQ(done, 0);
  ref<ZelString> text;
  GetSequenceCookie(pool, &text);
  EXPECT_STREQ(text->Utf8(), "c42");
  GetSwSystemName(pool, &text);
  EXPECT_STREQ(text->Utf8(), "sys2");
  EXPECT_EQ(request->PostAfterSuccess(&done), 0);
  EXPECT_EQ(done, 1);
  GetInventoryFile(pool, &text);
  EXPECT_STREQ(text->Utf8(), "inv7");
}

TEST_F(HServerTest, FailuresOfTheAnswer) {
  // Unreadable: nothing acted on, no post-call steps.
  EXPECT_NE(Call("ERR_MSG=\nCODE=1\n"), 0);
  EXPECT_TRUE(logs->Has("HServerRqst: readBlock failed"));
  EXPECT_TRUE(CommGlobals::GetPostProcQ()->FIsEmpty());
  // A clock command without a server stops the downloads but reaches post-proc.
  EXPECT_EQ(Call(Required(Base() + "/pkg/b.gz", "date -s now") + "TIMEOUT=30\n"), 0xffff);
  EXPECT_EQ(CommGlobals::GetXferTimeout(), 30);
  EXPECT_NE(access((Root() + "/var/packages/b.gz").c_str(), F_OK), 0);
  EXPECT_EQ(CommGlobals::GetPostProcQ()->Remove().get(), static_cast<XferRqst*>(request.get()));
}

// What the service answers, and what a capture-request answer it names
// brings, is refused past its size or its whole transfer's time: nothing
// of it stays in "/var". The deadlines are capped by their setting.
struct Deadline {
  // Null leaves the setting alone, so rows without a deadline run with the default.
  explicit Deadline(const char* seconds) {
    if (seconds) setenv("COMM_XFER_DEADLINE_SECONDS", seconds, 1);
  }
  // Clearing it in the destructor keeps the short deadline from reaching later rows or tests,
  // however the scope is left.
  ~Deadline() { unsetenv("COMM_XFER_DEADLINE_SECONDS"); }
};

// Answers that take a tenth of a second a byte, far past the capped deadline.
std::string Dripped(const std::string& answer) { return answer + std::string(300 - answer.size() % 300, '#') + "\n"; }

TEST_F(HServerTest, AnAnswerPastItsBoundsFailsTheCallAndLeavesNothing) {
  struct Case {
    const char* mode;
    const char* deadline;
    const char* log;
  } cases[] = {{"flood", nullptr, "XferRqst of HServerRqst refused: answer longer than 131072 bytes"},
               {"drip", "3", "XferRqst of HServerRqst refused: not done in 3 s"}};
  for (const Case& c : cases) {
    logs->Clear();
    // Lives for one round of the loop, so a cap set for one row is gone before the next.
    Deadline deadline(c.deadline);
    // The answer itself is complete and names a real download, so the failure can come only from
    // the way it is delivered.
    std::string answer = Required(Base() + "/pkg/a.gz", "NONE");
    EXPECT_EQ(Call(c.deadline ? Dripped(answer) : answer, c.mode), 0xffff) << c.mode;
    EXPECT_TRUE(logs->Has(c.log)) << c.mode;
    EXPECT_NE(access((Root() + HServerRqst::kRecvFile).c_str(), F_OK), 0) << c.mode;
    EXPECT_TRUE(CommGlobals::GetPostProcQ()->FIsEmpty()) << c.mode;
    // An answer that was refused must not be acted on, so the download it names is neither queued
    // nor on disk.
    EXPECT_TRUE(CommGlobals::GetGetQ()->FIsEmpty()) << c.mode;
    EXPECT_NE(access((Root() + "/var/packages/a.gz").c_str(), F_OK), 0) << c.mode;
  }
}

TEST_F(HServerTest, ACaptureRequestAnswerPastItsBoundsIsDroppedAndTheCallGoesOn) {
  struct Case {
    const char* mode;
    const char* deadline;
    const char* log;
  } cases[] = {{"flood", nullptr, "XferRqst of CapRqst refused: answer longer than 139168 bytes"},
               {"huge", nullptr, "XferRqst of CapRqst refused: Content-Length 2000000000 over 131072 bytes"},
               // The service's own answer and the download share the cap.
               {"drip", "5", "XferRqst of CapRqst refused: not done in 5 s"}};
  // This is the text that the capture request posts; the CAPRQST_URL line of the answer says where
  // to.
  kelutest::WriteFile(Root() + CapRqstRqst::kPostFile, "TmsId=SH1 Name=Mine Args=_1_2_3_4_5_6_7_0\n");
  std::string capAnswer = "URL=" + Base() + "/pkg/cap.gz\n";
  kelutest::WriteFile(Root() + "/service/caprqst", Dripped(capAnswer));
  for (const Case& c : cases) {
    logs->Clear();
    Deadline deadline(c.deadline);
    std::string answer = Required(Base() + "/pkg/a.gz", "NONE") + "CAPRQST_URL=" + Base() + "/caprqst.cgi\n";
    // The status is 0 because errors of the capture request are tolerated, unlike those of the
    // service's own answer in the test above.
    EXPECT_EQ(Call(answer, "body", "/caprqst.cgi " + std::string(c.mode) + " " + Root() + "/service/caprqst\n"), 0)
        << c.mode;
    EXPECT_TRUE(logs->Has(c.log)) << c.mode;
    EXPECT_TRUE(logs->Has("Xfer CapRqst says errors are Ok!")) << c.mode;
    EXPECT_NE(access((Root() + CapRqstRqst::kResponseFile).c_str(), F_OK), 0) << c.mode;
    // The refused answer named this package, so finding it would mean that a partial answer had
    // been read.
    EXPECT_NE(access((Root() + "/var/packages/cap.gz").c_str(), F_OK), 0) << c.mode;
    EXPECT_EQ(ReadFile(Root() + "/var/packages/a.gz"), "package-bytes") << c.mode;
    // Removed so that the next round has to fetch it again; otherwise the check would pass on the
    // old file.
    unlink((Root() + "/var/packages/a.gz").c_str());
    // The globals last for all the rounds, so what this one queued for post-processing has to be
    // taken out by hand.
    while (CommGlobals::GetPostProcQ()->Remove()) {
    }
  }
}

// A download already on disk with the service's checksum is not fetched
// again: it is recorded as cached and goes straight to the loading, and
// after the loading its event is sent like a fresh download's.
TEST_F(HServerTest, ADownloadAlreadyHereIsCachedAndStillSendsItsEvent) {
  kelutest::WriteFile(Root() + "/tvbin/sha", "#!/bin/sh\nprintf sum9\n");
  chmod((Root() + "/tvbin/sha").c_str(), 0700);
  // The contents differ from what the peer would send, so an unchanged file proves that nothing
  // was fetched.
  kelutest::WriteFile(Root() + "/var/packages/c.gz", "old-bytes");
  CommGlobals::SetReporter(ref<CallStatusReporter>(new (pool) CallStatusReporter(nullptr)));
  // The first download has a checksum to compare and the second has none, so the second is fetched
  // in the usual way.
  std::string list = Base() + "/pkg/c.gz?chksum=sum9&snowbl=sb1&event=7|" + Base() + "/pkg/d.gz";
  ASSERT_EQ(Call(Required(list, "NONE")), 0);
  EXPECT_EQ(ReadFile(Root() + "/var/packages/c.gz"), "old-bytes");
  EXPECT_EQ(peer->Requests().size(), 2u);  // the post and d.gz only
  std::string svclog = ReadFile(Root() + "/var/log/svclog");
  EXPECT_NE(svclog.find("FILE=/pkg/c.gz STATUS=Cached"), std::string::npos);
  EXPECT_EQ(svclog.find("FILE=/pkg/d.gz STATUS=Cached"), std::string::npos);
  EXPECT_TRUE(logs->Has("HServerRqst: enqueue to PostProcQ, URL:c.gz snowbl:sb1"));
  // The answer's evaluation shows the clock setting, then the download.
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending message \"ST|35\""));
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending message \"DL|38\""));

  // post-proc: the cached file (queued while evaluating), the request, d.gz.
  ref<XferRqstQ> post = CommGlobals::GetPostProcQ();
  std::vector<ref<XferRqst>> queued;
  for (ref<XferRqst> r = post->Remove(); r; r = post->Remove()) queued.push_back(r);
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_STREQ(queued[0]->GetDataname(), "/var/packages/c.gz");
  EXPECT_EQ(queued[1].get(), static_cast<XferRqst*>(request.get()));
  // Entries 0 and 2 are the downloads; entry 1 is the request itself, whose steps are not under
  // test here.
  for (size_t i : {0u, 2u}) {
    int32_t done = 1;
    EXPECT_EQ(queued[i]->PostAfterDbLoad(&done), 0);
    EXPECT_EQ(done, 0);
  }
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending data changed event 7"));
  // The second download names no event. Its code is then -1, which must not be sent as if it were
  // one.
  EXPECT_FALSE(logs->Has("CallStatusReporter: sending data changed event -1"));
}

// Downloads show their sub-phase while they transfer, once for a run of them.
TEST_F(HServerTest, DownloadsShowTheirSubphase) {
  CommGlobals::SetReporter(ref<CallStatusReporter>(new (pool) CallStatusReporter(nullptr)));
  kelutest::WriteFile(Root() + "/service/x", "xx");
  peer->SetScenario("* ok " + Root() + "/service/x\n");
  for (const char* name : {"/p/one", "/p/two"}) {
    ref<HttpGetRqst> get;
    HttpGetRqst::Create(&get, pool, (Base() + name).c_str(), "SN5", "C1", CommGlobals::GetLogger());
    // Create returns nothing but hands the request out through its first argument, so that is what
    // shows whether it worked.
    ASSERT_TRUE(get);
    CommGlobals::GetGetQ()->Add(get);
  }
  ref<NetAgent> agent = new (pool) NetAgent();
  EXPECT_EQ(agent->Process(), 0);
  EXPECT_EQ(peer->Requests().size(), 2u);
  int shown = 0;
  for (const std::string& t : logs->Texts()) shown += t.find("sending message \"DL|38\"") != std::string::npos;
  // The second download reports the same sub-phase again, which is skipped and logged instead of
  // being sent.
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(logs->Has("UpdateSubphase repeated phase info...skip update"));
}

TEST_F(HServerTest, DataGroupsAndDataSetsTheServiceKeeps) {
  ASSERT_EQ(Call(Required("NONE", "NONE")), 0);
  // Without a DATA_GROUP_LIST in the answer there is nothing to choose by, so any name is kept.
  EXPECT_TRUE(request->FKeepDataSet("anything"));
  int32_t done = 0;
  ASSERT_EQ(AddDataGroupLists(pool, ref<ZelString>(new (pool) ZelString("old")).get()), 0);
  // For the same reason the stored list is left alone: the entry "old" is still there afterwards.
  EXPECT_EQ(request->PostAfterRunme(&done), 0);
  EXPECT_EQ(GetNumDataGroupListsNoRetry(pool), 1);
  // Two commas make three entries, and the empty one in the middle counts. The new list replaces
  // the stored one, so the count is 3 and not 4.
  ASSERT_EQ(Call(Required("NONE", "NONE") + "DATA_GROUP_LIST=g1,,g2\n"), 0);
  EXPECT_TRUE(request->FKeepDataSet("g2"));
  // Names are compared whole: "g" is the start of both "g1" and "g2" but matches neither.
  EXPECT_FALSE(request->FKeepDataSet("g"));
  EXPECT_EQ(request->PostAfterRunme(&done), 0);
  ASSERT_EQ(GetNumDataGroupListsNoRetry(pool), 3);
  ref<ZelString> group;
  // Entries count from 0, so index 1 is the empty one between the commas.
  GetDataGroupListAt(&group, pool, 1);
  EXPECT_STREQ(group->Utf8(), "");
}

// Data sets as the service leaves them: name, version, and whether the
// service controls their life (expiration policy 1).
uint32_t MakeDataSet(const char* name, int32_t version, int32_t policy) {
  ZelStatus err = 0;
  // Data sets come only from the service: the box's schema lets no writer
  // but the loader make them.
  DbSetIgnoreSchema(true);
  uint32_t id = schematest::SchemaDb::Make(DbDataSet::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbDataSetBaseData::kAttrName, name);
    // A negative version leaves the attribute unset; the ident then lists the data set with
    // version 0.
    if (version >= 0) o->SetInt(DbDataSetBaseData::kAttrServerVersion, version);
    o->SetInt(DbDataSetBaseData::kAttrExpirationPolicy, policy);
    o->SetInt(DbDataSetBaseData::kAttrDate, 20000);
  }, &err);
  DbSetIgnoreSchema(false);
  EXPECT_EQ(err, 0) << name;
  return id;
}

TEST_F(HServerTest, IdentListsTheDataSetsAndCleanupKeepsAssignedOnes) {
  for (auto [name, version, policy] : {std::tuple{"LogoVersion", 7, 0}, {"SC_", 2, 1}, {"SC_one", 3, 1},
                                       {"sc_low", 4, 1}, {"CR_x", 5, 0}, {"misc", -1, 1}})
    ASSERT_NE(MakeDataSet(name, version, policy), 0u) << name;
  auto text = [](const ref<ZelString>& s) { return std::string(s ? s->Utf8() : "<null>"); };
  // The index sorts the sets by prefix, and case matters: "SC_" goes to the showcases, while
  // "sc_low" lands among the others. Each entry is name, dash, version and a closing bar. A group
  // without sets stays null.
  DataSetIndex sets(pool);
  EXPECT_EQ(text(sets.logoVersion), "7");
  EXPECT_EQ(text(sets.premiumShowcases), "SC_-2|SC_one-3|");
  EXPECT_EQ(text(sets.captureRequests), "CR_x-5|");
  EXPECT_EQ(text(sets.otherDatasets), "misc-0|sc_low-4|");
  EXPECT_FALSE(sets.menuItems);
  // No group list in the answer: every data set stays.
  ASSERT_EQ(Call(Required("NONE", "NONE")), 0);
  int32_t done = 0;
  EXPECT_EQ(request->PostAfterSuccess(&done), 0);
  DataSetIndex kept(pool);
  EXPECT_EQ(text(kept.premiumShowcases), "SC_-2|SC_one-3|");
  // A list: the server's sets outside it go, its own and the box's stay.
  ASSERT_EQ(Call(Required("NONE", "NONE") + "DATA_GROUP_LIST=SC_one,misc\n"), 0);
  EXPECT_EQ(request->PostAfterSuccess(&done), 0);
  EXPECT_TRUE(logs->Has("Deleting /DataSet/SC_"));
  EXPECT_TRUE(logs->Has("Keeping /DataSet/SC_one"));
  EXPECT_FALSE(logs->Has("Deleting /DataSet/CR_x"));
  EXPECT_FALSE(logs->Has("Deleting /DataSet/SC_one"));
  // The index reads the database when it is constructed, so a new one is needed to see the
  // deletions.
  DataSetIndex after(pool);
  EXPECT_EQ(text(after.premiumShowcases), "SC_one-3|");
  ref<ZelString> groups;
  ASSERT_EQ(AddDataGroupLists(pool, ref<ZelString>(new (pool) ZelString("A")).get()), 0);
  ASSERT_EQ(AddDataGroupLists(pool, ref<ZelString>(new (pool) ZelString("B")).get()), 0);
  // Each stored entry is written with a bar before it, which gives "|A|B". The list in the answer
  // above is not part of it, as PostAfterRunme, which stores it, was not called.
  BuildDataGroupList(&groups, pool);
  EXPECT_STREQ(groups->Utf8(), "|A|B");
}

// An object the service's loader would write, with its server fields.
uint32_t MakeServed(uint16_t type, DbAttrId nameAttr, const char* name, int32_t version,
                    const std::function<void(DbObject*)>& more = nullptr) {
  ZelStatus err = 0;
  DbSetIgnoreSchema(true);
  uint32_t id = schematest::SchemaDb::Make(type, [&](DbObject* o) {
    o->SetStringUtf8(nameAttr, name);
    o->SetStringUtf8(0x8, name);
    o->SetInt(0x9, version);
    // Runs after the common fields are set, so a caller can add to them or change them.
    if (more) more(o);
  }, &err);
  DbSetIgnoreSchema(false);
  EXPECT_EQ(err, 0) << name;
  return id;
}

TEST_F(HServerTest, SoftwareDescriptionOfTheInstalledSystems) {
  // With no software system installed the name falls back to "mainline".
  ref<SoftwareDesc> none = new (pool) SoftwareDesc(0);
  EXPECT_STREQ(none->GetSwVerName(1), "mainline");
  auto module = [](DbObject* o) {
    o->SetStringUtf8(DbSwModuleBaseData::kAttrModuleVersion, "1");
    o->SetStringUtf8(DbSwModuleBaseData::kAttrModuleRelease, "1");
    // The module's own id serves as its file, so no separate file has to be stored.
    o->AddFile(DbSwModuleBaseData::kAttrModuleFile, o->GetFsId());
  };
  uint32_t m1 = MakeServed(DbSwModule::kTypeCode, DbSwModuleBaseData::kAttrName, "m1", 5, module);
  uint32_t m2 = MakeServed(DbSwModule::kTypeCode, DbSwModuleBaseData::kAttrName, "m2", 5, module);
  uint32_t rg1 = MakeServed(DbResourceGroup::kTypeCode, DbResourceGroupBaseData::kAttrName, "rg1", 2,
                            [](DbObject* o) { o->SetInt(DbResourceGroupBaseData::kAttrId, 0x31); });
  ASSERT_TRUE(m1 && m2 && rg1);
  ASSERT_NE(MakeServed(DbSwSystem::kTypeCode, DbSwSystemBaseData::kAttrName, "sw1", 3, [&](DbObject* o) {
              // The system refers to its modules as objects, so each has to be created first and
              // then opened by its id.
              for (uint32_t m : {m1, m2}) {
                ref<DbObject> t;
                ASSERT_EQ(DbActive::OpenObject(pool, m, -1, &t), 0);
                o->AddObject(DbSwSystemBaseData::kAttrModule, t.get());
              }
              ref<DbObject> g;
              ASSERT_EQ(DbActive::OpenObject(pool, rg1, -1, &g), 0);
              o->AddObject(DbSwSystemBaseData::kAttrResourceGroup, g.get());
            }),
            0u);
  // Loop sets with an expiration and audio backgrounds are replaceable.
  ASSERT_NE(MakeServed(DbLoopSet::kTypeCode, DbLoopSetBaseData::kAttrName, "ls1", 4), 0u);
  ASSERT_NE(MakeServed(DbLoopSet::kTypeCode, DbLoopSetBaseData::kAttrName, "ls2", 6,
                       [](DbObject* o) { o->SetInt(DbLoopSetBaseData::kAttrExpiration, 15000); }),
            0u);
  ASSERT_NE(MakeServed(DbAudioBackground::kTypeCode, DbAudioBackgroundBaseData::kAttrName, "ab1", 1), 0u);
  ref<SoftwareDesc> desc = new (pool) SoftwareDesc(1);
  // The system comes first, followed by its modules and resource group, then the loop set without
  // an expiration, each as name, dash and version.
  EXPECT_STREQ(desc->GetDescription(), "sw1-3|m1-5|m2-5|rg1-2|ls1-4|");
  EXPECT_STREQ(desc->GetBackgrounds(), "ls2-6|ab1-1|");
  // "sw1" is installed but not active, so its name is not the one reported.
  EXPECT_STREQ(desc->GetSwVerName(1), "mainline");
  // The active system is the one "ACTIVE" names; "local" reads as mainline.
  ASSERT_NE(MakeServed(DbSwSystem::kTypeCode, DbSwSystemBaseData::kAttrName, "local", 9,
                       [](DbObject* o) { o->AddStringUtf8(kDbAttrPath, "/SwSystem/ACTIVE"); }),
            0u);
  ref<SoftwareDesc> active = new (pool) SoftwareDesc(0);
  EXPECT_STREQ(active->GetSwVerName(1), "mainline");
  // With the argument 0 the stored name is returned as it is, without the replacement made above.
  EXPECT_STREQ(active->GetSwVerName(0), "local");
}

TEST_F(HServerTest, LocationOfTheBox) {
  {
    LocationId none(pool);
    EXPECT_STREQ(none.locationId->Utf8(), "");
    EXPECT_TRUE(logs->Has("LocationId: init failure"));
  }
  // The location starts with the postal code, and the number after the dash is the version of its
  // object: "94043-5".
  SetPostalCode(pool, ref<ZelString>(new (pool) ZelString("94043")).get());
  auto postal = [](const char* code, int32_t version) {
    return MakeServed(DbPostalCode::kTypeCode, DbPostalCodeBaseData::kAttrPostalCode, code, version);
  };
  ASSERT_NE(postal("94043", 5), 0u);
  {
    LocationId plain(pool);
    EXPECT_STREQ(plain.locationId->Utf8(), "94043-5");
  }
  // On a satellite source: the first satellite location that exists, or
  // "DBS~" and the code's first two characters; the others are erased.
  ASSERT_EQ(CreateSignalSource(pool, 3, 1, -1, -1), 0);
  {
    LocationId none(pool);
    // No satellite location exists yet, so the name is made from "DBS~" and "94", with version 0
    // for lack of an object.
    EXPECT_STREQ(none.locationId->Utf8(), "94043-5|DBS~94-0");
  }
  ASSERT_NE(postal("DBS", 2), 0u);
  ASSERT_NE(postal("DBS~CANADA", 4), 0u);
  {
    LocationId dbs(pool);
    // Both satellite objects exist now, and "DBS" is taken ahead of "DBS~CANADA".
    EXPECT_STREQ(dbs.locationId->Utf8(), "94043-5|DBS-2");
  }
  {
    // The first construction erased the locations it did not choose. A second one has to give the
    // same result, which shows that the chosen object was spared.
    LocationId again(pool);
    EXPECT_STREQ(again.locationId->Utf8(), "94043-5|DBS-2");
  }
  LocationId::EraseAllDbsPostalCodes(pool);
  LocationId after(pool);
  // With all satellite locations erased the made-up name returns, while the box's own postal code
  // keeps its object and version.
  EXPECT_STREQ(after.locationId->Utf8(), "94043-5|DBS~94-0");
}

TEST(HServerIds, TimeServerAndIdLists) {
  // The value must start with "ntpdate -b"; a space or tab may follow. Server names are read up to
  // the first character that cannot belong to one, so the semicolon ends the first row and the
  // first byte above ASCII leaves "t" in the last. Runs of spaces become one.
  struct Case {
    const char* value;
    const char* run;
  } cases[] = {{"ntpdate -b  t1 t2; rm x", "t1 t2"}, {"ntpdate -b\tntp.a-b.org", "ntp.a-b.org"},
               {"ntpdate -b $(x)", ""}, {"ntpdate t1", ""}, {"ntpdate -b t\xC3\xA9", "t"}};
  for (const Case& c : cases) {
    std::string run;
    ZelStatus status = HServerRqst::ExtractTimeServer(c.value, &run);
    EXPECT_EQ(run, c.run) << c.value;
    // An empty result always goes with the failure status, so the table needs no column for it.
    EXPECT_EQ(status, *c.run ? 0 : 0xffff) << c.value;
  }
}

}  // namespace

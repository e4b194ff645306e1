// The dish auto-configuration ac against the simulated card, a video
// manager whose inputs its setup session holds and the stored "/SatConfig":
// what it asks the card per tuner, how it judges the card's results, what
// it stores from the menu, where it goes, and how it bears bad answers.
#include "ui/satellite/setupautoconfig.h"

#include <functional>
#include <string>
#include <vector>

#include "db/core/dbstatus.h"
#include "ui/framework/listcontrol.h"
#include "ui/satellite/setupsaterrorcontext.h"
#include "ui/satellite/tests/dishfixture.h"
#include "ui/satellite/tests/shortcardwait.h"

namespace {

using dishtest::Bytes;
using dishtest::Port;

// The command fills the low twelve bits of the message's second 16-bit word, and this bit lies
// above them. Sent high byte first, it appears as 0x10 in byte 2, which is where the tests look
// for the input of a start command. Results for the first tuner pass 0 instead.
constexpr uint16_t kInput1 = 0x1000;

// A test stores a dish set-up, opens the ac, lets it finish and feeds it results, then reads the
// screen's texts, the stored ports and the place SELECT leads to. Results and progress have to be
// ready before Finish, because its heartbeat polls the card and ends the run.
class AutoConfigTest : public dishtest::DishBox {
 protected:
  // The ac as the menu item opens it, its tuners granted.
  SetupAutoConfig* Open(int32_t item) {
    // Item 150 opens the ac from the menu and 181 in guided set-up, and the two start from
    // different places in the navigation. Pump has to run before Current, since the tuner grant is
    // handled there; a refusal is too, and then null comes back.
    navigation->ResetTo(item == 150 ? 149 : 173);
    navigation->GotoMenuItem(item, nullptr);
    Pump();
    return Current();
  }
  // The id is checked before the cast because static_cast checks nothing at run time. Null means
  // that another context is showing, so comparing the result with ac proves that a key did not
  // leave the screen.
  SetupAutoConfig* Current() {
    if (contexts->GetCurrentContextId() != SetupAutoConfig::kContextId) return nullptr;
    return static_cast<SetupAutoConfig*>(contexts->GetCurrentContext());
  }
  // Hands the context manager the card manager's announcements until
  // done() holds (the message with the cookie has been judged).
  bool Deliver(uint32_t cookie, const std::function<bool()>& done) {
    (void)cookie;
    // The predicate alone ends the wait; the cookie takes no part in it. A caller must therefore
    // test something that this very message changes. False means that the time ran out, which is
    // why callers assert the result.
    return kelutest::Eventually([&] {
      Pump();
      return done();
    });
  }
  // The answer to the screen's results query of that tuner, judged.
  bool Answered(SetupAutoConfig* ac, size_t tuner = 0) {
    // Waiting for more than tuner queries makes the index below valid. The queries are taken in
    // the order sent, so query 0 belongs to tuner 0. Records left from an earlier run would be
    // counted as well, so they have to be cleared first.
    if (!kelutest::Eventually([&] { return Sent(kCamQueryAutoConfigureResults).size() > tuner; })) return false;
    return Deliver(Sent(kCamQueryAutoConfigureResults)[tuner].Cookie(),
                   [&] { return ac->GetResult(static_cast<int32_t>(tuner)) != SetupAutoConfig::kNoResult; });
  }
  // A card message with a cookie of its own (byte 11), sent unasked.
  bool Pushed(Bytes message, uint8_t cookie, const std::function<bool()>& done) {
    // The message is a copy, so the caller's bytes stay as they were. Byte 11 is the lowest byte
    // of the cookie in bytes 8 to 11.
    message[11] = cookie;
    peer->Send(message);
    return Deliver(cookie, done);
  }
  // The overall outcome sits one past the tuners' own results: index 1 with one tuner, index 2
  // with two. It stays at kNoResult until the last tuner has answered.
  static bool Judged(SetupAutoConfig* ac) {
    return ac->GetResult(ac->GetTunerCount()) != SetupAutoConfig::kNoResult;
  }
  // Heartbeats with the card answering every progress poll as finished.
  void Finish(SetupAutoConfig* ac, uint8_t status = 2) {
    // The answer is set first because the heartbeat asks for progress and judges the reply before
    // it returns. Status 2 ends the run, while 0 leaves it going.
    peer->Answer(kCamQueryAutoConfigureProgress, Progress(10, 10, status));
    ac->OnHeartbeat();
  }
  // A missing list or a row past the end gives a text that matches no expected line, so the check
  // fails with a message instead of reading a row that is not there. The index must not be
  // negative.
  static std::string Row(ListControl* list, int32_t i) {
    return list && i < list->GetItemCount() ? Utf8(list->GetString(i)) : "<none>";
  }
  // The size is compared first, since the subtraction is unsigned and would wrap for a string
  // shorter than the ending.
  static bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }
  // A machine that stands for the guide's boot: the ac stops it and
  // lets it continue.
  void GuideMachine() {
    // Has to be called before Open, because the ac stops the machine as it opens. It continues
    // when the viewer leaves the ac, and the first test looks for both log lines.
    ref<VxApgStateMachine> machine = new (pool) VxApgStateMachine();
    PVRGlobals::SetApgStateMachine(machine.get());
  }
};

// Runs the whole guided path once: start command, progress, results, SELECT. The card reports
// exactly the stored ports, so the check succeeds, and the stored record has to be the same
// afterwards.
TEST_F(AutoConfigTest, GuidedSetupOnASingleDishChecksAndStoresNothing) {
  Tuners(1);
  Card();
  GuideMachine();
  Store(1, 2, {{0, 3, 1, 2, 2}});
  const Stored before = Read();
  peer->Answer(kCamQueryAutoConfigureResults, Results(1, {Entry(0, 3, 1, 2, 2)}));
  SetupAutoConfig* ac = Open(181);
  ASSERT_NE(ac, nullptr);
  std::vector<std::string> records = Logged();
  EXPECT_TRUE(Has(records, "APG boot STOPPED..."));
  EXPECT_TRUE(Has(records, "AutoConfigure-------Starting Satellite AutoConfigure-----"));
  EXPECT_TRUE(Has(records, "AutoConfigure-->Setting PortLimit to 2"));
  // One start command goes out per tuner. It is waited for because the simulated card records it
  // on its own time.
  ASSERT_TRUE(kelutest::Eventually([&] { return Sent(kCamAutoConfigure).size() == 1; }));
  const Bytes start = Sent(kCamAutoConfigure)[0].message;
  EXPECT_EQ(start[12], 0);
  EXPECT_EQ(start[13], 2) << "a single dish probes two ports";
  EXPECT_EQ(start[2] & 0x10, 0) << "input 0";
  EXPECT_FALSE(ac->FShowSwitch());
  EXPECT_EQ(Row(ac->GetTunerLines(0), 0), "Looking for satellite ");
  // The keys wait for the run.
  ac->OnKey(kKeySelect);
  // The same SELECT that leaves the ac at the end of this test has no effect while the run is
  // going.
  ac->OnKey(kKeyLeft);
  EXPECT_EQ(Current(), ac);

  // Five of ten steps with status 0 shows 50% and keeps the run going.
  peer->Answer(kCamQueryAutoConfigureProgress, Progress(5, 10, 0));
  ac->OnHeartbeat();
  EXPECT_EQ(Utf8(ac->GetInfoText()), "Dish: Single dish. Checking the dish wiring: 50% done");
  EXPECT_EQ(ac->GetRunState(), SetupAutoConfig::eRunning);
  Finish(ac);
  EXPECT_EQ(ac->GetRunState(), SetupAutoConfig::eFinished);
  ASSERT_TRUE(Answered(ac));
  ASSERT_TRUE(Judged(ac));
  // A result of 1 is good and 0 is failed. Index 0 is the tuner and index 1 the outcome of the
  // run.
  EXPECT_EQ(ac->GetResult(0), 1);
  EXPECT_EQ(ac->GetResult(1), 1);
  EXPECT_EQ(Utf8(ac->GetOutcomeText()), Res(0x22004D));
  EXPECT_EQ(Utf8(ac->GetInfoText()), "Dish: Single dish. The dish check is done.");
  const std::string line = Row(ac->GetTunerResults(0), 0);
  // Searching backwards from position 0 can match just at the start, so this asks whether the line
  // begins with 101, the position shown for network 0.
  EXPECT_EQ(line.rfind("101", 0), 0u) << line;
  EXPECT_TRUE(EndsWith(line, Res(0x22005C))) << line;
  EXPECT_EQ(Read().ports, before.ports) << "guided set-up only checks";
  EXPECT_EQ(Read().connection, before.connection);

  // After a good guided run SELECT leads to item 183. A failed one goes to the error page at 182,
  // and the menu has its own pair, 207 and 206.
  ac->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), 183);
  records = Logged();
  EXPECT_TRUE(Has(records, "AutoConfigure-->Results: " + line));
  EXPECT_TRUE(Has(records, "AutoConfigure-->Releasing Tuner..."));
  EXPECT_TRUE(Has(records, "AutoConfigure-->Finished Satellite AutoConfigure"));
  EXPECT_TRUE(Has(records, "APG boot continue..."));
}

TEST_F(AutoConfigTest, FromTheMenuTheProbeHasNoLimitAndItsResultsAreStored) {
  Tuners(1);
  Card();
  // One network and connection 2 are stored, while the card will report three networks and
  // connection 1. A store that did not happen would thus show in both values.
  Store(2, 2, {{0, 3, 1, 2, 2}});
  peer->Answer(kCamQueryAutoConfigureResults,
               Results(1, {Entry(0, 3, 1, 2, 2), Entry(3, 3, 3, 2, 4), Entry(1, 3, 5, 2, 6)}));
  SetupAutoConfig* ac = Open(150);
  ASSERT_NE(ac, nullptr);
  ASSERT_TRUE(kelutest::Eventually([&] { return Sent(kCamAutoConfigure).size() == 1; }));
  EXPECT_EQ(Sent(kCamAutoConfigure)[0].message[13], 0) << "no port limit from the menu";
  EXPECT_TRUE(ac->FShowSwitch());
  EXPECT_EQ(Utf8(ac->GetSwitchText()), "Multiswitch: ");
  EXPECT_EQ(Row(ac->GetTunerLines(0), 0), "Looking for satellites ");
  Finish(ac);
  ASSERT_TRUE(Answered(ac));
  ASSERT_TRUE(Judged(ac));
  EXPECT_EQ(Utf8(ac->GetOutcomeText()), Res(0x22004E)) << "satellites were added";
  EXPECT_EQ(Utf8(ac->GetSwitchText()), "Multiswitch: " + Res(0x220051));
  const Stored s = Read();
  EXPECT_EQ(s.connection, 1) << "byte 14";
  EXPECT_EQ(s.dish, 2);
  // The stored order is the card's, 0, 3, 1, and not sorted by network. The dish type stays at 2,
  // as it is not part of what the card reports.
  EXPECT_EQ(s.ports, (std::vector<std::vector<int32_t>>{{0, 0, 3, 1, 2, 2}, {3, 0, 3, 3, 2, 4}, {1, 0, 3, 5, 2, 6}}));
  ASSERT_EQ(ac->GetTunerResults(0)->GetItemCount(), 3);
  EXPECT_TRUE(EndsWith(Row(ac->GetTunerResults(0), 0), Res(0x22005D)));
  EXPECT_EQ(Row(ac->GetTunerResults(0), 2).rfind("Network 1", 0), 0u) << "network 1 by its number";
  EXPECT_TRUE(Has(Logged(), "AutoConfigure-->Saving AutoConfigure results to the database"));
  // LEFT is refused from the menu; SELECT goes to the guide's acquisition.
  ac->OnKey(kKeyLeft);
  EXPECT_EQ(Current(), ac);
  ac->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), 207);
}

// An entry is a network, two numbers for side A and two for side B. Stored {0, 3, 1, 2, 2} against
// (0, 3, 1, 2, 9) agrees on A (3, 1) but not on B (2, 2 against 2, 9), hence "A only". The run is
// good only when both sides agree; stored zeros agree with whatever the card found.
TEST_F(AutoConfigTest, TheStoredPortsDecideEachSatellitesMark) {
  // A mark of 0 stands for a run that shows no result lines at all, which is the case when no
  // ports are stored to compare with.
  struct Case {
    const char* name;
    std::vector<Port> stored;
    Bytes entry;
    RmId mark;
    int32_t good;
  } cases[] = {
      {"both sides", {{0, 3, 1, 2, 2}}, Entry(0, 3, 1, 2, 2), 0x22005C, 1},
      {"port 0 matches any port", {{0, 0, 0, 0, 0}}, Entry(0, 3, 7, 2, 8), 0x22005C, 1},
      {"A only", {{0, 3, 1, 2, 2}}, Entry(0, 3, 1, 2, 9), 0x22005A, 0},
      {"B only", {{0, 3, 1, 2, 2}}, Entry(0, 2, 1, 2, 2), 0x220059, 0},
      {"neither", {{0, 3, 1, 2, 2}}, Entry(0, 2, 5, 3, 6), 0x22005B, 0},
      {"not carried", {{0, 3, 1, 2, 2}}, Entry(3, 3, 1, 2, 2), 0x22005B, 0},
      {"nothing stored to compare", {}, Entry(0, 3, 1, 2, 2), 0, 0},
  };
  Tuners(1);
  Card();
  for (const Case& c : cases) {
    Store(1, 2, c.stored);
    peer->Answer(kCamQueryAutoConfigureResults, Results(0, {c.entry}));
    SetupAutoConfig* ac = Open(181);
    ASSERT_NE(ac, nullptr) << c.name;
    Finish(ac);
    ASSERT_TRUE(Answered(ac)) << c.name;
    ASSERT_TRUE(Judged(ac)) << c.name;
    EXPECT_EQ(ac->GetResult(1), c.good) << c.name;
    EXPECT_EQ(Utf8(ac->GetOutcomeText()), Res(c.good ? 0x22004D : 0x220054)) << c.name;
    ListControl* results = ac->GetTunerResults(0);
    if (c.mark) {
      EXPECT_TRUE(EndsWith(Row(results, 0), Res(c.mark))) << c.name << ": " << Row(results, 0);
    } else {
      EXPECT_EQ(results->GetItemCount(), 0) << c.name;
    }
    // Leaving the ac makes the next Open start a new run. The recorded commands are cleared so
    // that Answered waits for the new query and does not take the last case's.
    contexts->GotoContext(40, 0, nullptr);
    peer->ClearRecorded();
  }
}

// The first tuner finds networks 0 and 3, the second just 0. The run fails, and the stored ports
// hold the one network both have seen.
TEST_F(AutoConfigTest, TwoTunersFromTheMenuThatDisagreeKeepTheSmallerMap) {
  Tuners(2);
  Card();
  Store(1, 2, {{0, 3, 1, 2, 2}});
  SetupAutoConfig* ac = Open(150);
  ASSERT_NE(ac, nullptr);
  ASSERT_EQ(ac->GetTunerCount(), 2);
  ASSERT_TRUE(kelutest::Eventually([&] { return Sent(kCamAutoConfigure).size() == 2; }));
  // Byte 2 shares its upper bits with the command, so the input bit is masked out before it is
  // compared.
  EXPECT_EQ(Sent(kCamAutoConfigure)[1].message[2] & 0x10, 0x10) << "the second goes to input 1";
  EXPECT_EQ(Row(ac->GetTunerLines(1), 0), "Looking for satellites on tuner 2");
  // The sums of both tuners' steps wrap at 16 bits.
  peer->Answer(kCamQueryAutoConfigureProgress, Progress(40000, 60000, 0));
  ac->OnHeartbeat();
  // Two tuners at 40000 of 60000 add up to 80000 and 120000, which wrap to 14464 and 54464;
  // 1446400 / 54464 is 26 after truncation. Without the wrap the line would read 66%.
  EXPECT_EQ(Utf8(ac->GetInfoText()), "Checking the dish wiring: 26% done");
  // A total of 0 leaves the line as it was.
  peer->Answer(kCamQueryAutoConfigureProgress, Progress(1, 0, 0));
  // The zero total cannot be divided by, so the poll is passed over and the earlier text stays.
  ac->OnHeartbeat();
  EXPECT_EQ(Utf8(ac->GetInfoText()), "Checking the dish wiring: 26% done");
  Finish(ac);
  // Each tuner's answer, by its input bit.
  ASSERT_TRUE(Pushed(Results(1, {Entry(0, 3, 1, 2, 2), Entry(3, 3, 3, 2, 4)}, -1, 0), 0x76,
                     [&] { return ac->GetResult(0) != SetupAutoConfig::kNoResult; }));
  // Results arrive separately, and the first one must not decide the run: index 2 is still open
  // although index 0 is set.
  EXPECT_EQ(ac->GetResult(2), SetupAutoConfig::kNoResult) << "the other tuner is still out";
  ASSERT_TRUE(Pushed(Results(1, {Entry(0, 3, 1, 2, 2)}, -1, kInput1), 0x77, [&] { return Judged(ac); }));
  EXPECT_EQ(ac->GetResult(2), 0);
  EXPECT_EQ(Utf8(ac->GetOutcomeText()), Res(0x220054));
  EXPECT_EQ(Utf8(ac->GetHintText()), Res(0x220055));
  // Network 3 is absent here although one tuner reported it with a full set of ports.
  EXPECT_EQ(Read().ports, (std::vector<std::vector<int32_t>>{{0, 0, 3, 1, 2, 2}}));
  EXPECT_TRUE(Has(Logged(), "AutoConfigure-->Failed AutoConfigure"));
  // The error page gets the summary: the second tuner lacks a satellite.
  ac->OnKey(kKeySelect);
  ASSERT_EQ(contexts->GetCurrentContextId(), SetupSatErrorContext::kContextId);
  EXPECT_EQ(navigation->GetCurrentItem(), 206);
  auto* page = static_cast<SetupSatErrorContext*>(contexts->GetCurrentContext());
  EXPECT_EQ(Utf8(page->GetFailureText()), Res(0x22007F));
}

TEST_F(AutoConfigTest, TheErrorPageHearsWhichTunerOrSatelliteFailed) {
  // The degree sign is given as its two UTF-8 bytes, so the comparison does not depend on the
  // encoding of the source.
  const std::string degree = "\xC2\xB0";
  // The two lists are what each tuner reports against stored networks 0 and 3. In the first case
  // the second tuner reports network 5, which is not stored, so it counts as having found nothing.
  // In the last one the first tuner sees network 3 on port 9 where 3 is stored, so the satellite
  // is there but on the wrong port.
  struct Case {
    const char* name;
    std::vector<Bytes> first, second;
    std::string summary;  // empty: the text of the id below
    RmId id;
  } cases[] = {
      {"the second tuner found nothing", {Entry(0, 3, 1, 2, 2), Entry(3, 3, 3, 2, 4)}, {Entry(5, 3, 1, 2, 2)}, "",
       0x220080},
      {"the first tuner found nothing", {}, {Entry(0, 3, 1, 2, 2), Entry(3, 3, 3, 2, 4)}, "", 0x220081},
      {"no tuner found the second satellite", {Entry(0, 3, 1, 2, 2)}, {Entry(0, 3, 1, 2, 2)},
       "These satellites were not found: 110" + degree + ".", 0},
      {"found on the wrong ports", {Entry(0, 3, 1, 2, 2), Entry(3, 3, 9, 2, 4)},
       {Entry(0, 3, 1, 2, 2), Entry(3, 3, 3, 2, 4)}, "", 0x22007F},
  };
  Tuners(2);
  Card();
  // Raised before each push, so the eight messages of the four cases carry 0x21 to 0x28 and no
  // cookie comes twice.
  uint8_t cookie = 0x20;
  for (const Case& c : cases) {
    // Stored anew for every case, so no case depends on what the run before it left behind.
    Store(2, 1, {{0, 3, 1, 2, 2}, {3, 3, 3, 2, 4}});
    SetupAutoConfig* ac = Open(181);
    ASSERT_NE(ac, nullptr) << c.name;
    EXPECT_TRUE(ac->FShowSwitch()) << c.name << ": a dual dish probes four ports";
    Finish(ac);
    ASSERT_TRUE(Pushed(Results(1, c.first, -1, 0), ++cookie, [&] { return ac->GetResult(0) != 999; })) << c.name;
    ASSERT_TRUE(Pushed(Results(1, c.second, -1, kInput1), ++cookie, [&] { return Judged(ac); })) << c.name;
    EXPECT_EQ(ac->GetResult(2), 0) << c.name;
    ac->OnKey(kKeySelect);
    ASSERT_EQ(contexts->GetCurrentContextId(), SetupSatErrorContext::kContextId) << c.name;
    EXPECT_EQ(navigation->GetCurrentItem(), 182) << c.name;
    auto* page = static_cast<SetupSatErrorContext*>(contexts->GetCurrentContext());
    // An empty summary means that the expected text is a resource; the case that names the missing
    // satellite spells its sentence out.
    EXPECT_EQ(Utf8(page->GetFailureText()), c.summary.empty() ? Res(c.id) : c.summary) << c.name;
  }
}

TEST_F(AutoConfigTest, ARefusedTunerGoesToTheErrorPageWithNothingFound) {
  Tuners(1, kTvPolicyEvil);
  Card();
  // These are the steps of Open, written out because the ac is already gone when Pump returns: the
  // refusal has put the error page in its place.
  navigation->ResetTo(173);
  navigation->GotoMenuItem(181, nullptr);
  Pump();
  ASSERT_EQ(contexts->GetCurrentContextId(), SetupSatErrorContext::kContextId);
  EXPECT_EQ(navigation->GetCurrentItem(), 182);
  auto* page = static_cast<SetupSatErrorContext*>(contexts->GetCurrentContext());
  ref<ZelString> expected;
  EXPECT_EQ(Utf8(page->GetFailureText()), "No satellite was found " + Res(0x22007C) + ".");
  // The tuner comes before the card: without a grant no start command is sent, yet the log still
  // records the end of the run.
  EXPECT_TRUE(Sent(kCamAutoConfigure).empty()) << "nothing asked of the card";
  EXPECT_TRUE(Has(Logged(), "AutoConfigure-->Finished Satellite AutoConfigure"));
}

// The menu's store refused by the database.
class FailingSave : public SetupAutoConfig {
 public:
  explicit FailingSave(const ContextRow* row) : SetupAutoConfig(row) {}
  // Has the signature of a context factory, so a test can put it into the ac's row and have Open
  // build this class instead.
  static ZelStatus Make(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
    *out = new (pool) FailingSave(row);
    return 0;
  }

 protected:
  // What ProcessAutoConfigureResults answers when its job fails: the job's
  // transaction took nothing along, the status says so.
  int32_t ReadResults(const AutoConfigureResultsReport* message, int32_t, uint8_t* kind, int32_t* count,
                      const uint8_t** entries, int32_t* added, ZelStatus* saveStatus) override {
    // The base still reads the message, with 0 in place of the caller's second argument, and its
    // return value is passed on unchanged. The answer thus counts as readable, and the error
    // status alone makes the run fail. The status pointer may be null, so it is tested first.
    const int32_t readable = SetupAutoConfig::ReadResults(message, 0, kind, count, entries, added, saveStatus);
    if (saveStatus) *saveStatus = errDbNotFound;
    return readable;
  }
};

TEST_F(AutoConfigTest, BadCardAnswersAreBornAndChangeNothingStored) {
  Tuners(1);
  // Four networks are stored, one more than the ac compares. The third has zeros for side A, which
  // agree with any port found there.
  Store(1, 2, {{0, 3, 1, 2, 2}, {3, 3, 3, 2, 4}, {2, 0, 0, 2, 4}, {9, 3, 1, 2, 2}});
  const Stored before = Read();
  // No card: nothing is sent and the heartbeat does nothing.
  SetupAutoConfig* ac = Open(181);
  ASSERT_NE(ac, nullptr);
  const std::string waiting = Utf8(ac->GetInfoText());
  // The card is attached further down, so this heartbeat has nobody to ask. It must neither end
  // the run nor change the text.
  ac->OnHeartbeat();
  EXPECT_EQ(ac->GetRunState(), SetupAutoConfig::eRunning);
  contexts->GotoContext(40, 0, nullptr);

  Card();
  ac = Open(181);
  ASSERT_NE(ac, nullptr);
  // An answer of the wrong kind, and a short one, are no finished run.
  peer->Answer(kCamQueryAutoConfigureProgress, dishtest::CardMessage(0x0108, 32, 0, {9, 9, 9, 9, 2}));
  // The fifth payload byte is 2, the value that ends a run in a real progress report. Judging by
  // content without checking the kind of message would finish here.
  ac->OnHeartbeat();
  EXPECT_EQ(ac->GetRunState(), SetupAutoConfig::eRunning);
  EXPECT_EQ(Utf8(ac->GetInfoText()), waiting);
  peer->Answer(kCamQueryAutoConfigureProgress, dishtest::CardMessage(kCamAutoConfigureProgressReport, 16, 0,
                                                                      {0, 5, 0, 10}));
  // The kind is right this time, but the payload stops after 5 of 10 and has no status byte, so it
  // must not be read as finished either.
  ac->OnHeartbeat();
  EXPECT_EQ(ac->GetRunState(), SetupAutoConfig::eRunning);
  Finish(ac);
  // Results for a tuner the box does not hold are ignored, not counted as
  // the outcome.
  ASSERT_TRUE(Pushed(Results(0, {Entry(0, 0, 9, 0, 9)}, -1, kInput1), 0x51, [&] { return cam->CachedCount() == 0; }));
  // An ignored message changes no result that could be waited for, so the wait above watches the
  // Cam's cache run empty instead.
  EXPECT_FALSE(Judged(ac));
  // Then the first tuner's, carrying all four stored networks: the first
  // three stored ones are compared.
  ASSERT_TRUE(Pushed(Results(0, {Entry(0, 3, 1, 2, 2), Entry(3, 3, 3, 2, 4), Entry(2, 3, 9, 2, 4), Entry(9, 3, 1, 2, 2)}),
                     0x52, [&] { return Judged(ac); }));
  EXPECT_EQ(ac->GetResult(0), 1);
  EXPECT_EQ(ac->GetResult(1), 1);
  // Network 9 is both stored and reported, yet it is left out: three satellites are compared and
  // three lines shown.
  EXPECT_EQ(ac->GetDetection(0)->satelliteCount, 3);
  EXPECT_EQ(ac->GetTunerResults(0)->GetItemCount(), 3);
  EXPECT_TRUE(Has(Logged(), "AutoConfigure-->Ignoring results for tuner 1"));
  contexts->GotoContext(40, 0, nullptr);

  // A count the message does not hold: that tuner failed, no result lines.
  ac = Open(150);
  // Opened from the menu this time, where good results would be stored, so the unchanged ports at
  // the end prove that the false count of 40 wrote nothing.
  ASSERT_NE(ac, nullptr);
  Finish(ac);
  ASSERT_TRUE(Pushed(Results(1, {Entry(0, 3, 1, 2, 2)}, 40), 0x53, [&] { return Judged(ac); }));
  // A tuner whose answer cannot be read gets 0, not kNoResult. It counts as having answered, so
  // the run can end.
  EXPECT_EQ(ac->GetResult(0), 0);
  EXPECT_EQ(ac->GetTunerResults(0)->GetItemCount(), 0);
  EXPECT_EQ(Utf8(ac->GetOutcomeText()), Res(0x220054));
  const Stored after = Read();
  EXPECT_EQ(after.ports, before.ports);
  EXPECT_EQ(after.connection, before.connection);
}

TEST_F(AutoConfigTest, FromTheMenuAStoreTheDatabaseRefusesIsAFailedRun) {
  Tuners(1);
  Card();
  Store(1, 2, {{0, 3, 1, 2, 2}, {3, 3, 3, 2, 4}});
  const Stored before = Read();
  // The factory has to be replaced before Open, which is when the context is built.
  contexts->GetStatus(SetupAutoConfig::kContextId)->rowM.factory = FailingSave::Make;
  SetupAutoConfig* ac = Open(150);
  ASSERT_NE(ac, nullptr);
  Finish(ac);
  // This answer lacks network 3 and has connection 1 where 2 is stored, so a store that went
  // through would show in both comparisons below.
  ASSERT_TRUE(Pushed(Results(1, {Entry(0, 3, 1, 2, 2)}), 0x54, [&] { return Judged(ac); }));
  EXPECT_EQ(ac->GetResult(1), 0);
  EXPECT_EQ(Utf8(ac->GetOutcomeText()), Res(0x220054));
  const Stored after = Read();
  EXPECT_EQ(after.ports, before.ports);
  EXPECT_EQ(after.connection, before.connection);
}

TEST_F(AutoConfigTest, ASilentCardLeavesTheHeartbeatWithoutEffect) {
  Tuners(1);
  Card();
  Store(1, 2, {{0, 3, 1, 2, 2}});
  SetupAutoConfig* ac = Open(181);
  ASSERT_NE(ac, nullptr);
  const std::string waiting = Utf8(ac->GetInfoText());
  // A named object lasts until the end of the test; a temporary would be gone before the heartbeat
  // that needs it.
  cardui::ShortCardWait quick;
  peer->SetSilent(true);
  // A poll without an answer is not a failure: state, text and context stay as they are, and the
  // next heartbeat asks again.
  ac->OnHeartbeat();
  EXPECT_EQ(ac->GetRunState(), SetupAutoConfig::eRunning);
  EXPECT_EQ(Utf8(ac->GetInfoText()), waiting);
  EXPECT_EQ(Current(), ac);
  // The card speaks again: the next heartbeat goes on.
  peer->SetSilent(false);
  // The card has to speak again before this call, since its single heartbeat needs an answer to
  // end the run.
  Finish(ac);
  EXPECT_EQ(ac->GetRunState(), SetupAutoConfig::eFinished);
}

}  // namespace

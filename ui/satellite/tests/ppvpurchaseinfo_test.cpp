// What the card is asked before a purchase: the tag naming a showing's
// pay-per-view event (by the event's and the channel's PIP indicators), the
// tuning of the purchase stream, and the purchase-information exchange with
// the simulated card, its answer completed from the guide.
#include <cstring>
#include <string>

#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "graphics/osd.h"
#include "graphics/resourcemanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/tvkeycode.h"
#include "mfs/fslock.h"
#include "platform/osddevice.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/hwcap.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/tests/cardfixture.h"
#include "ui/recordings/satelliteservices.h"
#include "ui/satellite/ppvutil.h"
#include "ui/satellite/tests/shortcardwait.h"
#include "ui/watch/osdmessagecontrol.h"
#include "ui/watch/watchvideobase.h"
#include "video/outputstate.h"
#include "video/satvideomanager.h"
#include "video/tests/videofixture.h"
#include "video/videoproxy.h"

namespace {

using cardtest::Bytes;
using cardtest::CardMessage;

// Saves a station, its channel and a showing in the test database, asks the purchase code about
// them, and compares its answers with the expected ones and the request bytes with what the
// simulated card received. The fixtures build on one another: card and cache first, then offers
// pushed by the card, or a video manager with a tuned input and a message box on top of it. Every
// SetUp here begins with its base's and every TearDown ends with it, so objects are released
// before the card and cache they use. Showing may rebuild the cache, so channel list items are
// looked up after it.
constexpr int32_t kChannelNumber = 300;
// Differs from kChannelNumber, so a tag shows which of the two numbers went into it.
constexpr int32_t kPipChannel = 0x155;
// 2025-02-28 21:05 GMT: long past.
constexpr int32_t kDay = 20147;
// 75900 seconds. It is a whole minute because the tag and the card's record keep the start to the
// minute.
constexpr int32_t kSecondOfDay = 21 * 3600 + 5 * 60;

// The guide's PIP settings of one showing and its channel.
struct Pip {
  // The values used here are 0 for not pay-per-view, 1 for a tag built from channel and start, 2
  // for a tag made from a message number, and 3 to let the channel's indicator decide. The tests
  // fill this struct by position, so reordering its fields would silently change their cases.
  int32_t eventIndicator = -1;  // -1: no schedule event, -2: one without an indicator
  int32_t eventNumber = -1;     // -1: none
  // Matters when the event's indicator is 3. Left at -1, such an event ends in 0x150003.
  int32_t channelIndicator = -1;
  // Left at -1, the tag takes the channel's own number, 300.
  int32_t channelNumber = -1;
  // Has a usable default because GetPipTuneData answers 0x150006 without an index.
  int32_t frequencyIndex = 5;  // -1: none
};

// The save validates the showing's references: vouch until the commit.
struct Vouch {
  Vouch() : owner(DbWatchTable()->NewOwnerId()) {
    EXPECT_EQ(DbWatchTable()->Watch(owner, 0), 0);
    // The exemption is pushed for the same owner that holds the watch, so the two have to be set
    // up and undone together.
    FsDibs::PushExempt(owner);
  }
  ~Vouch() {
    // Undone in reverse order: the exemption and the watch go while the owner id is still held,
    // and the id is given back last.
    FsDibs::PopExempt();
    DbWatchTable()->Unwatch(owner, 0);
    DbWatchTable()->FreeOwnerId(owner);
  }
  uint32_t owner;
};

// Talks to the real card on input 0, as the tuner's exchange would.
int32_t gTuneawayCalls = 0;
// The card is looked up at call time, so a test that clears the globals' card gets 0 here without
// changing the hook. The local reference holds the card during the exchange. The result is 1 for
// an answered request and 0 for a failure.
int32_t ThroughTheCard(TvVideoProxy*, CamMsg* request, CamMsg* response) {
  gTuneawayCalls++;
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return cam && cam->SendAndWait(0, request, response) ? 1 : 0;
}
// Stands for an exchange that failed: GetPurchaseInfo then returns 0xFFFF and gives no response
// object.
int32_t NoSignal(TvVideoProxy*, CamMsg*, CamMsg*) { return 0; }

struct PurchaseInfoTest : cardtest::CardBox {
  void SetUp() override {
    CardBox::SetUp();
    Cache();
    Start();
    // Checked before the card is handed to the globals, so that a card that failed to start stops
    // the test here and not in some later exchange.
    ASSERT_TRUE(cam->Manager());
    CamGlobals::Create(pool);
    SetCamGlobalsCam(cam.get());
    gTuneawayCalls = 0;
    SetPipTuneawayExchange(ThroughTheCard);
  }
  void TearDown() override {
    // The hook and the globals' card outlive the fixture object, so both are cleared before the
    // base takes the card down. Otherwise the next test could start with them still set.
    SetPipTuneawayExchange(nullptr);
    SetCamGlobalsCam(nullptr);
    CamGlobals::Destroy();
    CardBox::TearDown();
  }
  static ZelString* Text(const char* s) { return new (pool) ZelString(s); }
  // The cache with the channel list and the index readers (saves name
  // "/ApgBoot" through them).
  void Cache() {
    // The fixture's own reference is dropped before Destroy, and Create then fills it again.
    // Showing calls this after adding a channel, so list items obtained earlier belong to the
    // previous list.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheIndexReaders, 0, 1, &manager);
    // No guide evaluator runs here: every channel counts as in the guide.
    ref<DbChannelList> list;
    DbGetChannelListRaw(&list);
    if (list) list->DisableEvaluation();
  }

  // "/ApgBoot", with PipScid when scid is not negative.
  void Boot(int32_t scid) {
    // A negative scid still saves the object but leaves its stream id unset. That lets a test tell
    // a boot object without an id, which gives 0x150007, from having no boot object.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbApgBoot> boot;
                if (ZelStatus s = DbApgBoot::New(&boot)) return s;
                if (scid >= 0) boot->SetPipScid(scid);
                return kZelOk;
              }),
              0);
  }
  // A station on channel 300 whose guide channel carries pip, and its
  // showing "Big Fight" at kDay, kSecondOfDay; withChannel false: the
  // station has no channel at all.
  ref<DbShowing> Showing(const Pip& pip, bool withChannel = true, int32_t day = kDay, int32_t second = kSecondOfDay) {
    // Works in separate commits: first the station, then its channel with the guide channel, then
    // the station day with program, event and showing. The station has to be saved first because
    // the later commits fetch it by its object reference.
    ref<DbStation> station;
    EXPECT_EQ(Commit([&]() { return DbStation::New(Text("PPV1"), Text("n"), &station); }), 0);
    if (withChannel) {
      EXPECT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbSetup> setup;
                  ref<DbSignalSource> source;
                  // Showing runs many times within one test, so the default setup and its first
                  // source are reused once they exist. Each call with a channel adds another
                  // channel 300 for its own new station, which is why the tests look channels up
                  // by station and not by number.
                  if (DbSetup::FetchDefault(&setup) != kZelOk || !setup) {
                    if (ZelStatus s = DbSetup::New(&setup)) return s;
                  }
                  if (setup->GetSourceCount() == 0) {
                    if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                    setup->AddSource(source.get());
                  } else if (ZelStatus s = setup->GetSourceObject(0, &source)) {
                    return s;
                  }
                  ref<DbStation> st;
                  if (ZelStatus s = DbStation::Fetch(station->GetObjectRef(), &st)) return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), kChannelNumber, st.get(), &channel)) return s;
                  ref<DbApgChannel> guide;
                  if (ZelStatus s = DbApgChannel::New(7, &guide)) return s;
                  // Negative values are left unset and not stored, because 0 is a real indicator
                  // meaning not pay-per-view.
                  if (pip.channelIndicator >= 0) guide->SetChannelPipIndicator(pip.channelIndicator);
                  if (pip.channelNumber >= 0) guide->SetPipChannelNumber(pip.channelNumber);
                  if (pip.frequencyIndex >= 0) guide->SetPipFrequencyIndex(pip.frequencyIndex);
                  // Set for every guide channel, so a channel indicator of 2 gives the tag
                  // 0x80000777. An event with indicator 2 and no number of its own does not borrow
                  // it and answers 0x150004.
                  guide->SetPipMessageNumber(0x0777);
                  channel->SetApgChannel(guide.get());
                  channel->SetRecord(1);  // in the guide
                  source->AddChannel(channel.get());
                  return kZelOk;
                }),
                0);
      // The lineup changed: the cache's channel list loads it afresh.
      Cache();
    }
    DbObjId showingId = DbNullObjId;
    // Declared outside the commit's body because the references are validated when the commit is
    // made, after the body has returned.
    std::unique_ptr<Vouch> vouch;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(station->GetObjectRef(), &st)) return s;
                ref<DbStationDay> stationDay;
                if (ZelStatus s = DbStationDay::New(day, st, &stationDay)) return s;
                // Dropped explicitly first: should the body run again, plain assignment would
                // build the new object before destroying the old one, and the old one's PopExempt
                // would come after the new one's PushExempt.
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                stationDay->ReserveShowings(1);
                ref<DbProgram> program;
                if (ZelStatus s = DbProgram::New(Text("Big Fight"), &program)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowing::NewIn(stationDay.get(), day, 3600, program, st, second, &showing))
                  return s;
                // -2 passes this test but not the one on the indicator below, so the event exists
                // without an indicator and the tag code answers 0x150003. With -1 there is no
                // event and the answer is 0x150002.
                if (pip.eventIndicator >= 0 || pip.eventIndicator == -2) {
                  ref<DbApgScheduleEvent> event;
                  if (ZelStatus s = DbApgScheduleEvent::NewIn(stationDay.get(), &event)) return s;
                  if (pip.eventIndicator >= 0) event->SetEventPipIndicator(pip.eventIndicator);
                  if (pip.eventNumber >= 0) event->SetPipMessageNumber(pip.eventNumber);
                  showing->SetApgScheduleEventRef(event->GetObjectRef());
                }
                if (ZelStatus s = stationDay->AddShowing(showing->GetObjectRef(), second)) return s;
                showingId = showing->GetObjectRef();
                return kZelOk;
              }),
              0);
    // The exemption ends before the showing is read back, so the fetch runs under the ordinary
    // rules.
    vouch.reset();
    ref<DbShowing> out;
    // Read back by id after the commit, so callers get the saved showing. If the fetch fails they
    // get an empty reference.
    EXPECT_EQ(InJob([&]() { return DbShowing::Fetch(showingId, &out); }), 0);
    return out;
  }
  std::vector<kelutest::CardPeer::HostRequest> Sent(uint16_t command) {
    std::vector<kelutest::CardPeer::HostRequest> v;
    // Goes through everything recorded since the start or the last ClearRecorded, in order. Tests
    // that ask more than once therefore compare counts from before and after.
    for (auto& r : peer->Recorded())
      if (!r.message.empty() && r.Command() == command) v.push_back(r);
    return v;
  }
  // The card's purchase-information answer: statuses at 12, 113, 114 and
  // text at 116.
  void Answer(uint8_t card, uint8_t ca, uint8_t program, const std::string& text = "") {
    // The payload begins at message byte 12, so byte 113 is index 101, byte 114 is index 102 and
    // the text starts at index 104. 12 + 204 gives the message length of 216, and a text may have
    // at most 100 bytes.
    Bytes payload(204, 0);
    payload[0] = card;
    payload[113 - 12] = ca;
    payload[114 - 12] = program;
    std::copy(text.begin(), text.end(), payload.begin() + (116 - 12));
    peer->Answer(kCamGetPurchaseInfo, CardMessage(kCamPurchaseActionResponse, 216, 0, payload));
  }
};

TEST_F(PurchaseInfoTest, TheTagComesFromTheEventOrItsChannelsIndicator) {
  // The start's GMT day of month, hour and minute: 28, 21, 5.
  const uint32_t when = (28u << 11) | (21u << 6) | 5u;
  // Worked tags: the start packs to 57344 + 1344 + 5 = 0xE545. With PIP channel 0x155 an implicit
  // event gives 0x8155E545, and with the channel's own 300 (0x12C) it gives 0x812CE545. When the
  // channel's indicator decides, the start is left out, giving 0x81550000. An explicit tag is the
  // top bit plus the message number.
  struct Case {
    const char* name;
    Pip pip;
    ZelStatus status;
    uint32_t tag;  // 0xFFFFFFFF: none
    // Differs where the event's indicator alone settles the question: an implicit event without a
    // channel and an explicit one without a number are both pay-per-view, though no tag can be
    // built for them. With indicator 3 the channel is needed even for this, so the failure stays.
    ZelStatus checkOnly = -1;  // -1: as status
    bool withChannel = true;
  } cases[] = {
      {"no event", {}, 0x150002, 0xFFFFFFFF},
      {"no indicator", {-2}, 0x150003, 0xFFFFFFFF},
      // Check-only answers before the channel is looked up.
      {"implicit without a channel", {1}, 0x150005, 0xFFFFFFFF, 0, false},
      {"by channel without a channel", {3, -1, 1}, 0x150005, 0xFFFFFFFF, -1, false},
      {"not pay-per-view", {0}, 0x150001, 0xFFFFFFFF},
      {"implicit", {1, -1, -1, kPipChannel}, 0, 0x80000000u | (kPipChannel << 16) | when},
      {"implicit, the channel's own number", {1}, 0, 0x80000000u | (kChannelNumber << 16) | when},
      {"explicit", {2, 0x1234}, 0, 0x80001234u},
      {"explicit without a number", {2}, 0x150004, 0xFFFFFFFF, 0},
      {"by channel: implicit", {3, -1, 1, kPipChannel}, 0, 0x80000000u | (kPipChannel << 16)},
      {"by channel: explicit", {3, -1, 2}, 0, 0x80000777u},
      {"by channel: not pay-per-view", {3, -1, 0}, 0x150001, 0xFFFFFFFF},
      {"by channel: none", {3}, 0x150003, 0xFFFFFFFF},
      {"by channel: frequency", {3, -1, 3}, 0x150006, 0xFFFFFFFF},
      {"by channel: implicit, the channel's own number", {3, -1, 1}, 0, 0x80000000u | (kChannelNumber << 16)},
      {"by channel: unknown indicator", {3, -1, 9}, 0, 0xFFFFFFFF},
      {"unknown indicator", {9}, 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    ref<DbShowing> showing = Showing(c.pip, c.withChannel);
    ASSERT_TRUE(showing) << c.name;
    // Starts at 0, not -1, so the rows that expect no tag prove that the call writes -1.
    int32_t tag = 0;
    EXPECT_EQ(InJob([&]() { return GetPipMessageTagNoRetry(showing.get(), &tag, false); }), c.status) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(tag), c.tag) << c.name;
    // Only whether it is pay-per-view: no tag.
    EXPECT_EQ(InJob([&]() { return GetPipMessageTagNoRetry(showing.get(), &tag, true); }),
              c.checkOnly == -1 ? c.status : c.checkOnly)
        << c.name;
    // The variable still held the first call's result, so this shows that the check-only call
    // overwrites a real tag too.
    EXPECT_EQ(tag, -1) << c.name;
  }
}

// With a satellite tuner the guide's PIP indicators decide; without one the
// station's own flag. A pay-per-view recording never expires.
TEST_F(PurchaseInfoTest, PayPerViewByTheGuideOrTheStationAndItsExpiration) {
  // The capability has to be set before the ZelHwCap is constructed, because the construction
  // reads it. The test ends with probe(1) so that later tests find the satellite tuner again.
  auto probe = [](int digital) {
    Capability(digital);
    ref<ZelHwCap> hw = new (pool) ZelHwCap();  // probes again
  };
  auto markStation = [&](const DbShowing* showing) {
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> station;
                if (ZelStatus s = DbStation::Fetch(showing->GetStation(), &station)) return s;
                station->SetPayPerView(1);
                return kZelOk;
              }),
              0);
  };
  auto flag = [&](const DbShowing* showing) {
    // Starts at a value that is neither answer, so an unwritten result would show. The call inside
    // a job and the one that takes a pool must agree for every showing.
    int32_t ppv = -1;
    EXPECT_EQ(InJob([&]() { return IsPayPerViewShowing(showing, &ppv); }), 0);
    EXPECT_EQ(CheckPayPerViewShowing(pool, showing), ppv);
    return ppv;
  };
  ref<DbShowing> explicitPip = Showing({2});  // no message number: still pay-per-view
  ref<DbShowing> notPpv = Showing({0});
  ref<DbShowing> noEvent = Showing({});
  ref<DbShowing> stationOnly = Showing({});
  markStation(stationOnly.get());

  probe(1);
  EXPECT_EQ(flag(explicitPip.get()), 1);
  EXPECT_EQ(flag(Showing({3, -1, 1}).get()), 1);
  EXPECT_EQ(flag(notPpv.get()), 0);
  EXPECT_EQ(flag(noEvent.get()), 0);
  EXPECT_EQ(flag(stationOnly.get()), 0);
  // An implicit event counts without any channel, whereas indicator 3 has to ask the channel. When
  // that lookup fails, the answer is 0 with a success status, not the 0x150005 the tag code gives.
  EXPECT_EQ(flag(Showing({1}, false).get()), 1);
  EXPECT_EQ(flag(Showing({3, -1, 1}, false).get()), 0);
  int32_t ppv = -1;
  EXPECT_EQ(InJob([&]() { return IsPayPerViewShowing(nullptr, &ppv); }), 0x30001);
  // The result is written even when the call fails, so a caller does not read its old value.
  EXPECT_EQ(ppv, 0);

  ref<TvRecordingPolicy> policy = new (pool) TvKeluRecordingPolicy();
  ZelTime start;
  notPpv->GetStartTime(&start);
  ZelTime expires;
  EXPECT_EQ(InJob([&]() { return policy->GetExpirationTime(explicitPip.get(), &expires); }), 0);
  EXPECT_EQ(expires.Value(), TvDbUtil::MaxTime().Value());
  EXPECT_EQ(InJob([&]() { return policy->GetExpirationTime(notPpv.get(), &expires); }), 0);
  // Two days counted from the start; the showing's own hour is not added.
  EXPECT_EQ(expires.Value(), start.Value() + 172800 * ZelTime::kNsPerSec);

  // No satellite tuner: the guide's indicators count for nothing.
  probe(0);
  EXPECT_EQ(flag(explicitPip.get()), 0);
  EXPECT_EQ(flag(stationOnly.get()), 1);
  EXPECT_EQ(InJob([&]() { return policy->GetExpirationTime(stationOnly.get(), &expires); }), 0);
  EXPECT_EQ(expires.Value(), TvDbUtil::MaxTime().Value());
  EXPECT_EQ(InJob([&]() { return policy->GetExpirationTime(explicitPip.get(), &expires); }), 0);
  // The start was read from notPpv, but it serves here as well because Showing gave both showings
  // the same day and second.
  EXPECT_EQ(expires.Value(), start.Value() + 172800 * ZelTime::kNsPerSec);

  // The test's reference goes first, then the registration, then the globals, so that the next
  // test starts without a policy.
  policy = nullptr;
  UnregisterRecordingPolicy();
  PVRGlobals::Destroy();
  probe(1);
}

TEST_F(PurchaseInfoTest, ThePurchaseStreamsTuningComesFromTheBootAndTheChannel) {
  Boot(0x1F1);
  TransponderParams t;
  ASSERT_EQ(PPVUtil::GetPipTuneData(pool, Showing({2, 1}).get(), &t), 0);
  // Network 0, transponder 5 of the built-in table, the default port.
  EXPECT_EQ(t.frequency, 104690u);
  EXPECT_EQ(t.systemCode, 2);
  EXPECT_EQ(t.port, 2);
  EXPECT_EQ(t.connectionType, 2);
  // Comes from Boot, while the frequency comes from the guide channel's index. The same values
  // appear again in the request bytes checked in the test of a purchasable answer.
  EXPECT_EQ(t.streamIdA, 0x1F1);
  EXPECT_EQ(t.streamIdB, 0xFFFF);
  EXPECT_EQ(t.reserved, 8);
  EXPECT_EQ(t.pipChannel, 0xFFFE);

  Pip noFrequency{2, 1};
  // Assigned by name so that the two channel fields before it keep their defaults and the missing
  // index alone causes the failure.
  noFrequency.frequencyIndex = -1;
  EXPECT_EQ(PPVUtil::GetPipTuneData(pool, Showing(noFrequency).get(), &t), 0x150006);
  EXPECT_EQ(PPVUtil::GetPipTuneData(pool, Showing({2, 1}, false).get(), &t), 0x150005);
  EXPECT_EQ(PPVUtil::GetPipTuneData(pool, nullptr, &t), 0x30001);
}

TEST_F(PurchaseInfoTest, WithoutTheBootsStreamIdNothingIsTuned) {
  Boot(-1);
  TransponderParams t;
  EXPECT_EQ(PPVUtil::GetPipTuneData(pool, Showing({2, 1}).get(), &t), 0x150007);
}

TEST_F(PurchaseInfoTest, APurchasableAnswerIsCompletedFromTheGuide) {
  Boot(0x1F1);
  ref<DbShowing> showing = Showing({2, 0x1234});
  // Byte 113 is 0x80 here, a showing that can be bought and has not been. The record area of the
  // answer stays zero, so the title and channel found there later must come from the guide.
  Answer(0, 0x80, 0);
  ref<PurchaseActionResponse> response;
  int32_t purchased = -1, tag = 0;
  ref<ZelString> message;
  ASSERT_EQ(PPVUtil::GetPurchaseInfo(pool, showing.get(), nullptr, &response, &purchased, &tag, &message), 0);
  EXPECT_EQ(tag, static_cast<int32_t>(0x80001234u));
  EXPECT_EQ(purchased, 0);
  auto sent = Sent(kCamGetPurchaseInfo);
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& m = sent[0].message;
  ASSERT_GE(m.size(), 30u);
  // Numbers in the request have the high byte first: frequency at 12 to 15, stream id at 16, PIP
  // channel at 24 and the tag at 26 to 29. The size check above covers byte 29, the last one read.
  EXPECT_EQ((m[12] << 24) | (m[13] << 16) | (m[14] << 8) | m[15], 104690);
  EXPECT_EQ((m[16] << 8) | m[17], 0x1F1);
  EXPECT_EQ(m[22], 8);
  EXPECT_EQ((m[24] << 8) | m[25], 0xFFFE);
  // The tag's top bit makes the assembled int negative, hence the cast before comparing.
  EXPECT_EQ(static_cast<uint32_t>((m[26] << 24) | (m[27] << 16) | (m[28] << 8) | m[29]), 0x80001234u);
  ASSERT_TRUE(response);
  uint8_t record[kPpvRecordBytes];
  response->GetText(record);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + kPpvTitle)), "Big Fight");
  EXPECT_EQ((record[kPpvChannel] << 8) | record[kPpvChannel + 1], kChannelNumber);
  const UiTime start = PPVUtil::GetRecordStart((record[kPpvStartMonthDay] << 8) | record[kPpvStartMonthDay + 1],
                                               (record[kPpvStartHourMinute] << 8) | record[kPpvStartHourMinute + 1]);
  // The record has month and day but no year, so the comparison is limited to the time of day,
  // 75900 seconds.
  EXPECT_EQ(start.seconds % 86400, static_cast<uint32_t>(kSecondOfDay));
}

TEST_F(PurchaseInfoTest, RefusalsBoughtShowingsAndAFailedExchange) {
  Boot(0x1F1);
  ref<DbShowing> showing = Showing({2, 0x1234});
  // Bit 0x10 is set in both bought rows, yet 0x30 succeeds and 0x10 alone is refused with
  // 0x150015. A caller therefore has to read purchased even when the status is an error. The
  // response comes back in every row because the card did answer.
  struct Case {
    const char* name;
    uint8_t card, ca, program;
    const char* text;
    ZelStatus status;
    int32_t purchased;
  } cases[] = {
      {"bought already", 0, 0x30, 0, "", 0, 1},
      {"bought, not purchasable", 0, 0x10, 0, "", 0x150015, 1},
      {"program status", 0, 0x80, 0x08, "", 0x160003, 0},
      {"the card's own text", 1, 0x80, 0, "Call us", 0x150009, 0},
  };
  for (const Case& c : cases) {
    Answer(c.card, c.ca, c.program, c.text);
    ref<PurchaseActionResponse> response;
    int32_t purchased = 0, tag = 0;
    ref<ZelString> message;
    EXPECT_EQ(PPVUtil::GetPurchaseInfo(pool, showing.get(), nullptr, &response, &purchased, &tag, &message),
              c.status)
        << c.name;
    EXPECT_EQ(purchased, c.purchased) << c.name;
    EXPECT_TRUE(response) << c.name;
    // A message is expected for the card's own text alone; the other refusals are told by their
    // status.
    EXPECT_EQ(message ? std::string(message->Utf8()) : std::string(), c.status == 0x150009 ? c.text : "") << c.name;
  }

  SetPipTuneawayExchange(NoSignal);
  ref<PurchaseActionResponse> response;
  int32_t purchased = 0, tag = 0;
  ref<ZelString> message;
  EXPECT_EQ(PPVUtil::GetPurchaseInfo(pool, showing.get(), nullptr, &response, &purchased, &tag, &message), 0xFFFF);
  EXPECT_FALSE(response);

  // No tag: the card is never asked.
  const size_t asked = Sent(kCamGetPurchaseInfo).size();
  SetPipTuneawayExchange(ThroughTheCard);
  EXPECT_EQ(PPVUtil::GetPurchaseInfo(pool, Showing({0}).get(), nullptr, &response, &purchased, &tag, &message),
            0x150004);
  EXPECT_EQ(Sent(kCamGetPurchaseInfo).size(), asked);
}

// Offers the card pushes while the viewer watches: the showing they stand
// for, and their record completed.
struct OfferTest : PurchaseInfoTest {
  // Expected default texts are read from the same resources, so the tests do not depend on their
  // wording.
  static std::string Res(RmId id) { return RmGetString(id)->Utf8(); }
  static ref<HandlePurchaseOffer> Offer(uint8_t type, uint16_t channel, const char* title, const char* description,
                                        uint16_t duration = 130) {
    // Index 0 is message byte 12 and holds the offer type; the record follows from byte 13.
    Bytes payload(1 + kPpvRecordBytes + 4, 0);
    payload[0] = type;
    uint8_t* record = payload.data() + 1;
    // The high byte comes first. 0xFFFF names no channel, and the code then takes the watched one.
    record[kPpvChannel] = static_cast<uint8_t>(channel >> 8), record[kPpvChannel + 1] = static_cast<uint8_t>(channel);
    record[kPpvStartMonthDay] = record[kPpvStartMonthDay + 1] = 0xFF;
    record[kPpvStartHourMinute] = record[kPpvStartHourMinute + 1] = 0xFF;
    // Copied without a terminator: the zeroed payload ends the text, which has to be shorter than
    // its field.
    memcpy(record + kPpvTitle, title, strlen(title));
    memcpy(record + kPpvDescription, description, strlen(description));
    // Hours and minutes are written as decimal digits, so the default 130 means 1 h 30 and becomes
    // 5400 seconds.
    payload[113 - 12] = static_cast<uint8_t>(duration >> 8), payload[114 - 12] = static_cast<uint8_t>(duration);
    Bytes bytes = CardMessage(kCamHandlePurchaseOffer, 12 + 120, 77, payload);
    // Padded with zeros to the full receive size, because the constructor below is handed a bare
    // pointer without a length.
    bytes.resize(kCamReceiveBufferBytes, 0);
    return new (pool) HandlePurchaseOffer(bytes.data());
  }
  ref<DbChannelListItem> Watching(const DbShowing* showing) {
    // Needs a showing whose station has a channel. It has to run after the last Showing that
    // rebuilt the cache, or the item would come from an earlier list.
    ref<DbChannelListItem> item;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                ref<DbChannelList> list;
                if (ZelStatus s = DbGetChannelList(&list)) return s;
                return list->GetChannelForStation(showing->GetStation(), false, 0, nullptr, &item);
              }),
              0);
    return item;
  }
  static std::string Title(const DbShowing* showing) {
    ref<DbProgram> program;
    // A distinct text, so a failed lookup cannot pass for an empty title.
    if (InJob([&]() { return showing->GetProgramObject(&program); }) != 0 || !program) return "<none>";
    ref<ZelString> title;
    program->GetTitle(&title);
    return title ? title->Utf8() : "";
  }
  static std::string RecordTitle(HandlePurchaseOffer* offer) {
    uint8_t record[kPpvRecordBytes];
    offer->GetText(record);
    return std::string(reinterpret_cast<const char*>(record + kPpvTitle));
  }
  static int32_t RecordChannel(HandlePurchaseOffer* offer) {
    uint8_t record[kPpvRecordBytes];
    offer->GetText(record);
    return (record[kPpvChannel] << 8) | record[kPpvChannel + 1];
  }
};

TEST_F(OfferTest, AnEventOfferBecomesAPlaceholderOnTheWatchedChannel) {
  // This showing is long past, so the watched channel has nothing on the air that could be taken
  // for the offer.
  ref<DbChannelListItem> watching = Watching(Showing({}).get());
  ASSERT_TRUE(watching);
  // Both an empty title and a lone "0" count as no title and are replaced by the default text.
  struct Case {
    const char* title;
    std::string shown;
  } cases[] = {{"Title Fight", "Title Fight"}, {"0", Res(0x20124)}, {"", Res(0x20124)}};
  for (const Case& c : cases) {
    // A fresh offer for each case, because GetShowingForOffer writes the completed record back
    // into it.
    ref<HandlePurchaseOffer> offer = Offer(0, 0xFFFF, c.title, "Twelve rounds");
    ref<DbShowing> showing;
    ASSERT_EQ(PPVUtil::GetShowingForOffer(pool, watching.get(), offer.get(), &showing), 0) << c.title;
    ASSERT_TRUE(showing) << c.title;
    EXPECT_EQ(showing->GetReason(), 5);
    EXPECT_EQ(showing->GetStation(), watching->GetStationRef());
    EXPECT_EQ(showing->GetDuration(), 5400);  // 1 h 30
    EXPECT_EQ(Title(showing.get()), c.shown) << c.title;
    ref<DbProgram> program;
    ASSERT_EQ(InJob([&]() { return showing->GetProgramObject(&program); }), 0);
    ref<ZelString> description;
    program->GetDescription(&description);
    EXPECT_EQ(std::string(description ? description->Utf8() : ""), "Twelve rounds");
    EXPECT_EQ(program->GetMpaaRating(), 8);  // no rating anywhere
    // The record now names the channel by its guide number.
    EXPECT_EQ(RecordChannel(offer.get()), kChannelNumber);
  }
}

TEST_F(OfferTest, ACurrentShowingOfferFindsTheGuidesShowingOrMakesOne) {
  ZelTime now;
  now.SetNow();
  // The quotient by 86400 is the day and the remainder, cut to the minute, the start: 12:34:56
  // becomes 12:34:00. The showing thus began less than a minute ago and, lasting an hour, is still
  // on while the test runs.
  const int64_t seconds = now.Value() / 1000000000LL;
  // On the air now on the offer's channel.
  ref<DbShowing> onAir = Showing({}, true, static_cast<int32_t>(seconds / 86400),
                                 static_cast<int32_t>(seconds % 86400 / 60 * 60));
  ref<DbChannelListItem> watching = Watching(onAir.get());
  ref<HandlePurchaseOffer> offer = Offer(1, 0xFFFF, "", "");
  ref<DbShowing> showing;
  ASSERT_EQ(PPVUtil::GetShowingForOffer(pool, watching.get(), offer.get(), &showing), 0);
  ASSERT_TRUE(showing);
  // The guide's own showing is returned, not a placeholder with the same data.
  EXPECT_EQ(showing->GetObjectRef(), onAir->GetObjectRef());
  // The offer came without a title, so this one was filled in from the showing that was found.
  EXPECT_EQ(RecordTitle(offer.get()), "Big Fight");

  // Nothing on the air (the guide's showing is long past): a placeholder.
  ref<DbChannelListItem> quiet = Watching(Showing({}).get());
  offer = Offer(1, 0xFFFF, "", "");
  ASSERT_EQ(PPVUtil::GetShowingForOffer(pool, quiet.get(), offer.get(), &showing), 0);
  ASSERT_TRUE(showing);
  // The offer's duration of 130 is not used for a current-showing offer; the placeholder has no
  // length.
  EXPECT_EQ(showing->GetDuration(), 0);
  EXPECT_EQ(Title(showing.get()), Res(0x20124));
}

// A guide-text event offer without a description of its own: the offer
// channel's current program has none either, so the default text.
TEST_F(OfferTest, AGuideTextOfferWithoutADescriptionTakesTheDefault) {
  ref<DbChannelListItem> watching = Watching(Showing({}).get());
  ref<HandlePurchaseOffer> offer = Offer(3, 0xFFFF, "Title Fight", "");
  ref<DbShowing> showing;
  ASSERT_EQ(PPVUtil::GetShowingForOffer(pool, watching.get(), offer.get(), &showing), 0);
  ASSERT_TRUE(showing);
  ref<DbProgram> program;
  ASSERT_EQ(InJob([&]() { return showing->GetProgramObject(&program); }), 0);
  ref<ZelString> description;
  program->GetDescription(&description);
  EXPECT_EQ(std::string(description ? description->Utf8() : ""), Res(0x20125));
}

TEST_F(OfferTest, UnknownTypesAndChannelsGiveNoShowing) {
  ref<DbChannelListItem> watching = Watching(Showing({}).get());
  ref<DbShowing> showing;
  // An unknown type is not an error here: the status is 0 and the showing stays empty, so callers
  // have to test the showing too. PurchasePpvFromOffer turns this into 0x30001.
  EXPECT_EQ(PPVUtil::GetShowingForOffer(pool, watching.get(), Offer(7, 0xFFFF, "X", "").get(), &showing), 0);
  EXPECT_FALSE(showing);
  EXPECT_EQ(PPVUtil::GetShowingForOffer(pool, watching.get(), Offer(0, 999, "X", "").get(), &showing), 0x150005);
  EXPECT_FALSE(showing);
}

// An offer the card cut short still gets its showing; the completed record
// is written back only as far as the message reaches.
TEST_F(OfferTest, AShortOfferKeepsItsRecordWithinTheMessage) {
  ref<DbChannelListItem> watching = Watching(Showing({}).get());
  Bytes payload(9, 0);
  payload[0] = 1;  // what the watched channel shows now
  payload[1 + kPpvChannel] = payload[2 + kPpvChannel] = 0xFF;
  // The stated length is 12 + 9 = 21 bytes, without the padding that Offer adds.
  Bytes bytes = CardMessage(kCamHandlePurchaseOffer, 12 + static_cast<uint32_t>(payload.size()), 78, payload);
  ref<HandlePurchaseOffer> offer = new (pool) HandlePurchaseOffer(bytes.data());
  const uint32_t size = offer->BufferSize();
  // Guards the test itself: if the message reached the end of the record, the checks below would
  // prove nothing.
  ASSERT_LT(size, 13 + kPpvRecordBytes);
  ref<DbShowing> showing;
  EXPECT_EQ(PPVUtil::GetShowingForOffer(pool, watching.get(), offer.get(), &showing), 0);
  EXPECT_TRUE(showing);
  EXPECT_EQ(offer->BufferSize(), size);
}

// Buying what the card offers on screen: the offer's showing, whose PIP tag
// goes with the purchase; the card's refusal, its silence and offers that
// stand for no showing buy nothing.
TEST_F(OfferTest, AnOfferIsBoughtWithItsShowingsTag) {
  // Held for the whole test, since one of the cases lets the card stay silent and the purchase has
  // to wait for it.
  cardui::ShortCardWait shortWait;
  ZelTime now;
  now.SetNow();
  const int64_t seconds = now.Value() / 1000000000LL;
  ref<DbShowing> onAir = Showing({2, 0x1234}, true, static_cast<int32_t>(seconds / 86400),
                                 static_cast<int32_t>(seconds % 86400 / 60 * 60));
  ref<DbChannelListItem> watching = Watching(onAir.get());
  ASSERT_TRUE(watching);
  auto answer = [&](uint8_t card) {
    Bytes payload(204, 0);
    payload[0] = card;
    peer->Answer(kCamPurchaseAction, CardMessage(kCamPurchaseActionResponse, 216, 0, payload));
  };

  answer(0);
  ref<HandlePurchaseOffer> offer = Offer(1, 0xFFFF, "", "");
  ref<DbShowing> bought;
  ASSERT_EQ(PurchasePpvFromOffer(pool, watching.get(), offer.get(), &bought), 0);
  ASSERT_TRUE(bought);
  EXPECT_EQ(bought->GetObjectRef(), onAir->GetObjectRef());
  auto sent = Sent(kCamPurchaseAction);
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& m = sent[0].message;
  // In the purchase request the record starts at byte 17 and the tag takes bytes 117 to 120, so at
  // least 121 bytes are needed.
  ASSERT_GE(m.size(), 121u);
  EXPECT_EQ(sent[0].Cookie(), 77u) << "the offer's cookie";
  EXPECT_EQ(m[12], 1);
  // The record as the offer's showing completed it: title and channel.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 17 + kPpvTitle)), "Big Fight");
  EXPECT_EQ((m[17 + kPpvChannel] << 8) | m[18 + kPpvChannel], kChannelNumber);
  EXPECT_EQ(static_cast<uint32_t>((m[117] << 24) | (m[118] << 16) | (m[119] << 8) | m[120]), 0x80001234u);

  struct Case {
    const char* name;
    uint8_t type;
    uint16_t channel;
    bool silent;
    ZelStatus status;
    // Tells whether a request must reach the card. A silent card is still asked, whereas an offer
    // that stands for no showing is turned down before anything is sent.
    bool asked;
  } cases[] = {
      {"the card refuses", 1, 0xFFFF, false, 0x160001, true},
      {"the card is silent", 1, 0xFFFF, true, 0x150014, true},
      {"an offer of no known type", 7, 0xFFFF, false, 0x30001, false},
      {"a channel the lineup lacks", 1, 999, false, 0x150005, false},
  };
  answer(1);
  for (const Case& c : cases) {
    peer->SetSilent(c.silent);
    const size_t before = Sent(kCamPurchaseAction).size();
    // Preset to a real showing, so the check below proves that a failed purchase clears the
    // caller's result.
    bought = onAir;
    EXPECT_EQ(PurchasePpvFromOffer(pool, watching.get(), Offer(c.type, c.channel, "X", "").get(), &bought), c.status)
        << c.name;
    EXPECT_FALSE(bought) << c.name;
    EXPECT_EQ(Sent(kCamPurchaseAction).size(), before + (c.asked ? 1 : 0)) << c.name;
  }
  peer->SetSilent(false);
  // An absent offer gives the same status as a silent card.
  EXPECT_EQ(PurchasePpvFromOffer(pool, watching.get(), nullptr, &bought), 0x150014);
}

// The recording screens ask through the hooks the satellite screens
// install: the proxy-less question goes to the card (the tag as the
// service value), and without a card or hooks the answer is "no card".
TEST_F(PurchaseInfoTest, TheRecordingScreensAskThroughTheInstalledHooks) {
  Boot(0x1F1);
  ref<DbShowing> showing = Showing({2, 0x1234});
  Answer(0, 0x80, 0);
  ref<PayPerView> message;
  int32_t status = -1, service = -1, extra = -1;
  InstallPpvHooks();
  EXPECT_EQ(GetPpvPurchaseInfo(pool, showing.get(), nullptr, &message, &status, &service, &extra), 0);
  EXPECT_TRUE(message);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(service, static_cast<int32_t>(0x80001234u));
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(Sent(kCamGetPurchaseInfo).size(), 1u);
  // No tag: the service value is -1 and the answer 0x150004.
  EXPECT_EQ(GetPpvPurchaseInfo(pool, Showing({}).get(), nullptr, &message, &status, &service, &extra), 0x150004);
  EXPECT_EQ(service, -1);
  SetCamGlobalsCam(nullptr);
  // The hooks are still installed here; taking the card away is enough for this answer, and the
  // earlier message is cleared.
  EXPECT_EQ(GetPpvPurchaseInfo(pool, showing.get(), nullptr, &message, &status, &service, &extra), errPpvNoCard);
  EXPECT_FALSE(message);
  SetCamGlobalsCam(cam.get());
  // With the card back in place, the answer below depends on the hooks alone. Clearing them also
  // keeps them from reaching later tests.
  SetPpvPurchaseHooks(nullptr, nullptr);
  EXPECT_EQ(GetPpvPurchaseInfo(pool, showing.get(), nullptr, &message, &status, &service, &extra), errPpvNoCard);
  // Still the one request from the first question: neither the showing without a tag nor the two
  // questions without card or hooks sent anything.
  EXPECT_EQ(Sent(kCamGetPurchaseInfo).size(), 1u);
}

// Whether the viewer already watches a showing, on the satellite video
// manager with its one input tuned by live TV to the showing's channel.
struct TunedTest : PurchaseInfoTest {
  // The manager is given the addresses of these two, so they have to outlive it. Declared before
  // it, they are destroyed after it.
  videotest::MediaCalls media;
  videotest::TunerCalls tuner;
  ref<TvVideoStelvixGuts> guts;
  ref<DbShowing> showing, other;
  ref<DbChannelListItem> item;
  ref<TvVideoWatchProxy> watch;

  void SetUp() override {
    PurchaseInfoTest::SetUp();
    showing = Showing({2, 0x1234});
    // Made without a channel, so the cache is not rebuilt after the first showing and the item
    // looked up below comes from the current list.
    other = Showing({2, 0x1234}, false);
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbChannelList> list;
                if (ZelStatus s = DbGetChannelList(&list)) return s;
                return list->GetChannelForStation(showing->GetStation(), false, 0, nullptr, &item);
              }),
              0);
    ASSERT_TRUE(item);
    ASSERT_EQ(CreateMediaGlobals(), 0);
    guts = new (pool) TvVideoStelvixGuts(pool, control, 0);
    guts->SetLinks(&media, &tuner);
    guts->SetSettleWaitMs(0);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
    {
      // Calls on the manager's inputs and outputs are made under this lock, in scopes that end
      // before the proxy is created or asked anything.
      TvVideoLocker hold(guts.get());
      guts->CreateStelvixInputs();
      for (int32_t id = 0; id < guts->GetInputCount(); id++)
        if (guts->GetInputState(id)->GetState() == kInputDisabled) guts->GetInputState(id)->EnableTuner();
    }
    watch = CreateWatchProxy(kSessionWatchLive, 0, sink.get());
    {
      // What live TV's grant does: the input caches the channel for the
      // proxy and the output shows that input.
      TvVideoLocker hold(guts.get());
      InputState* input = guts->GetInputState(0);
      // Caching comes first, because PlayLive shows the input that it has set up.
      input->StartCaching(watch.get(), new (pool) TuningData(item.get()), 4);
      guts->GetOutputState(0)->PlayLive(watch.get(), input, 4);
    }
    // The output takes the input's channel as shown once it samples the
    // live position.
    watch->GetShowingTime();
    ASSERT_TRUE(watch->GetTunedChannel());
    Shows(showing.get());
  }
  void TearDown() override {
    // The proxy goes before the manager, and the manager is taken out of the globals before its
    // last reference here is dropped and the globals are destroyed.
    watch = nullptr;
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    // TearDown also runs when SetUp stopped at a failed assertion, so the globals may not exist
    // yet.
    if (globals) globals->SetVideoManager(nullptr);
    guts = nullptr;
    DestroyMediaGlobals();
    item = nullptr;
    showing = other = nullptr;
    PurchaseInfoTest::TearDown();
  }
  // The watched input's what's-on-now record holds current.
  void Shows(DbShowing* current) {
    // Changes what the input reports as on now without tuning again. GetInputSource follows it at
    // once, and a null current leaves it with no showing.
    TvVideoLocker hold(guts.get());
    InputState* input = guts->FindInputForProxy(watch);
    ASSERT_TRUE(input);
    input->GetOnNow()->Set(item.get(), current, nullptr);
  }
};

TEST_F(TunedTest, OnlyTheShowingOnItsOwnChannelOnAReadyInputCountsAsBought) {
  EXPECT_EQ(watch->GetInputSource().get(), showing.get());
  EXPECT_EQ(watch->IsInputReady(), 1);
  EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(showing.get(), watch.get(), 0), 1);
  // A nonzero last argument gives 0 even though showing, channel and input all match.
  EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(showing.get(), watch.get(), 1), 0);
  EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(nullptr, watch.get(), 0), 0);
  // Through the recording screens' hook.
  InstallPpvHooks();
  EXPECT_TRUE(FAssumePpvPurchased(watch.get(), showing.get(), 0));
  EXPECT_FALSE(FAssumePpvPurchased(watch.get(), showing.get(), 1));
  SetPpvPurchaseHooks(nullptr, nullptr);
  EXPECT_FALSE(FAssumePpvPurchased(watch.get(), showing.get(), 0));

  // Another showing on screen, or one whose station has no channel.
  Shows(other.get());
  EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(showing.get(), watch.get(), 0), 0);
  // Here the asked showing is the one on screen, yet its station has no channel that could match
  // the tuned one.
  EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(other.get(), watch.get(), 0), 0);
  Shows(nullptr);
  EXPECT_FALSE(watch->GetInputSource());
  EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(showing.get(), watch.get(), 0), 0);
  // Put back so that the proxy below fails for want of an input and not because of the showing.
  Shows(showing.get());

  // A proxy without an input.
  ref<TvVideoWatchProxy> idle = CreateWatchProxy(kSessionWatchLive, 1, sink.get());
  EXPECT_FALSE(idle->GetInputSource());
  EXPECT_EQ(idle->IsInputReady(), 0);
  EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(showing.get(), idle.get(), 0), 0);
}

TEST_F(TunedTest, TheInputIsReadyWithASignalAndTheCardDoneWithIt) {
  // Ready means a signal and, if a card is inserted, permission for the input. Without a card the
  // permission does not count, as the first row shows with allowed at 0.
  struct Case {
    const char* name;
    int32_t signal;
    bool present;
    int32_t allowed;
    int32_t ready;
  } cases[] = {
      {"no card inserted", 1, false, 0, 1},
      {"no signal", 0, false, 1, 0},
      {"the card still busy with the input", 1, true, 0, 0},
      {"the card done with it", 1, true, 1, 1},
      {"done, but no signal", 0, true, 1, 0},
  };
  for (const Case& c : cases) {
    media.signal = c.signal;
    cam->SetCardPresent(c.present);
    {
      TvVideoLocker hold(guts.get());
      guts->SetCardInputAllowed(0, c.allowed);
    }
    EXPECT_EQ(watch->IsInputReady(), c.ready) << c.name;
    // Showing and channel match in every row, so the purchase answer has to follow the input's
    // readiness.
    EXPECT_EQ(PPVUtil::IsTunedToPurchasedShowing(showing.get(), watch.get(), 0), c.ready) << c.name;
  }
}

// The message box over live television on the satellite video manager:
// the card's offer, then SELECT buys it on the tuned channel with the
// input held modal (the card's messages and menus off for it); a failure
// shows the notice and releases the input, whose permissions come back
// because it is shown.
class OfferBox : public SvxOsdMessageControl {
 public:
  using SvxOsdMessageControl::SvxOsdMessageControl;
  // The overrides below record here instead of opening a dialog or passing a task on. A purchase
  // should leave one task and no notice, a failure one notice and no task.
  std::vector<RmId> notices;
  std::vector<int32_t> tasks;

 protected:
  void ShowInfoDialog(RmId, RmId text) override { notices.push_back(text); }
  void HandTask(int32_t task) override { tasks.push_back(task); }
  // The card's control word for the input is not under test.
  int32_t InputStateValue(int32_t) override { return 1; }
};

struct OfferBoxTest : TunedTest {
  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;
  ref<OfferBox> box;

  void SetUp() override {
    TunedTest::SetUp();
    // Built from the device upward: the OSD managers and UI globals have to exist before the
    // screen, and the region before the box that draws in it. TearDown goes the other way.
    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(0, 0, 720, 480);
    ASSERT_TRUE(region);
    box = new (pool) OfferBox(region.get(), nullptr);
    box->SetWatchProxy(watch.get());
  }
  void TearDown() override {
    box = nullptr;
    region = nullptr;
    screen = nullptr;
    // The globals may still hold the screen as the current one, so that reference is dropped
    // before the managers are released.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    TunedTest::TearDown();
  }
  // The flags the card was sent for its messages and its menus, in order.
  std::vector<int> Permissions(uint16_t command) {
    // The flag is message byte 12, so shorter messages are passed over before it is read.
    std::vector<int> flags;
    for (auto& r : Sent(command))
      if (r.message.size() > 12) flags.push_back(r.message[12]);
    return flags;
  }
  bool PermissionsAre(const std::vector<int>& flags) {
    // Polls, because the commands may reach the card after the call that caused them has returned.
    // Both histories are compared whole, so an extra or repeated flag fails as well.
    return kelutest::Eventually(
        [&] { return Permissions(kCamCaMessageAllowed) == flags && Permissions(kCamCaMenuAllowed) == flags; });
  }
  void OfferAndSelect() {
    // The channel 0xFFFF leaves the choice to the tuned channel. The box must have taken the offer
    // and be showing it before the key is sent, or SELECT would not mean a purchase.
    ref<HandlePurchaseOffer> offer = OfferTest::Offer(0, 0xFFFF, "Title Fight", "Twelve rounds");
    ASSERT_EQ(box->OnCamMessage(offer.get()), 1);
    ASSERT_EQ(box->GetCurrentMessage(), kOsdMsgPpvOffer);
    box->HandleRemoteKeyEvent(TVKEY_SELECT);
  }
  void CardAnswers(uint8_t status) {
    Bytes payload(204, 0);
    payload[0] = status;
    peer->Answer(kCamPurchaseAction, CardMessage(kCamPurchaseActionResponse, 216, 0, payload));
  }
};

TEST_F(OfferBoxTest, SelectBuysTheOfferOnTheTunedChannelWithTheInputHeldModal) {
  cam->SetCardPresent(true);
  media.signal = 1;
  media.position.live = 1;
  watch->GetShowingTime();  // the output samples the live position
  ASSERT_EQ(watch->FIsLive(), 1);
  {
    TvVideoLocker hold(guts.get());
    guts->SetCardInputAllowed(0, 1);  // as showing the input does
  }
  ASSERT_EQ(watch->IsInputReady(), 1);
  // Drops the traffic of the set-up, so that the permission lists below begin with the first
  // purchase.
  peer->ClearRecorded();
  CardAnswers(0);
  OfferAndSelect();
  EXPECT_EQ(box->tasks, std::vector<int32_t>{OSD_GOTO_PPV_TASK});
  EXPECT_TRUE(box->notices.empty());
  auto* bought = dynamic_cast<DbShowing*>(box->GetPurchasedShowing());
  ASSERT_TRUE(bought);
  EXPECT_EQ(bought->GetStation(), item->GetStationRef()) << "the tuned channel's";
  EXPECT_EQ(OfferTest::Title(bought), "Title Fight");
  auto sent = Sent(kCamPurchaseAction);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ((sent[0].message[17 + kPpvChannel] << 8) | sent[0].message[18 + kPpvChannel], kChannelNumber);
  // Held modal through the purchase: the purchase screen comes next.
  EXPECT_TRUE(PermissionsAre({0}));
  // Signal and card are unchanged; the modal hold alone makes the input count as not ready.
  EXPECT_EQ(watch->IsInputReady(), 0);

  // Releases the hold the purchase left in place. The lists must read 0, 1 before the next offer,
  // so that what the failure adds can be told apart.
  watch->EndModal();
  ASSERT_TRUE(PermissionsAre({0, 1}));
  CardAnswers(1);
  box->tasks.clear();
  OfferAndSelect();
  EXPECT_TRUE(box->tasks.empty());
  EXPECT_EQ(box->notices, std::vector<RmId>{0x1B002B});
  // The first purchase had left a showing here, so this shows that a refused one clears it.
  EXPECT_FALSE(box->GetPurchasedShowing());
  // The refused purchase adds a second pair: 0 when the input is held, 1 when the failure releases
  // it.
  EXPECT_TRUE(PermissionsAre({0, 1, 0, 1}));
  EXPECT_EQ(watch->IsInputReady(), 1);
}

// A dialog over a watching screen holds its session's input modal and
// blanks the video; afterwards the video comes back as it was and the
// input is released.
class DialogScreen : public WatchVideoBaseContext {
 public:
  // Uses the live TV screen's context row, and the session is set directly because the screen is
  // built without being entered through the context manager.
  explicit DialogScreen(TvVideoWatchProxy* session) : WatchVideoBaseContext(FindContextRow(kContextLiveTv)) {
    pVideoSessionM = session;
  }
};

TEST_F(OfferBoxTest, ADialogOverTheVideoHoldsTheInputModalAndBlanksTheVideo) {
  cam->SetCardPresent(true);
  media.signal = 1;
  {
    TvVideoLocker hold(guts.get());
    guts->SetCardInputAllowed(0, 1);
  }
  ref<DialogScreen> watching = new (pool) DialogScreen(watch.get());
  for (int32_t shown : {1, 0}) {
    // The second pass starts from a blanked output. Forcing black and then lifting it leaves the
    // video not shown, which the assertion below confirms.
    if (!shown) {
      // Black on the output already (the sink's blanking).
      watch->ForceBlack();
      watch->UnforceBlack();
    }
    ASSERT_EQ(watch->FVideoShown(), shown);
    // Cleared just before the dialog opens, so the counts leave out the blanking done to prepare
    // the pass.
    media.calls.clear();
    watching->OnDialogOpening();
    EXPECT_EQ(media.Count("SetBlank 1 "), 1) << shown;
    EXPECT_EQ(watch->IsInputReady(), 0) << shown;
    watching->OnDialogClosed();
    // The expected count equals the former state: one unblank if the video was visible, none if it
    // was already black. Unblanking in the second pass would reveal video that was hidden before
    // the dialog.
    EXPECT_EQ(media.Count("SetBlank 0 "), shown) << shown;
    EXPECT_EQ(watch->IsInputReady(), 1) << shown;
  }
  // Released while the proxy and its manager still exist; TearDown destroys them next.
  watching = nullptr;
}

}  // namespace

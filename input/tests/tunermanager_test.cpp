// The tuner manager on a file-backed database: which tuning source each
// kind of signal source gets, the records a tune hands the capture path
// (read back by offset), the IR source's deferred commit, the serial
// sources' commits, and the grab's and default channel's answers.
#include "input/tunermanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbirkeluformat.h"
#include "input/inputclock.h"
#include "input/irdevice.h"
#include "input/keluirblaster.h"
#include "input/tests/irdbfixture.h"
#include "input/tuningdata.h"
#include "input/tuningsource.h"
#include "mfs/tmtrans.h"
#include "input/dctserial.h"
#include "input/tests/inputtest.h"
#include "platform/serialpeer.h"
#include "runtime/hwcap.h"
#include "runtime/tests/logcapture.h"
#include "testing/kelutest.h"

namespace {

int64_t nowMs = 0;
int64_t TestClock() { return nowMs; }
void NoSleep(int64_t) {}

// What reaches the graph past the tuner manager.
class Probe : public EvtPipeElem {
 public:
  explicit Probe(EvtPipeControl* graph) : EvtPipeElem(graph, "probe") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    seen.push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent> seen;
};

// The blasts the IR emitter is given, and the cable-box link's requests.
class DeviceLog : public IrDevice {
 public:
  int32_t Initialize() override { return 0; }
  int32_t DecodeByte(uint8_t, TvKeyCode*, int32_t*) override { return 0; }
  void QueueBlast(const uint8_t*, int32_t, int64_t, int32_t, int32_t notify, int32_t value, uint16_t tag) override {
    blasts.push_back({notify, value, tag});
  }
  void SetCableLinkEnabled(int32_t enable, const char* table) override {
    linkEnabled = enable;
    linkTable = table ? table : "";
  }
  void TuneCableBox(int32_t channel, int32_t value, uint16_t tag) override { tunes.push_back({channel, value, tag}); }
  struct Call {
    int32_t a, b;
    uint16_t tag;
  };
  std::vector<Call> blasts, tunes;
  int32_t linkEnabled = -1;
  std::string linkTable;
};

int32_t FixedQuality() { return 3; }
int32_t Resolution(int32_t quality, int32_t source) { return 0x40 + quality * 4 + source; }
ZelStatus Rates(int32_t quality, int32_t, int32_t* bitRate, int32_t* maxBitRate) {
  *bitRate = 1000000 + quality;
  *maxBitRate = 2000000 + quality;
  return 0;
}
ZelStatus Filter(int32_t, int32_t source, uint8_t out[5]) {
  for (int32_t i = 0; i < 5; i++) out[i] = static_cast<uint8_t>(0xA0 + i + source);
  return 0;
}

uint32_t Be32(const EvtEvent& e, int32_t at) {
  const uint8_t* b = e.Bytes() + at;
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}
uint16_t Be16(const EvtEvent& e, int32_t at) { return static_cast<uint16_t>(e.Bytes()[at] << 8 | e.Bytes()[at + 1]); }

struct Tuners : irtest::IrDb {
  std::unique_ptr<logtest::BoundSocket> log;
  ref<EvtPipeControl> graph;
  ref<TunerManager> manager;
  ref<Probe> probe;
  ref<DeviceLog> device;

  void SetUp() override {
    IrDb::SetUp();
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
    Capability(0);
    nowMs = 1000;
    InputSetClockForTesting(TestClock);
    InputSetSleepForTesting(NoSleep);
    graph = new (pool) EvtPipeControl();
    manager = new (pool) TunerManager(graph.get(), nullptr);
    probe = new (pool) Probe(graph.get());
    graph->Connect(manager.get(), probe.get());
    device = new (pool) DeviceLog();
    manager->SetIrDevice(device.get());
    // "/Setup" is made with one source; each test lists its own.
    ASSERT_EQ(RemoveSignalSources(pool), 0);
  }
  void TearDown() override {
    graph->Shutdown();  // the edges hold the elements
    manager = nullptr;
    probe = nullptr;
    graph = nullptr;
    device = nullptr;
    InputSetClockForTesting(nullptr);
    InputSetSleepForTesting(nullptr);
    log.reset();
    IrDb::TearDown();
  }
  static void Capability(int digital) {
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=" + std::to_string(digital) + " analog=1\n");
    ZelHwCap::ResetProbeForTesting();
  }
  // A channel of `source`; index -1 marks one made outside the lineup.
  static ref<TuningData> Tuning(int32_t source, uint32_t number, int32_t index = 0) {
    uint32_t words[kDbEntryWords] = {static_cast<uint32_t>(source) << 24, number, 0x7777, 0, 0x500, 0};
    ref<DbChannelListItem> item(new (pool) DbChannelListItem(index, 0, words, nullptr));
    return ref<TuningData>(new (pool) TuningData(item.get()));
  }
  void Callbacks() { manager->SetCallbacks(FixedQuality, Resolution, Rates, Filter); }
  bool Logged(const std::string& text) {
    for (const std::string& line : log->Drain(200))
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<EvtEvent> Seen(int32_t type) {
    std::vector<EvtEvent> out;
    for (const EvtEvent& e : probe->seen)
      if (e.Type() == type) out.push_back(e);
    return out;
  }
};

TEST_F(Tuners, EachSignalTypeGetsItsTuningSource) {
  struct Case {
    int32_t type, connector, method;
    const char* kind;
  };
  const Case cases[] = {
      {1, 2, -1, "InternalTuningSource"}, {2, 1, -1, "InternalTuningSource"}, {4, 2, -1, "InternalTuningSource"},
      {3, 3, 1, "MpgQsvTuningSource"},    {3, 3, 3, "ApgQsvTuningSource"},    {3, 3, 2, "IRTuningSource"},
      {3, 3, -1, "IRTuningSource"},       {5, 3, 4, "IRTuningSource"},        {6, 2, -1, "StelvixTuningSource"},
      {7, 2, -1, "InternalTuningSource"},
  };
  for (const Case& c : cases) ASSERT_EQ(CreateSignalSource(pool, c.type, c.connector, 3, c.method), 0);
  log->Close();  // more records than the socket holds
  manager->LoadTunerLocked();
  ASSERT_EQ(manager->Count(), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(manager->Tuner(static_cast<int32_t>(i))->KindName(), cases[i].kind);
    EXPECT_EQ(manager->Tuner(static_cast<int32_t>(i))->SourceIndex(), static_cast<int32_t>(i));
  }
}

// The log holds only a few records unread: few sources here.
TEST_F(Tuners, LoadingLogsEachKindAndTheStandIn) {
  ASSERT_EQ(CreateSignalSource(pool, 3, 3, 3, 2), 0);
  ASSERT_EQ(CreateSignalSource(pool, 7, 2, 3, -1), 0);
  log->Drain(50);
  manager->LoadTunerLocked();
  std::vector<std::string> lines = log->Drain(200);
  auto has = [&](const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("LoadTunerLocked(): loading 2 signal source(s) on box"));
  EXPECT_TRUE(has("LoadTunerLocked(): adding tuner of type IRTuningSource"));
  EXPECT_TRUE(has("Unknown Signal Type 7, using Fake stand in channel."));
}

TEST_F(Tuners, NoSourcesBuildOneDefaultTunerByUnitKind) {
  for (int digital : {0, 1}) {
    SCOPED_TRACE(digital);
    Capability(digital);
    log->Drain(50);
    manager->LoadTunerLocked();
    ASSERT_EQ(manager->Count(), 1);
    EXPECT_STREQ(manager->Tuner(0)->KindName(), digital ? "StelvixTuningSource" : "InternalTuningSource");
    EXPECT_TRUE(Logged("LoadTuner found no sources. Building a default Tuner 1."));
  }
}

TEST_F(Tuners, InternalTuneRecordsByteForByte) {
  ASSERT_EQ(CreateSignalSource(pool, 2, 1, -1, -1), 0);
  ASSERT_EQ(SetAudioSource(pool, 3), 0);
  manager->LoadTunerLocked();
  Callbacks();
  ASSERT_EQ(manager->GrabTunerLocked(Tuning(0, 0x10021).get(), -1, 1, 1, 1, 0, 0x4242), 0);
  std::vector<EvtEvent> t = Seen(kTunerRecordTuning), f = Seen(kTunerRecordFilter), done = Seen(kTunerTuneDone);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(done.size(), 1u);
  const EvtEvent& r = t[0];
  EXPECT_EQ(Be32(r, 0), 21u);
  EXPECT_EQ(Be32(r, 4), 2000003u);  // no variable bit rate: the maximum
  EXPECT_EQ(Be32(r, 8), 2000003u);
  EXPECT_EQ(Be16(r, 12), 0x0021);  // selector: the number's low half
  EXPECT_EQ(Be16(r, 14), 0x0021);
  EXPECT_EQ(r.Byte(16), 1);
  EXPECT_EQ(r.Byte(17), 4);  // cable type 3 (the default) plans 4
  EXPECT_EQ(r.Byte(18), 1);  // audio source 3
  EXPECT_EQ(r.Byte(19), 0x40 + 3 * 4 + 0);
  EXPECT_EQ(r.Byte(20), 1);
  EXPECT_EQ(r.Byte(21), 4);
  EXPECT_EQ(r.Byte(22), 0);
  EXPECT_EQ(Be32(f[0], 0), 36u);
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(f[0].Byte(4 + i), 0xA0 + i);
  EXPECT_EQ(done[0].Word(1), 1u);
  EXPECT_EQ(done[0].Word(2), 0x4242u);
}

TEST_F(Tuners, ChannelsOutsideTheLineupSelectTheLineInputs) {
  ASSERT_EQ(CreateSignalSource(pool, 1, 2, -1, -1), 0);
  manager->LoadTunerLocked();
  struct Case {
    uint32_t number;
    int32_t index;
    uint16_t selector;
  };
  for (const Case& c : {Case{0, -1, 0xFFFF}, Case{1, -1, 0xFFFE}, Case{1, 3, 1}, Case{2, -1, 2}}) {
    probe->seen.clear();
    ASSERT_EQ(manager->GrabTunerLocked(Tuning(0, c.number, c.index).get(), 0, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(Seen(kTunerRecordTuning).size(), 1u);
    EXPECT_EQ(Be16(Seen(kTunerRecordTuning)[0], 12), c.selector) << c.number << " " << c.index;
    EXPECT_EQ(Seen(kTunerRecordTuning)[0].Byte(17), 0);  // antenna, NTSC
  }
  // No channel number at all.
  EXPECT_EQ(manager->GrabTunerLocked(Tuning(0, kDbNoChannelNumber).get(), 0, 0, 0, 0, 0, 1), errTunerNoChannel);
}

TEST_F(Tuners, GrabWithoutChannelOrTunerIsRefused) {
  ASSERT_EQ(CreateSignalSource(pool, 1, 2, -1, -1), 0);
  manager->LoadTunerLocked();
  log->Drain(50);
  ref<TuningData> empty(new (pool) TuningData(nullptr));
  EXPECT_EQ(manager->GrabTunerLocked(nullptr, 0, 0, 0, 0, 0, 1), errTunerNoTuner);
  EXPECT_EQ(manager->GrabTunerLocked(empty.get(), 0, 0, 0, 0, 0, 1), errTunerNoTuner);
  EXPECT_EQ(manager->GrabTunerLocked(Tuning(1, 5).get(), 0, 0, 0, 0, 0, 1), errTunerNoTuner);
  EXPECT_EQ(manager->GrabTunerLocked(Tuning(-1, 5).get(), 0, 0, 0, 0, 0, 1), errTunerNoTuner);
  EXPECT_TRUE(Logged("GrabTunerLocked: No tuner found with iSource = 1"));
  EXPECT_TRUE(probe->seen.empty());
  // Black on a change when nothing serves the channel.
  EXPECT_EQ(manager->FBlackChannelChange(Tuning(4, 5).get()), 1);
  EXPECT_EQ(manager->FBlackChannelChange(nullptr), 1);
}

TEST_F(Tuners, ExternalSelectorsByConnector) {
  struct Case {
    int32_t connector;
    int16_t selector;
  };
  const Case cases[] = {{1, 61}, {3, -1}, {5, -2}, {7, -3}, {9, -4}};
  for (const Case& c : cases) ASSERT_EQ(CreateSignalSource(pool, 3, c.connector, 3, 1), 0);
  ASSERT_EQ(SetSignalSourceRFChannel(pool, 0, 61), 0);
  ASSERT_EQ(SetVBRSetting(pool, 2, 1), 0);
  log->Close();  // every commit fails without a receiver, logged
  manager->LoadTunerLocked();
  Callbacks();
  for (int32_t i = 0; i < 5; i++) {
    auto* source = static_cast<MpgQsvTuningSource*>(manager->Tuner(i));
    source->aSerialM.SetTimings(QsvTimings{0, 1, 1, 0, 1, 1});
    probe->seen.clear();
    EXPECT_EQ(manager->GrabTunerLocked(Tuning(i, 44).get(), 2, 1, 0, 0, 0, 9), 0);
    ASSERT_EQ(Seen(kTunerRecordTuning).size(), 1u);
    const EvtEvent r = Seen(kTunerRecordTuning)[0];
    EXPECT_EQ(static_cast<int16_t>(Be16(r, 12)), cases[i].selector) << i;
    EXPECT_EQ(Be16(r, 14), 44);
    EXPECT_EQ(Be32(r, 4), i == 2 ? 1000002u : 2000002u);  // variable bit rate on source 2
    EXPECT_EQ(r.Byte(19), 0x40 + 2 * 4 + i);
    EXPECT_EQ(Seen(kTunerTuneDone).size(), 1u);
  }
}

TEST_F(Tuners, IrBurstCommitsTheLastChannelOnce) {
  ASSERT_EQ(CreateSignalSource(pool, 5, 3, 3, 2), 0);
  ASSERT_EQ(SetSignalSourceIrCode(pool, 0, 10500), 0);
  ASSERT_EQ(SetSignalSourceDigitDelay(pool, 0, 40), 0);
  using K = DbIrKeluFormatData;
  const DbAttrId digits[] = {K::kAttrDig0, K::kAttrDig1, K::kAttrDig2, K::kAttrDig3, K::kAttrDig4,
                             K::kAttrDig5, K::kAttrDig6, K::kAttrDig7, K::kAttrDig8, K::kAttrDig9};
  std::vector<std::pair<DbAttrId, irtest::Values>> attrs;
  for (int32_t d = 0; d < 10; d++) attrs.push_back({digits[d], {0, 48, 1, 0, d + 1, 100}});
  StoreKelu(10500, attrs);
  manager->LoadTunerLocked();
  auto* ir = static_cast<IRTuningSource*>(manager->Tuner(0));
  ASSERT_STREQ(ir->KindName(), "IRTuningSource");
  EXPECT_EQ(ir->nTypeM, 'C');
  EXPECT_EQ(ir->pBlasterM->Ready(), 1);
  for (uint32_t channel : {7u, 8u, 9u}) {
    EXPECT_EQ(manager->GrabTunerLocked(Tuning(0, channel).get(), 0, 1, 0, 0, 0, static_cast<uint16_t>(channel)), 0);
    nowMs += 200;
    manager->HeartBeat();
  }
  EXPECT_TRUE(device->blasts.empty());
  // The IR source tells nothing itself: its blast does, once sent.
  EXPECT_TRUE(Seen(kTunerTuneDone).empty());
  nowMs += 300;  // 500 after the third: not yet past the delay
  manager->HeartBeat();
  EXPECT_TRUE(device->blasts.empty());
  nowMs += 1;
  manager->HeartBeat();
  ASSERT_EQ(device->blasts.size(), 1u);
  EXPECT_EQ(device->blasts[0].b, 1);
  EXPECT_EQ(device->blasts[0].tag, 9);
  nowMs += 1000;
  manager->HeartBeat();
  EXPECT_EQ(device->blasts.size(), 1u);
  // Every tune set up the capture at once.
  EXPECT_EQ(Seen(kTunerRecordTuning).size(), 3u);
}

TEST_F(Tuners, SerialCableCommitGoesToTheLinkWithItsTag) {
  ASSERT_EQ(CreateSignalSource(pool, 5, 3, 3, 4), 0);
  ref<SerialCableTuningSource> source(new (pool) SerialCableTuningSource(manager.get(), 0, nullptr));
  EXPECT_EQ(device->linkEnabled, 1);
  ref<TuningData> t = Tuning(0, 612);
  EXPECT_EQ(source->Tune(t.get(), 0, 1, 0, 0, 0, 0x31), 0);
  ASSERT_EQ(device->tunes.size(), 1u);
  EXPECT_EQ(device->tunes[0].a, 612);
  EXPECT_EQ(device->tunes[0].b, 1);
  EXPECT_EQ(device->tunes[0].tag, 0x31);
  // The link answers the tune itself.
  EXPECT_TRUE(Seen(kTunerTuneDone).empty());
  EXPECT_EQ(Seen(kTunerRecordTuning).size(), 1u);
}

// A lineup may hold satellite channels on a unit without the satellite
// board (a guide stored from elsewhere): nothing there takes the record or
// answers it, so the tune is refused at once instead of staying pending.
TEST_F(Tuners, SatelliteTuneOnAUnitWithoutASatelliteTunerIsRefused) {
  ASSERT_EQ(CreateSignalSource(pool, 6, 2, -1, -1), 0);
  manager->LoadTunerLocked();
  ASSERT_STREQ(manager->Tuner(0)->KindName(), "StelvixTuningSource");
  log->Drain(50);
  EXPECT_EQ(manager->GrabTunerLocked(Tuning(0, 0x123).get(), 0, 0, 0, 0, 1, 0x5151), errTunerNoTuner);
  EXPECT_TRUE(Seen(kTunerRecordSatellite).empty());
  EXPECT_TRUE(Seen(kTunerTuneDone).empty());
  EXPECT_TRUE(Logged("No satellite tuner on this unit: channel 291 not tuned"));
}

TEST_F(Tuners, SatelliteRecordWithoutServicesIsPostedAndRefused) {
  Capability(1);
  ASSERT_EQ(CreateSignalSource(pool, 6, 2, -1, -1), 0);
  manager->LoadTunerLocked();
  log->Drain(50);
  // A channel without guide data tunes the fallback, which has no stream:
  // no service is left, and the record still goes out.
  EXPECT_EQ(manager->GrabTunerLocked(Tuning(0, 0x123).get(), 0, 1, 1, 1, 1, 0x5151), errTunerNoServices);
  std::vector<EvtEvent> r = Seen(kTunerRecordSatellite);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Be32(r[0], 0), 54u);
  EXPECT_EQ(Be32(r[0], 4), 0x123u);
  EXPECT_EQ(Be16(r[0], 12), 0xFFFF);
  EXPECT_EQ(Be16(r[0], 18), 0x5151);
  EXPECT_EQ(r[0].Byte(22), 0);
  EXPECT_EQ(r[0].Byte(25), 1);
  EXPECT_EQ(r[0].Byte(26), 1);
  EXPECT_EQ(r[0].Byte(27), 0);  // awaited
  for (int32_t i = 28; i < 32; i++) EXPECT_EQ(r[0].Byte(i), 0);
  EXPECT_TRUE(Logged("No available services"));
  EXPECT_TRUE(Seen(kTunerTuneDone).empty());
}

// A viewer-class transaction has just started: a flagged standard-class
// thread is held off for the window, and each retry backs off for seconds.
// A tune runs under the video manager's lock, which the heartbeat and the
// key thread wait on; its look-up must not wait out that hold-off. Held off,
// every run of the look-up would end with the hold-off and the tune would
// go out without a frequency.
TEST_F(Tuners, SatelliteLookUpDoesNotYieldToTheBackgroundHoldOff) {
  Capability(1);
  ASSERT_EQ(CreateSignalSource(pool, 6, 2, -1, -1), 0);
  manager->LoadTunerLocked();
  log->Drain(50);
  TmHoldoff* holdoff = TmHoldoffRecord();
  ASSERT_NE(holdoff, nullptr);
  // The test runs as one flagged standard-class thread of the box.
  ZelThread* before = ZelThread::Current();
  ref<ZelThread> made;
  if (!before) {
    made = new (pool) ZelThread(nullptr, "tunetest");
    ZelThread::SetCurrent(made.get());
  }
  ZelThread* self = ZelThread::Current();
  const uint32_t savedFlag = self->GetUserFlag();
  const int32_t savedClass = self->nRtClassM;
  self->SetUserFlag(1);
  self->nRtClassM = kRtStandard;
  const char* backoff = getenv("MFS_RETRY_BACKOFF_TICKS");
  const std::string savedBackoff = backoff ? backoff : "";
  setenv("MFS_RETRY_BACKOFF_TICKS", "0", 1);  // a held-off run fails fast
  holdoff->rtClassM = kRtViewer;
  holdoff->startM.Now();
  {
    TmTransaction check;  // the hold-off is in force for this thread
    EXPECT_EQ(check.Status(), errTmBackgroundHoldoff);
  }
  ZelStatus grabbed = manager->GrabTunerLocked(Tuning(0, 0x321).get(), 0, 0, 0, 0, 1, 0x0707);
  if (backoff)
    setenv("MFS_RETRY_BACKOFF_TICKS", savedBackoff.c_str(), 1);
  else
    unsetenv("MFS_RETRY_BACKOFF_TICKS");
  const uint32_t flagAfter = self->GetUserFlag();
  self->SetUserFlag(savedFlag);
  self->nRtClassM = savedClass;
  ZelThread::SetCurrent(before);
  // The channel has no guide data: the fallback of network 0, transponder
  // 0 on its default port, and no service.
  EXPECT_EQ(grabbed, errTunerNoServices);
  std::vector<EvtEvent> r = Seen(kTunerRecordSatellite);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Be32(r[0], 8), 97400u);
  EXPECT_EQ(r[0].Byte(20), 1);
  EXPECT_EQ(Be16(r[0], 18), 0x0707);
  EXPECT_FALSE(Logged("Tuning will not occur"));
  EXPECT_EQ(flagAfter, 1u);  // the thread is a background one again
}

// The look-up of a satellite grab can run first, without the video
// manager's lock; the grab it is offered to uses its answer and does not
// look up again. An offer for another channel is not used, and no offer
// outlives the grab it was made for.
TEST_F(Tuners, SatelliteGrabUsesTheLookUpOfferedForItsChannel) {
  Capability(1);
  ASSERT_EQ(CreateSignalSource(pool, 6, 2, -1, -1), 0);
  manager->LoadTunerLocked();
  log->Drain(50);
  // Logged by each look-up of a channel without guide data.
  const std::string lookedUp = "DIGITAL TUNE: Failed to get tuning params";
  ref<TuningData> first = Tuning(0, 0x321);
  ref<TuneLookUp> lookUp = manager->PrepareLookUp(first.get());
  ASSERT_TRUE(lookUp);
  EXPECT_FALSE(lookUp->FRan());
  lookUp->Run();
  ASSERT_TRUE(lookUp->FRan());
  EXPECT_TRUE(Logged(lookedUp));
  // The look-up's answer follows the channel's object (and the audio).
  struct Case {
    uint32_t number;
    uint32_t channelFile;
    bool looksUpAgain;
  };
  for (const Case& c : {Case{0x321, 0x7777, false}, Case{0x322, 0x7778, true}}) {
    uint32_t words[kDbEntryWords] = {0, c.number, c.channelFile, 0, 0x500, 0};
    ref<DbChannelListItem> item(new (pool) DbChannelListItem(0, 0, words, nullptr));
    ref<TuningData> tuning(new (pool) TuningData(item.get()));
    probe->seen.clear();
    manager->OfferLookUp(lookUp.get());
    EXPECT_EQ(manager->GrabTunerLocked(tuning.get(), 0, 0, 0, 0, 1, 0x0808), errTunerNoServices);
    EXPECT_EQ(Logged(lookedUp), c.looksUpAgain) << c.number;
    EXPECT_FALSE(manager->TakeLookUp()) << "the grab withdrew the offer";
    std::vector<EvtEvent> r = Seen(kTunerRecordSatellite);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Be32(r[0], 4), c.number);
    EXPECT_EQ(Be32(r[0], 8), 97400u);
  }
}

TEST_F(Tuners, DefaultChannelOfAnEmptyLineup) {
  ref<DbChannelListItem> item = manager->GetDefaultChannel();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetNumber(), 100u);
  EXPECT_EQ(item->indexM, -1);
  // No last channel: the start channel is the default one.
  ref<DbChannelListItem> start = manager->GetStartChannel();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->GetNumber(), 100u);
  EXPECT_EQ(manager->TunerCount(), 1);
  ASSERT_EQ(SetTunerCount(pool, 2), 0);
  EXPECT_EQ(manager->TunerCount(), 2);
}

// The media manager gets both records first; its refusal keeps them out of
// the graph and fails the tune.
TEST_F(Tuners, MediaManagerFirstAndItsRefusal) {
  struct Media : TunerMediaTarget {
    std::vector<std::pair<int32_t, EvtEvent>> got;
    ZelStatus answer = 0;
    ZelStatus PostToSourceDeferred(int32_t input, const EvtEvent& record) override {
      got.push_back({input, record});
      return answer;
    }
  } sink;
  ref<TunerManager> withMedia(new (pool) TunerManager(graph.get(), &sink));
  graph->Connect(withMedia.get(), probe.get());
  ASSERT_EQ(CreateSignalSource(pool, 1, 2, -1, -1), 0);
  ASSERT_EQ(CreateSignalSource(pool, 3, 3, 3, 3), 0);
  withMedia->LoadTunerLocked();
  for (int32_t source : {0, 1}) {
    SCOPED_TRACE(source);
    sink.got.clear();
    sink.answer = 0;
    probe->seen.clear();
    if (source == 1) static_cast<ApgQsvTuningSource*>(withMedia->Tuner(1))->aSerialM.SetTimings(QsvTimings{0, 1, 1, 0, 1, 1});
    ASSERT_EQ(withMedia->GrabTunerLocked(Tuning(source, 12).get(), 0, 1, 0, 0, 0, 5), 0);
    ASSERT_EQ(sink.got.size(), 2u);
    EXPECT_EQ(sink.got[0].first, 1);
    EXPECT_EQ(sink.got[0].second.Type(), kTunerRecordTuning);
    EXPECT_EQ(sink.got[1].second.Type(), kTunerRecordFilter);
    EXPECT_EQ(Seen(kTunerRecordTuning).size(), 1u);
    sink.answer = 0xffff;
    probe->seen.clear();
    EXPECT_EQ(withMedia->GrabTunerLocked(Tuning(source, 12).get(), 0, 1, 0, 0, 0, 6), 0xffff);
    EXPECT_TRUE(Seen(kTunerRecordTuning).empty());
    EXPECT_TRUE(Seen(kTunerTuneDone).empty());
  }
  graph->DisconnectAll(withMedia.get());
}

// The real device loop drives the cable box's link: the serial source's
// commit reaches the box, and the box's confirmation comes back as the
// tune-done notice with the input and the sequence.
TEST_F(Tuners, SerialCableTuneIsConfirmedByTheBoxWithItsTag) {
  struct CableDevice : IrDevice {
    int32_t Initialize() override { return 0; }
    int32_t DecodeByte(uint8_t, TvKeyCode*, int32_t*) override { return 0; }
  };
  KeluCableBoxKnobs knobs;
  knobs.firmware = "08.10";
  pid_t peer = KeluSerialPeerStartCableBox(knobs);
  ASSERT_GT(peer, 0);
  ref<CableDevice> cable(new (pool) CableDevice());
  manager->SetIrDevice(cable.get());
  ref<inputtest::RecordingSource> source(new (pool) inputtest::RecordingSource());
  std::thread loop([&] { cable->Start(source.get()); });
  ASSERT_EQ(CreateSignalSource(pool, 5, 3, 3, 4), 0);
  ref<SerialCableTuningSource> tuner(new (pool) SerialCableTuningSource(manager.get(), 0, nullptr));
  EXPECT_TRUE(kelutest::Eventually([&] { return cable->IsCableLinkUp() != 0; }));
  // Asked while the link is still in its status and channel dialogue: the
  // tune waits for it, and is done only once the box took the keys.
  EXPECT_EQ(tuner->Tune(Tuning(0, 125).get(), 0, 1, 0, 0, 0, 0x31), 0);
  EXPECT_TRUE(kelutest::Eventually([&] {
    for (const std::string& call : source->Calls())
      if (call == "done 49 1") return true;
    return false;
  }));
  EXPECT_EQ(KeluSerialPeerChannel(), 125);
  std::vector<std::string> record = KeluSerialPeerRecord();
  EXPECT_NE(std::find(record.begin(), record.end(), "key 5"), record.end());
  // The box's own dialogue, then a second tune by stepping.
  EXPECT_EQ(tuner->Tune(Tuning(0, 126).get(), 0, 1, 0, 0, 0, 0x32), 0);
  EXPECT_TRUE(kelutest::Eventually([&] {
    for (const std::string& call : source->Calls())
      if (call == "done 50 1") return true;
    return false;
  }));
  EXPECT_EQ(KeluSerialPeerChannel(), 126);
  cable->Stop();
  loop.join();
  manager->SetIrDevice(device.get());
  KeluSerialPeerStop(peer);
}

}  // namespace

// The presentation tag parser over a live cache on a mounted volume, its
// events kept by a probe master: a preview shown, kept, changed, withdrawn,
// records of the other kinds, sizes that do not fit, and the operations
// without an upstream.
#include "media/tags/zelprestagparser.h"

#include "media/tags/tests/outputkit.h"
#include "runtime/zelbyteorder.h"

namespace {

using outputtest::DataSeg;
using outputtest::Probe;

using Bytes = std::vector<uint8_t>;

// A version-2 preview record: program 0x10009, position (400, 100),
// duration 30, code 0x5A5, prefixes 'E' 'P', mode 3, reference 200.
Bytes Record() {
  return {0, 0, 0, 1, 0, 1, 0, 9, 1, 0x90, 0, 100, 0, 30, 5, 0xA5, 'E', 'P', 3, 200, 0, 0, 0, 0};
}
Bytes With(Bytes r, size_t at, uint8_t value) {
  r[at] = value;
  return r;
}

class PresTagParserTest : public outputtest::OutputVolume {
 protected:
  void SetUp() override {
    OutputVolume::SetUp();
    master = new (pool) Probe(control, "master");
    control->SetMaster(master.get());
    live = Live(control);
    parser = new (pool) ZelPresTagParser(control, live, "", 512);
  }
  void TearDown() override {
    parser = nullptr;
    master = nullptr;
    OutputVolume::TearDown();
  }
  ref<Probe> master;
  ZelClipCache* live = nullptr;
  ref<ZelPresTagParser> parser;
};

TEST_F(PresTagParserTest, PreviewsAreShownChangedAndWithdrawnOncePerChange) {
  Bytes r = Record();
  Bytes moved = With(r, 9, 0x91);
  // Expected: 0 nothing, 1 shown (with the record), 2 other kind, 3 withdrawn.
  struct Step {
    const char* what;
    std::vector<DataSeg> segs;
    std::vector<std::pair<int, Bytes>> events;
  } steps[] = {
      {"no data segments, nothing shown", {}, {}},
      {"first preview", {{r}}, {{1, r}}},
      {"the same preview", {{r}}, {}},
      {"only the duration changed", {{With(r, 13, 31)}}, {}},
      {"only referenceHigh changed", {{With(r, 22, 7)}}, {}},
      {"moved", {{moved}}, {{1, moved}}},
      {"a value-1 record of 20 bytes: seen, kept", {{Bytes(moved.begin(), moved.begin() + 20)}}, {}},
      {"no data segments: withdrawn", {}, {{3, moved}}},
      {"again", {}, {}},
      {"a value-2 record, inline", {{{0, 2}}}, {{2, {}}}},
      {"value 3 with a preview after it", {{{0, 0, 0, 3, 9, 9, 9, 9}}, {r}}, {{2, {}}, {1, r}}},
      {"value 3 again, preview gone", {{{0, 0, 0, 3}}}, {{2, {}}, {3, r}}},
      {"other values pass", {{{0, 0, 0, 4}}, {{0, 7}}}, {}},
  };
  uint8_t seed = 0;
  for (const Step& s : steps) ASSERT_EQ(0, Produce(live, seed++, s.segs)) << s.what;
  seed = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    master->Clear();
    EXPECT_EQ(seed++, Probe::Take(parser.get())) << "the buffer passes unchanged";
    std::vector<EvtEvent> got = master->Events();
    ASSERT_EQ(s.events.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
      const uint8_t* e = got[i].Bytes();
      int kind = s.events[i].first;
      EXPECT_EQ(kind == 2 ? 0x2002Cu : 0x1002Cu, ZelGetBe32(e));
      if (kind == 2) {
        EXPECT_TRUE(std::all_of(e + 4, e + 32, [](uint8_t x) { return x == 0; }));
        continue;
      }
      const Bytes& rec = s.events[i].second;
      EXPECT_EQ(Bytes(rec.begin() + 4, rec.begin() + 21), Bytes(e + 4, e + 21));
      EXPECT_EQ(kind == 1 ? 1 : 0, e[21]);
      EXPECT_EQ(Bytes(rec.begin() + 22, rec.begin() + 24), Bytes(e + 22, e + 24));
      EXPECT_TRUE(std::all_of(e + 26, e + 32, [](uint8_t x) { return x == 0; }));
    }
  }
}

// A reset (a new program on the output) makes the preview still on the
// air new again: the next buffer that carries it tells it once more.
TEST_F(PresTagParserTest, AResetTellsAPreviewStillOnTheAirAgain) {
  for (uint8_t seed = 0; seed < 4; seed++) ASSERT_EQ(0, Produce(live, seed, {{Record()}}));
  std::vector<size_t> told;
  for (int32_t i = 0; i < 4; i++) {
    master->Clear();
    if (i == 2) parser->ResetTags();
    EXPECT_EQ(i, Probe::Take(parser.get()));
    told.push_back(master->Events().size());
    for (const EvtEvent& e : master->Events()) EXPECT_EQ(1, e.Bytes()[21]) << "shown, never withdrawn";
  }
  EXPECT_EQ(told, (std::vector<size_t>{1, 0, 1, 0}));
}

TEST_F(PresTagParserTest, TheTimeStampIsTheWallClockInTenMilliseconds) {
  ASSERT_EQ(0, Produce(live, 1, {{Record()}}));
  ZelTime before, after;
  before.SetNow();
  EXPECT_EQ(1, Probe::Take(parser.get()));
  after.SetNow();
  ASSERT_EQ(1u, master->Events().size());
  auto stamp = [](const ZelTime& t) {
    return static_cast<uint16_t>(static_cast<int32_t>(static_cast<uint32_t>(t.Value() / 1000000)) / 10);
  };
  uint16_t got = ZelGetBe16(master->Events()[0].Bytes() + 24);
  // Within the two readings, modulo 16 bits.
  EXPECT_LE(static_cast<uint16_t>(got - stamp(before)), static_cast<uint16_t>(stamp(after) - stamp(before)));
}

TEST_F(PresTagParserTest, WithoutAnUpstreamAndTheOperationsItForwards) {
  ref<ZelPresTagParser> alone = new (pool) ZelPresTagParser(control, nullptr, "alone", 513);
  ref<ZelXfrmBuf> b;
  EXPECT_EQ(errXfrmNoResource, alone->next(&b, nullptr));
  EXPECT_EQ(errXfrmNoResource, alone->cancelNext());
  EXPECT_EQ(0, alone->releaseEmptyBuf(nullptr));
  EXPECT_EQ(1, alone->cancelAlloc());
  EXPECT_NE(0, alone->push(nullptr));
  EXPECT_EQ(errXfrmNotSupported, alone->nextUnlocking(&b, nullptr, nullptr));
  b = new (pool) ZelXfrmBuf(kOwnerMom);
  EXPECT_EQ(errXfrmNotSupported, alone->allocEmptyBuf(&b, nullptr));
  EXPECT_FALSE(b) << "the caller's reference is dropped";
  EXPECT_EQ(PROPAGATE, alone->Classify(EvtEvent::Make(44, 1)));
  EXPECT_EQ(1, alone->IsSubscribed(12345));
  EXPECT_EQ(0, alone->connectTo(live));
  // Now it reads through; a cancel is the upstream's (no next inside).
  ASSERT_EQ(0, Produce(live, 5));
  EXPECT_EQ(5, Probe::Take(alone.get()));
  EXPECT_EQ(0, alone->cancelNext());
}

}  // namespace

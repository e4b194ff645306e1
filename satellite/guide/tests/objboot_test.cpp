// The boot and category-system objects read from encoded streams: the
// records they hand the runlet item, carousels and boot cycle times, the
// card's SCID message, BCD orbital positions, and labels kept only when
// their condition holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgcategorylabel.h"
#include "db/schema/dbapgcategorysystem.h"
#include "db/schema/dbapgfrequency.h"
#include "db/schema/dbapgnetwork.h"
#include "db/schema/dbapgsatellite.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/objboot.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/tests/objfixture.h"
#include "testing/guideenc/objects.h"

namespace {

using guideenc::Bytes;

// The cast is unchecked: the last Parse must have been of a kApgBoot object.
ApgBootObject* BootOf(objtest::Structure* s) { return static_cast<ApgBootObject*>(s->object.get()); }
using objtest::Structure;
using objtest::Text;

// A card that notes the SCIDs sent to it. The other calls answer zero or success and leave their
// output arguments untouched, so a test must not read those.
class CardMessages : public ApgCamInterfaceBase {
 public:
  explicit CardMessages(ZelMempool* pool) : ApgCamInterfaceBase(pool) {}
  ZelStatus SendGetPurchaseAction(uint32_t, uint32_t, uint8_t, uint8_t*, uint8_t*, uint32_t*) override {
    return kZelOk;
  }
  uint32_t GetCardId() override { return 0; }
  ZelStatus GetCardMessage(ref<ZelString>*, uint8_t*) override { return kZelOk; }
  uint8_t GetCss() override { return 0; }
  void SetCss(uint8_t) override {}
  uint8_t GetCwStat() override { return 0; }
  void SetCwStat(uint8_t) override {}
  void SetMarketId(uint8_t) override {}
  // Casts without looking at the message's type, so a test using this card may only provoke
  // SetCapScid messages.
  ZelStatus SendMessage(CamMsg* m) override {
    scids.push_back(static_cast<SetCapScid*>(m)->GetScid());
    return kZelOk;
  }
  int32_t GetMarketId(uint8_t*) override { return 0; }
  // In order of sending and kept across several parses; the test compares the whole list, so a
  // repeated message would fail it as well.
  std::vector<uint16_t> scids;
};

TEST_F(Structure, BootObjectBuildsNetworksSatellitesAndFrequencies) {
  guideenc::BootShape shape;
  shape.rootCategorySystem = 0x4D01;
  shape.caScid = 0x1F0;
  shape.pipScid = 0x1F1;
  shape.carouselHours = {2, 24, 168};
  guideenc::BootNetwork first;
  first.networkId = 0x65;
  first.frequencyIndex = 7;
  first.firstTwoBits = 2;
  first.scid = 0xABC;
  first.secondTwoBits = 1;
  first.secondScid = 0x123;
  // The first network gives its own cycle time, as 0, while the second gives none. That separates
  // the two fallbacks checked at the end: 0 turns into 4, and a missing value is taken from the
  // boot object, 9.
  first.descriptors = {guideenc::BootCycleTimeDescriptor(0),
                       guideenc::SatelliteDescriptor(0x1010, 1, {{0x2A07, {0x12345, 0xFFFFF}}, {0x0101, {}}})};
  guideenc::BootNetwork second;
  second.networkId = 0x66;
  shape.networks = {first, second};
  // The boot's own cycle time, and a satellite outside any network.
  shape.descriptors = {guideenc::BootCycleTimeDescriptor(9), guideenc::SatelliteDescriptor(0x0099, 0, {})};
  ASSERT_EQ(Parse(kApgBoot, 0x1001, 5, guideenc::BootBody(shape)), 0);

  auto boots = item->Of<DbApgBoot>();
  ASSERT_EQ(boots.size(), 1u);
  DbApgBoot* boot = boots[0];
  ref<ZelString> id;
  boot->GetServerId(&id);
  // The server id is the letter A and the object id in eight hex digits, so 0x1001 gives
  // A00001001. The version passed to Parse, 5, becomes the server version.
  EXPECT_EQ(Text(id.get()), "A00001001");
  EXPECT_EQ(boot->GetServerVersion(), 5);
  EXPECT_EQ(boot->GetCaScid(), 0x1F0);
  EXPECT_EQ(boot->GetPipScid(), 0x1F1);
  EXPECT_EQ(boot->GetRootCategorySystem(), (DbObjId{0x4D01, 0x4D}));
  EXPECT_EQ(boot->GetNetworksCount(), 2);

  auto networks = item->Of<DbApgNetwork>();
  ASSERT_EQ(networks.size(), 2u);
  EXPECT_EQ(networks[0]->GetNetworkId(), 0x65);
  auto satellites = item->Of<DbApgSatellite>();
  ASSERT_EQ(satellites.size(), 1u) << "the satellite outside a network is skipped";
  // The position is BCD, one decimal digit in each four bits: 0x1010 reads as 1010, where a plain
  // integer would give 4112.
  EXPECT_EQ(satellites[0]->GetOrbitalPosition(), 1010);
  EXPECT_EQ(satellites[0]->GetDirection(), 1);
  EXPECT_EQ(satellites[0]->GetFrequencyCount(), 2);
  auto frequencies = item->Of<DbApgFrequency>();
  ASSERT_EQ(frequencies.size(), 2u);
  EXPECT_EQ(frequencies[0]->GetParameters(), 0x2A07);
  ASSERT_EQ(frequencies[0]->GetLnbCount(), 2);
  EXPECT_EQ(frequencies[0]->GetLnb(0), 0x12345);
  // All twenty bits set must come back whole; a value cut to 16 bits or taken as signed would show
  // here.
  EXPECT_EQ(frequencies[0]->GetLnb(1), 0xFFFFF);
  EXPECT_EQ(frequencies[1]->GetLnbCount(), 0);
  // Parents: boot (none), network (boot), satellite (network), frequency (satellite).
  ASSERT_EQ(item->records.size(), 6u);
  EXPECT_EQ(item->parents[0], nullptr);
  EXPECT_EQ(item->parents[1], boot);
  EXPECT_EQ(item->parents[2], networks[0]);
  EXPECT_EQ(item->parents[3], satellites[0]);

  ApgBootObject* b = BootOf(this);
  EXPECT_EQ(b->carouselCountM, 3);
  // All eight slots are compared, so the five without a carousel have to read 0 and not hold
  // leftovers.
  EXPECT_EQ((std::vector<uint16_t>(b->carouselHoursM, b->carouselHoursM + 8)),
            (std::vector<uint16_t>{2, 24, 168, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(logs->Saw("Carousel[2] is 168 hours"));
  ASSERT_EQ(b->networksM.Count(), 2);
  // The list holds the networks in stream order, so index 0 is 0x65 and index 1 is 0x66. The cast
  // reaches the fields that the list's element type does not offer.
  auto info = [&](int i) { return static_cast<ApgBootNetwork*>(b->networksM.Get(i).get()); };
  EXPECT_EQ(info(0)->networkId, 0x65);
  EXPECT_EQ(info(0)->frequencyIndex, 7);
  EXPECT_EQ(info(0)->firstTwoBits, 2);
  EXPECT_EQ(info(0)->scid, 0xABC);
  EXPECT_EQ(info(0)->secondTwoBits, 1);
  EXPECT_EQ(info(0)->secondScid, 0x123);
  EXPECT_EQ(info(0)->bootCycleTime, 4) << "a zero cycle time becomes 4";
  EXPECT_TRUE(logs->Saw("Got a Zero BOOT_CYCLE_TIME from Stelvix for network"));
  EXPECT_EQ(info(1)->bootCycleTime, 9) << "no descriptor: the boot object's own";
}

TEST_F(Structure, BootCycleTimeDefaultsAndTheCardsScid) {
  ref<CardMessages> card = new (pool) CardMessages(pool);
  // The card has to be in place before Parse, because the SCID is sent while the boot object is
  // being read.
  ApgSetGuideCardInterface(card.get());
  guideenc::BootShape shape;
  shape.caScid = 0x1F0;
  shape.networks = {guideenc::BootNetwork{}};
  ASSERT_EQ(Parse(kApgBoot, 1, 1, guideenc::BootBody(shape)), 0);
  // Neither the boot object nor its network carries a cycle time here, so both end at 4.
  EXPECT_EQ(BootOf(this)->defaultBootCycleTimeM, 4);
  EXPECT_EQ(static_cast<ApgBootNetwork*>(BootOf(this)->networksM.Get(0).get())->bootCycleTime, 4);
  EXPECT_EQ(card->scids, (std::vector<uint16_t>{0x1F0}));

  // The variable changes only what the card is told: it gets 123, while the record goes on showing
  // 0x1F0 from the stream.
  setenv("APG_CA_SCID", "123", 1);
  shape.networks.clear();
  shape.descriptors = {guideenc::BootCycleTimeDescriptor(0)};
  ASSERT_EQ(Parse(kApgBoot, 1, 2, guideenc::BootBody(shape)), 0);
  EXPECT_EQ(card->scids, (std::vector<uint16_t>{0x1F0, 123}));
  EXPECT_TRUE(logs->Saw("Gonna send SetCapScid(123)"));
  EXPECT_EQ(item->Of<DbApgBoot>()[0]->GetCaScid(), 0x1F0) << "the record keeps the stream's SCID";
  // A missing cycle time also gives 4, so the value alone would not prove that the zero was
  // noticed; the log line does.
  EXPECT_TRUE(logs->Saw("Got a Zero BOOT_CYCLE_TIME from Stelvix for Boot Object "));
  EXPECT_EQ(BootOf(this)->defaultBootCycleTimeM, 4);
}

TEST_F(Structure, LabelsAreKeptOnlyWhenTheirConditionHolds) {
  guideenc::CategorySystemShape shape;
  shape.title = {{0, 0, "Sports"}};
  guideenc::CategoryLabel yes;
  yes.index = 1;
  yes.subcategory = 0x77;
  yes.coreSet = 1;
  yes.text = {{0, 0, "Hockey <b>live</b>"}};
  // An expression of {5, 0} holds and {4, 0} does not. A label with no conditional descriptor,
  // like the third, is kept.
  yes.descriptors = {guideenc::ConditionalDescriptor({5, 0})};
  // Copied so that the two labels differ only in index and condition; nothing but the condition
  // can then explain the missing one.
  guideenc::CategoryLabel no = yes;
  no.index = 2;
  no.descriptors = {guideenc::ConditionalDescriptor({4, 0})};
  guideenc::CategoryLabel plain;
  plain.index = 3;
  shape.labels = {yes, no, plain};
  ASSERT_EQ(Parse(kApgCategorySystem, 0x4D01, 2, guideenc::CategorySystemBody(shape)), 0);

  auto systems = item->Of<DbApgCategorySystem>();
  ASSERT_EQ(systems.size(), 1u);
  ref<ZelString> s;
  systems[0]->GetTitle(&s);
  EXPECT_EQ(Text(s.get()), "Sports");
  systems[0]->GetServerId(&s);
  EXPECT_EQ(Text(s.get()), "A00004d01");
  // The dropped label must be absent from the system's own list as well as from the records.
  EXPECT_EQ(systems[0]->GetLabelsCount(), 2);
  auto labels = item->Of<DbApgCategoryLabel>();
  ASSERT_EQ(labels.size(), 2u) << "the label whose condition is 0 is not registered";
  EXPECT_EQ(labels[0]->GetIndex(), 1);
  EXPECT_EQ(labels[0]->GetFCoreSet(), 1);
  // The second number is the database type, not a part of the id: guide id 0x77 is paired with
  // 0x4D just as 0x4D01 is for the boot's root category system.
  EXPECT_EQ(labels[0]->GetSubcategory(), (DbObjId{0x77, 0x4D}));
  labels[0]->GetLabel(&s);
  EXPECT_EQ(Text(s.get()), "Hockey <b>live</b>") << "the label keeps its markup";
  // The index is the one in the stream, not the position among the kept labels, so dropping label
  // 2 leaves a gap and the last stays 3.
  EXPECT_EQ(labels[1]->GetIndex(), 3);
  EXPECT_EQ(item->parents[1], systems[0]);
}

}  // namespace

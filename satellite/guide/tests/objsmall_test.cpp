// The small objects from encoded streams: deletion ranges and lists,
// marker and time values, PIP records, update lists (stored per network,
// sorted, duplicates logged) and dealer PIPs; clusters and conditionals
// through a real reader, their embedded objects handled as if alone.
#include <gtest/gtest.h>

#include "db/schema/dbapgdealerpip.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbapgupdatelist.h"
#include "satellite/card/packedbytes.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/objsmall.h"
#include "satellite/guide/tests/objfixture.h"
#include "testing/guideenc/objects.h"

namespace {

using guideenc::Bytes;
using objtest::Structure;
using objtest::Text;

// Each byte is 3 more than the one before, modulo 256, so no value repeats within 127 bytes and a
// shifted or shortened copy cannot compare equal. Records with different seeds differ at every
// position.
Bytes PipRecord(uint8_t seed) {
  Bytes b(127);
  for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(seed + i * 3);
  return b;
}

// The cast is unchecked: T must be the class of the type last given to Parse.
template <class T>
T* Parsed(Structure* s) {
  return static_cast<T*>(s->object.get());
}

TEST_F(Structure, DeletionRangesAndLists) {
  ASSERT_EQ(Parse(kApgDeletion, 1, 1, guideenc::DeletionRangeBody(100, 200)), 0);
  auto* range = Parsed<ApgDeletionObject>(this);
  EXPECT_EQ(range->IsRange(), 1u);
  // Both ends of the range belong to it: 100 and 200 are covered, 99 and 201 are not.
  struct Case {
    uint32_t id;
    bool covered;
  } cases[] = {{99, false}, {100, true}, {150, true}, {200, true}, {201, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) EXPECT_EQ(range->Covers(c.id), c.covered) << c.id;

  ASSERT_EQ(Parse(kApgDeletion, 1, 2, guideenc::DeletionListBody({7, 9, 0x80000000})), 0);
  auto* list = Parsed<ApgDeletionObject>(this);
  EXPECT_EQ(list->IsRange(), 0u);
  EXPECT_EQ(list->IdCapacity(), 3u);
  // An id with the top bit set must come back unsigned and unchanged.
  EXPECT_EQ(list->IdAt(2), 0x80000000u);
  for (uint32_t id : {7u, 9u, 0x80000000u}) EXPECT_TRUE(list->Covers(id));
  for (uint32_t id : {8u, 0u, 100u}) EXPECT_FALSE(list->Covers(id));
  EXPECT_TRUE(item->records.empty()) << "a deletion object stores nothing";
}

TEST_F(Structure, MarkerTimeAndPip) {
  ASSERT_EQ(Parse(kApgMarker, 1, 1, guideenc::MarkerBody(0xBEEF, 1, 2, 3, 4)), 0);
  auto* marker = Parsed<ApgMarkerObject>(this);
  EXPECT_EQ(marker->markerValueM, 0xBEEF);
  EXPECT_EQ(marker->markerByte2M, 2);
  EXPECT_EQ(marker->markerByte4M, 4);

  ASSERT_EQ(Parse(kApgTime, 1, 1, guideenc::TimeBody(1300000000, 18)), 0);
  EXPECT_EQ(Parsed<ApgTimeObject>(this)->gpsSecondsM, 1300000000u);
  EXPECT_EQ(Parsed<ApgTimeObject>(this)->gpsUtcOffsetM, 18);

  ASSERT_EQ(Parse(kApgPip, 0xA1, 4, guideenc::PipBody(PipRecord(5))), 0);
  auto pips = item->Of<DbApgPip>();
  ASSERT_EQ(pips.size(), 1u);
  ref<ZelString> id;
  pips[0]->GetServerId(&id);
  EXPECT_EQ(Text(id.get()), "A000000a1");
  EXPECT_EQ(pips[0]->GetServerVersion(), 4);
  int32_t n = 0;
  uint8_t* bytes = nullptr;
  ApgPipCopyData(pool, pips[0], &n, &bytes);
  // Stops the test on a wrong length, because the comparison below reads 127 bytes through the raw
  // pointer.
  ASSERT_EQ(n, 127);
  EXPECT_EQ(Bytes(bytes, bytes + 127), PipRecord(5)) << "the card gets back what the stream sent";
  // The copy was allocated from the pool for the caller, who has to give it back.
  pool->Free(bytes);
}

TEST_F(Structure, UpdateListsAreStoredPerNetworkSortedAndChecked) {
  // Each entry is an object id, a type, a version and a carousel mask. Object 42 appears twice,
  // and channel 300 has a mask of 0.
  std::vector<guideenc::UloEntry> entries = {
      {300, 0x84, 2, 0}, {42, 0x8E, 1, 1}, {0x81000000, 0x81, 7, 1}, {42, 0x8E, 1, 1}, {5, 0x84, 9, 3}};
  guideenc::FrameShape shape;
  shape.networkId = 0x65;
  ASSERT_EQ(Parse(kApgUpdateList, 77, 3, guideenc::UpdateListBody(6, entries), shape), 0);
  auto* ulo = Parsed<ApgUpdateListObject>(this);
  EXPECT_EQ(ulo->NetworkId(), 0x65);
  EXPECT_EQ(ulo->ListValue(), 6);
  ASSERT_EQ(ulo->EntryCount(), 5);
  std::vector<uint32_t> ids;
  for (int32_t i = 0; i < ulo->EntryCount(); i++) ids.push_back(ulo->EntryObjectId(i));
  // The order is by unsigned id: as a signed number 0x81000000 would come first. Duplicates are
  // logged but both stay in the table.
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 42, 42, 300, 0x81000000}));
  EXPECT_TRUE(logs->Saw("ULO references object 42 twice!"));
  EXPECT_EQ(logs->Count("ULO 77 v3 contains duplicate entries!", 1), 1);
  EXPECT_TRUE(ulo->HasBootEntry());
  EXPECT_EQ(ulo->PendingCount(), 5u);

  auto lists = item->Of<DbApgUpdateList>();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->GetNetworkId(), 0x65);
  // Only the two entries of type 0x84 are stored as channels, and they keep the order of the
  // stream, 300 before 5, while the object's own table is sorted.
  ASSERT_EQ(lists[0]->GetApgChannelObjectIdCount(), 2);
  EXPECT_EQ(lists[0]->GetApgChannelObjectId(0), 300);
  EXPECT_EQ(lists[0]->GetApgChannelVersion(0), 2);
  EXPECT_EQ(lists[0]->GetApgChannelObjectId(1), 5);

  // Answers true while a channel entry not yet seen has a mask of 0. That is 300; channel 5 has
  // mask 3.
  EXPECT_TRUE(ulo->CheckChannelCarouselMasks());
  EXPECT_TRUE(logs->Saw("CO id=300 v=2 has 0 carousel mask"));
  // The index is into the sorted table: 5, 42, 42, then 300.
  int32_t at300 = 3;
  // 0x102 cut to 8 bits is 2, the version listed for 300.
  EXPECT_EQ(ulo->MarkEntrySeen(at300, 300, 0x102), 1) << "versions compare as 8 bits";
  EXPECT_EQ(ulo->MarkEntrySeen(at300, 300, 9), 1) << "already seen";
  // Entry 0 lists object 5 at version 9, so version 8 does not match and the entry stays pending.
  EXPECT_EQ(ulo->MarkEntrySeen(0, 5, 8), 0);
  // Five less one: marking 300 a second time did not lower the count again.
  EXPECT_EQ(ulo->PendingCount(), 4u);
  // With 300 seen, no pending channel has an empty mask.
  EXPECT_FALSE(ulo->CheckChannelCarouselMasks());

  // The boot-level list (network 0xFFFF) stores nothing but keeps its entries.
  shape.networkId = 0xFFFF;
  ASSERT_EQ(Parse(kApgUpdateList, 78, 1, guideenc::UpdateListBody(6, entries), shape), 0);
  EXPECT_TRUE(item->records.empty());
  EXPECT_EQ(Parsed<ApgUpdateListObject>(this)->EntryCount(), 5);
}

TEST_F(Structure, VendorObjectsCarryOnlyTheDealerPip) {
  ASSERT_EQ(Parse(kApgVendor, 0x94, 2, guideenc::VendorBody(0, 0, guideenc::DealerPipPayload(0x55, PipRecord(1)))),
            0);
  EXPECT_EQ(Parsed<ApgVendorObject>(this)->IsDealerPip(), 1u);
  auto dealers = item->Of<DbApgDealerPip>();
  ASSERT_EQ(dealers.size(), 1u);
  EXPECT_EQ(dealers[0]->GetMessageTag(), 0x55);
  EXPECT_EQ(dealers[0]->GetServerVersion(), 2);
  EXPECT_EQ(dealers[0]->GetPipCount(), 1 + 32);

  ASSERT_EQ(Parse(kApgVendor, 0x94, 3, guideenc::VendorBody(1, 0, Bytes(40, 0xEE))), 0);
  EXPECT_EQ(Parsed<ApgVendorObject>(this)->IsDealerPip(), 0u);
  // Parse gave the object a new Item, so the dealer record from the first half cannot show up
  // here.
  EXPECT_TRUE(item->records.empty()) << "another vendor's payload is skipped";
}

class Wrapped : public Structure {
 protected:
  // Reads the whole stream with a reader handing items to a recording runlet.
  std::vector<guidetest::Recorded> Read(const Bytes& stream) {
    ref<ApgFileFrameIter> source = Source(stream);
    // The wrappers, the PIPs they embed and the closing marker are all asked for by type.
    for (uint8_t t : {kApgCluster, kApgConditional, kApgPip, kApgMarker}) source->AddInterestedType(t);
    ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
    ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get(), &conditions);
    reader->Run();
    return runlet->log;
  }
  // Cuts one object into frames and wraps them as a stream; tests append such pieces to send
  // several objects in a row.
  static Bytes Travel(const Bytes& object) { return guideenc::Stream(guideenc::Frames(object, {})); }
  static std::vector<uint32_t> Ids(const std::vector<guidetest::Recorded>& log) {
    std::vector<uint32_t> v;
    for (const auto& r : log) v.push_back(r.id);
    return v;
  }
  void SetUp() override {
    // The base must come first, since the runlet is allocated from its pool; TearDown goes the
    // other way round.
    Structure::SetUp();
    runlet = new (pool) guidetest::RecordingRunlet();
  }
  void TearDown() override {
    runlet = nullptr;
    Structure::TearDown();
  }
  ref<guidetest::RecordingRunlet> runlet;
};

TEST_F(Wrapped, ClustersAndConditionalsHandleTheirEmbeddedObjects) {
  Bytes pip1 = guideenc::WholeObject(kApgPip, 1, 0xA1, guideenc::PipBody(PipRecord(1)));
  Bytes pip2 = guideenc::WholeObject(kApgPip, 1, 0xA2, guideenc::PipBody(PipRecord(2)));
  Bytes held = guideenc::WholeObject(kApgPip, 6, 0xA3, guideenc::PipBody(PipRecord(3)));
  // The runlet claims to hold 0xA3 at version 6, the very version in the cluster, so the reader
  // has no need to parse it.
  runlet->held[0xA3] = 6;
  // The held object sits in the middle, so pip2 is reached only if exactly its length is skipped.
  Bytes stream = Travel(guideenc::WholeObject(kApgCluster, 1, 0xC1, guideenc::ClusterBody({pip1, held, pip2})));
  guideenc::Append(&stream, Travel(guideenc::WholeObject(kApgConditional, 1, 0xD0,
                                                         guideenc::ConditionalBody({4, 0}, pip1))));
  guideenc::Append(&stream, Travel(guideenc::WholeObject(kApgConditional, 1, 0xD1,
                                                         guideenc::ConditionalBody({5, 0}, pip2))));
  guideenc::Append(&stream, Travel(guideenc::WholeObject(kApgMarker, 1, 0xE0, guideenc::MarkerBody(1, 2, 3, 4, 5))));
  // Embedded objects are logged before their wrapper, hence A1, A2, C1. Condition {4, 0} is false,
  // so D0 comes without A1; {5, 0} is true, so A2 comes again before D1. The marker shows the
  // stream is still in step.
  EXPECT_EQ(Ids(Read(stream)), (std::vector<uint32_t>{0xA1, 0xA2, 0xC1, 0xD0, 0xA2, 0xD1, 0xE0}))
      << "the held object and the false branch are skipped by their lengths";
}

TEST_F(Wrapped, ObjectsNestedDeeperThanEightLevelsAreSkipped) {
  Bytes inner = guideenc::WholeObject(kApgPip, 1, 0xA1, guideenc::PipBody(PipRecord(1)));
  // Counts from 9 down to 0, wrapping ten times, so 0xD9 is innermost and 0xD0 outermost.
  for (uint32_t level = 10; level-- > 0;)
    inner = guideenc::WholeObject(kApgConditional, 1, 0xD0 + level, guideenc::ConditionalBody({5, 0}, inner));
  Bytes stream = Travel(inner);
  guideenc::Append(&stream, Travel(guideenc::WholeObject(kApgMarker, 1, 0xE0, guideenc::MarkerBody(1, 2, 3, 4, 5))));
  // D0 to D7 fill the eight levels, and D8 is skipped whole with D9 and the PIP inside it. The
  // inner ones finish first, so D7 heads the list.
  EXPECT_EQ(Ids(Read(stream)), (std::vector<uint32_t>{0xD7, 0xD6, 0xD5, 0xD4, 0xD3, 0xD2, 0xD1, 0xD0, 0xE0}))
      << "eight levels are parsed, the rest passed by length, and the stream goes on";
  EXPECT_TRUE(logs->Saw("Skipping object nested deeper than 8 levels"));
}

}  // namespace

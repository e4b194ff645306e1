// The writer and the realizer over a real stream: the encoder's guide read
// by the object classes into the runlet, then written clump by clump into
// the database; stubs for what has not arrived; the writer's observer;
// deletions; the Setup's sources; chunked outgoing references.
#include "satellite/guide/apgwriter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <deque>
#include <string>

#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbapgpip.h"
#include "db/schema/dbapgupdatelist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "platform/clock.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgfilereader.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/apgrealizer.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/tests/storefixture.h"
#include "testing/guideenc/generate.h"
#include "testing/guideenc/objects.h"

namespace {

using guideenc::Bytes;

// Takes guide streams all the way into a test database on one thread and checks what was stored.
// The fixture's Read runs the reader until the stream ends and leaves its clumps in the runlet;
// WriteAll then passes them one at a time through the writer. This observer keeps a tally of what
// the writer reports, with a letter for each end of stream, red dye and written clump so that
// their order can be compared. The tests also look at the names under "/Server", the id-info cache
// and the log. Those that store a guide call InitSetup first, before any clump is written.
struct Calls : ApgWriter::Observer {
  bool ShouldWriteChannel(ApgObject*) override { return true; }
  void ObjectRealized(ApgObject*) override { realized++; }
  ZelStatus ObjectSaved(DbCached* o) override {
    saved[o->GetTypeCode()]++;
    return kZelOk;
  }
  void GotEndOfStream() override { order += "E"; }
  void GotRedDye() override { order += "R"; }
  void Idle() override { idle++; }
  void ClumpWritten() override { order += "W"; }
  int realized = 0, idle = 0;
  std::map<uint16_t, int> saved;
  std::string order;
};

// Owns the runlet and writer that each test shares between its reads, so versions noted by one
// Read affect the next.
struct Writer : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    // The generated guide contains a time object, which must not move the clock under the test.
    // The setting is remembered once read, so it has to be forgotten after each change.
    setenv("APG_NEVER_SET_TIME", "1", 1);
    ApgUtil::ForgetNeverSetTime();
    ApgRegisterGuideObjectClasses();
    runlet = new (pool) ApgRunletQueue(pool);
    // Read fills the queue with nobody draining it, so the limit must be above the clumps of a
    // whole guide.
    runlet->SetMaxClumps(100000);
    writer = new (pool) ApgWriter(runlet.get());
    writer->SetObserver(&calls);
  }
  void TearDown() override {
    writer = nullptr;
    runlet = nullptr;
    unsetenv("APG_NEVER_SET_TIME");
    ApgUtil::ForgetNeverSetTime();
    StoreDb::TearDown();
  }
  // The stream read into the runlet, nothing written yet.
  void Read(Bytes stream) {
    // fmemopen reads from the caller's memory, so the bytes need an owner until the file is
    // closed. A deque does not move its elements when more are added at the end.
    streams.push_back(stream);
    FILE* f = fmemopen(streams.back().data(), streams.back().size(), "r");
    ref<ApgFileFrameIter> source = new (pool) ApgFileFrameIter(f);
    // The two values match the scid and network id that Whole gives its frames.
    source->AddFilter(0x100, 1, 0xFF);
    for (uint32_t t = kApgTypeFirst; t <= kApgTypeLast; t++) source->AddInterestedType(t);
    ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
    ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get());
    reader->Run();
    // The reader, sorter and source are let go before the file they read from is closed.
    reader = nullptr;
    sorter = nullptr;
    source = nullptr;
    fclose(f);
  }
  // Every queued clump written on this thread.
  int WriteAll() {
    // Returns the number of passes that failed, so 0 means every clump was written.
    int failed = 0;
    while (!runlet->IsEmpty()) failed += writer->Pass(0) != kZelOk;
    return failed;
  }
  // One object, framed and ready to read. The version matters when an id is sent again: at the
  // same version the object is held back.
  static Bytes Whole(uint8_t type, uint32_t id, const Bytes& body, uint8_t version = 1) {
    guideenc::FrameShape shape;
    shape.scid = 0x100;
    shape.networkId = 1;
    return guideenc::Stream(guideenc::Frames(guideenc::WholeObject(type, version, id, body), shape));
  }
  // "/Server" names of a type code.
  static int Named(uint16_t type) {
    int n = 0;
    std::string t = ":" + std::to_string(type) + ":";
    // Counts names and not saves, so an object rewritten in place still counts once.
    for (const std::string& s : ServerNames()) n += s.find(t) != std::string::npos;
    return n;
  }
  Calls calls;
  ref<ApgRunletQueue> runlet;
  ref<ApgWriter> writer;
  std::deque<Bytes> streams;
};

TEST_F(Writer, AGeneratedGuideIsStoredAndASecondPassIsHeldByTheCache) {
  ASSERT_EQ(writer->InitSetup(), 0);
  size_t objects = 0;
  Bytes guide = guideenc::GenerateGuide(2, 1, 1000000000, 18, &objects);
  Read(guide);
  int queued = runlet->GetCount();
  ASSERT_GT(queued, 40);
  EXPECT_EQ(WriteAll(), 0);
  // One realized object for each clump that was queued.
  EXPECT_EQ(calls.realized, queued);
  // Twenty programs for each of the two channels.
  EXPECT_EQ(Named(DbProgram::kTypeCode), 2 * 20);
  EXPECT_EQ(Named(DbStation::kTypeCode), 2);
  EXPECT_EQ(Named(DbStationDay::kTypeCode), 2);
  EXPECT_EQ(Named(DbApgChannel::kTypeCode), 2);
  EXPECT_TRUE(logs->Saw("Steady-State Add of Channel"));

  // Read again: every object is held at its version; only the time
  // object, which is never noted, is queued.
  Read(guide);
  ref<ApgClump> left;
  ASSERT_EQ(runlet->Get(&left, 0), 0);
  EXPECT_EQ(left->GuideType(), 0x91);
  EXPECT_EQ(runlet->GetCount(), 0);
  EXPECT_EQ(runlet->AuditCache(), 1);
}

// The event names program 0x1000007, which is never sent. Realizing the schedule creates a stub
// for it under "A01000007", and both names end in the incomplete flag 1.
TEST_F(Writer, AScheduleBeforeItsProgramsRefersToIncompleteStubs) {
  ASSERT_EQ(writer->InitSetup(), 0);
  guideenc::ScheduleEvent e;
  e.programId = 0x1000007;
  e.duration = 1;
  Read(Whole(0x90, 0x4000001, guideenc::ScheduleBody(12, 1000000000, {e})));
  ASSERT_EQ(runlet->GetCount(), 1);
  EXPECT_EQ(WriteAll(), 0);
  bool stub = false;
  for (const std::string& s : ServerNames()) {
    if (s.rfind("A01000007:3:", 0) == 0) stub = s.back() == '1';
  }
  EXPECT_TRUE(stub) << "the program is a stub stored incomplete";
  bool incomplete = false;
  for (const std::string& s : ServerNames())
    if (s.rfind("A04000001:", 0) == 0) incomplete = s.back() == '1';
  EXPECT_TRUE(incomplete) << "a schedule demands complete references";
}

TEST_F(Writer, MarkersReachTheObserverAndAnEmptyRunletStillIdles) {
  ASSERT_EQ(runlet->AddMarker(kApgMarkerRedDye, 0, 0, 0xFF), 0);
  ref<ApgClump> end = new (pool) ApgClump(ApgClump::kKindEndOfStream);
  ASSERT_EQ(runlet->Put(end.get(), -1, 0, 0), 0);
  WriteAll();
  // Red dye, then end of stream, then a single ClumpWritten for the two.
  EXPECT_EQ(calls.order, "REW");
  int idle = calls.idle;
  // Nothing is queued, so the pass times out, but the observer still gets its one Idle call.
  EXPECT_EQ(writer->Pass(1), errApgRunletTimeout);
  EXPECT_EQ(calls.idle, idle + 1);
}

TEST_F(Writer, ADeletionRangeRubbishesOnlyWhenFirstIsNotAboveLast) {
  ASSERT_EQ(writer->InitSetup(), 0);
  size_t objects = 0;
  Read(guideenc::GenerateGuide(1, 1, 1000000000, 18, &objects));
  WriteAll();
  uint32_t fsid = 0;
  int32_t state = 0;
  // Found by id with 0 as the type code. The fsid is kept because the deletions below are judged
  // by that same stored object.
  ASSERT_EQ(InJob([&]() { return writer->IdInfo()->FindFsid(0x1000000, 0, 1, &fsid, &state); }), 0);
  // First is above last, so the range covers nothing, though 0x1000000 is one of its ends.
  Read(Whole(0x87, 0x7000001, guideenc::DeletionRangeBody(0x1000005, 0x1000000)));
  WriteAll();
  EXPECT_FALSE(Bit(fsid, 0));
  // A separate id for the second deletion object, and this time the program is named in a list.
  Read(Whole(0x87, 0x7000002, guideenc::DeletionListBody({0x1000000})));
  WriteAll();
  EXPECT_TRUE(Bit(fsid, 0));
}

TEST_F(Writer, InitSetupKeepsTheSatelliteSourceAndAChosenTimeZone) {
  // Three sources join the default one, which makes four. Only the one of signal type 6 survives,
  // hence three removals in the log.
  ASSERT_EQ(CreateSignalSource(pool, 1, 1, -1, -1), 0);
  ASSERT_EQ(CreateSignalSource(pool, 6, 0, -1, -1), 0);
  ASSERT_EQ(CreateSignalSource(pool, 2, 1, -1, -1), 0);
  ASSERT_EQ(SetTimeZone(pool, 5), 0);
  ASSERT_EQ(writer->InitSetup(), 0);
  EXPECT_EQ(GetNumSignalSources(pool), 1);
  EXPECT_EQ(GetSignalSourceSignalType(pool, 0), 6);
  EXPECT_EQ(GetTimeZoneOld(), 5) << "a chosen zone stays";
  // The Setup's own default source goes too.
  EXPECT_EQ(logs->Count("Removing Source", 3), 3);
}

TEST_F(Writer, OutgoingReferencesAreMadeInChunksThatHalveOnTheFileLimit) {
  ref<ApgClump> clump = new (pool) ApgClump(ApgClump::kKindObject);
  for (uint32_t i = 0; i < 70; i++) {
    DbObjId p;
    clump->AddOutgoingRef(0x1100000 + i, DbProgram::kTypeCode, 1, &p);
  }
  ApgRealizer limited(pool, clump.get(), nullptr, writer.get());
  // Makes any chunk of more than 16 references fail as if the file limit had been hit.
  limited.FailChunksAbove(16);
  ASSERT_EQ(InJob([&]() { return limited.CreateOutgoingReferences(); }), 0);
  // 64 and 32 fail and are halved. Four chunks of 16 then cover 64 references and the last one
  // takes the remaining 6; the size is not raised again after a success.
  EXPECT_EQ(limited.ChunkTries(), (std::vector<int32_t>{64, 32, 16, 16, 16, 16, 6}));
  // Every reference got its stub, incomplete.
  for (uint32_t i = 0; i < 70; i++) {
    uint32_t fsid = 0;
    int32_t state = 0;
    ASSERT_EQ(writer->IdInfo()->FindFsid(0x1100000 + i, DbProgram::kTypeCode, 0, &fsid, &state), 0);
    EXPECT_EQ(state, ApgIdInfoCache::kStateIncomplete);
  }
}

TEST_F(Writer, AChannelsConditionDecidesWhetherItCanBeViewed) {
  ASSERT_EQ(writer->InitSetup(), 0);
  struct Case {
    uint32_t id;
    Bytes expression;
    // Viewability expected for each condition. Both channels are stored either way; only the
    // attribute differs.
    int32_t viewable;
  } cases[] = {{0x10001, {5, 0}, 1}, {0x10002, {4, 0}, 0}};
  for (const Case& c : cases) {
    guideenc::ChannelShape shape;
    shape.sourceId = static_cast<uint16_t>(c.id & 0xFF);
    shape.major = static_cast<uint16_t>(c.id & 0xFF);
    shape.descriptors.push_back(guideenc::ConditionalDescriptor(c.expression));
    Read(Whole(0x84, c.id, guideenc::ChannelBody(shape)));
  }
  EXPECT_EQ(WriteAll(), 0);
  for (const Case& c : cases) {
    uint32_t fsid = 0;
    int32_t state = 0;
    ASSERT_EQ(InJob([&]() { return writer->IdInfo()->FindFsid(c.id, DbApgChannel::kTypeCode, 1, &fsid, &state); }), 0);
    // Stored without a value it is the type's default, 1.
    std::vector<int32_t> v = Ints(DbObjId{fsid, -1}, DbApgChannelData::kAttrCanBeViewed);
    EXPECT_EQ(v.empty() ? 1 : v[0], c.viewable) << c.id;
  }
}

// A channel sent again at a new version changes the line-up's entry with
// its ServerVersion and an ApgChannel, the first in the list; an entry
// with that ServerVersion but no ApgChannel is passed over, and none is
// added.
TEST_F(Writer, AChannelSentAgainChangesTheFirstEntryWithItsApgChannel) {
  ASSERT_EQ(writer->InitSetup(), 0);
  // The channel sent again is the fifth of the forty, so it is already in the line-up.
  constexpr uint32_t kChannels = 40, kAgain = 0x10005;
  auto channel = [](uint32_t id, uint16_t major, uint8_t version) {
    guideenc::ChannelShape shape;
    shape.sourceId = static_cast<uint16_t>(id & 0xFF);
    shape.major = major;
    return Whole(0x84, id, guideenc::ChannelBody(shape), version);
  };
  for (uint32_t id = 0x10001; id <= 0x10000 + kChannels; id++) Read(channel(id, static_cast<uint16_t>(id & 0xFF), 1));
  ASSERT_EQ(WriteAll(), 0);
  // The decoy goes first in the source's list.
  DbObjId decoy{0, 0};
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              DbTxnGuard guard;
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              ZelStatus s = writer->FindSatelliteSource(&setup, &source);
              ref<DbChannel> first, c;
              ref<DbStation> station;
              // A line-up entry needs a station, so the decoy borrows that of the first channel.
              if (s == kZelOk) s = source->GetChannelObject(0, &first);
              if (s == kZelOk) s = DbStation::Fetch(first->GetStation(), &station);
              if (s == kZelOk) s = DbChannel::New(setup.get(), 999, station.get(), &c);
              if (s != kZelOk) return guard.End(s);
              // The same ServerVersion as the real entry, but no ApgChannel is set.
              c->SetServerVersion(static_cast<int32_t>(kAgain));
              // Saved before its reference is taken, as the source's list has to point at a stored
              // object.
              if ((s = DbJobSaveObject(c.get())) != kZelOk) return guard.End(s);
              decoy = c->GetObjectRef();
              // The list is copied, cleared and added again behind the decoy, which keeps the
              // other channels in their order.
              std::vector<DbObjId> was;
              for (int32_t i = 0; i < source->GetChannelCount(); i++) was.push_back(source->GetChannel(i));
              source->ClearChannel();
              source->AddChannelRef(decoy);
              for (const DbObjId& id : was) source->AddChannelRef(id);
              return guard.End(DbJobSaveObject(source.get()));
            }),
            0);
  // Version 2, because version 1 of this id would be held back, and number 555 to tell the change
  // apart.
  Read(channel(kAgain, 555, 2));
  ASSERT_EQ(WriteAll(), 0);
  std::vector<std::pair<int32_t, bool>> again;  // Number, has an ApgChannel
  int32_t count = 0, decoyNumber = 0;
  // Walks the line-up in list order, so the decoy must come out before the real entry.
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              ZelStatus s = writer->FindSatelliteSource(&setup, &source);
              count = s == kZelOk ? source->GetChannelCount() : 0;
              for (int32_t i = 0; s == kZelOk && i < count; i++) {
                ref<DbChannel> c;
                if ((s = source->GetChannelObject(i, &c)) != kZelOk) break;
                if (c->GetObjectRef() == decoy) decoyNumber = c->GetNumber();
                if (c->HasServerVersion() && c->GetServerVersion() == static_cast<int32_t>(kAgain))
                  again.emplace_back(c->GetNumber(), c->HasApgChannel());
              }
              return s;
            }),
            0);
  // The forty channels and the decoy: the second sending added no entry.
  EXPECT_EQ(count, static_cast<int32_t>(kChannels) + 1);
  EXPECT_EQ(decoyNumber, 999);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], std::make_pair(999, false));
  EXPECT_EQ(again[1], std::make_pair(555, true));
  EXPECT_TRUE(logs->Saw("Steady-State Modify of Channel 555"));
}

}  // namespace

namespace {

// Program objects of one series (its TmsId from the episode's).
Bytes Episode(uint32_t id) {
  // The series id is built from the episode's TmsId: "EP0123456789" belongs to series "SH012345",
  // so all episodes made here share one series whatever their program id.
  return Writer::Whole(0x8E, id,
                       guideenc::ProgramBody({{0, 0, "Evening News"}},
                                             {guideenc::NameDescriptor({{0, 0, "EP0123456789"}}, {{0, 5}})}));
}

TEST_F(Writer, ASeriesStoredWithinADayIsNotWrittenAgain) {
  ASSERT_EQ(writer->InitSetup(), 0);
  Read(Episode(0x1000001));
  ASSERT_EQ(WriteAll(), 0);
  ASSERT_EQ(calls.saved[DbSeries::kTypeCode], 1);
  uint32_t series = 0, fsid = 0;
  ASSERT_EQ(writer->IdInfo()->ParseTmsId("SH012345", &series), 0);
  // Saves are counted over the whole test. At 0 and 23 hours the stored series is recent enough
  // and the count stays 1; at 25 hours it is written again and becomes 2.
  struct Case {
    uint32_t program;
    int64_t hoursLater;
    int saved;  // Series saved so far
  };
  // The cache forgets the TmsId before each: "/Server" decides.
  for (const Case& c : {Case{0x1000002, 0, 1}, Case{0x1000003, 23, 1}, Case{0x1000004, 25, 2}}) {
    writer->IdInfo()->ForgetSeries(series);
    // The offset is measured from the real clock and not from the previous case, so 25 hours is
    // also the distance from the first save.
    KeluClockSetOffset(c.hoursLater * 3600 * ZelTime::kNsPerSec);
    Read(Episode(c.program));
    EXPECT_EQ(WriteAll(), 0);
    EXPECT_EQ(calls.saved[DbSeries::kTypeCode], c.saved) << c.hoursLater << " hours on";
    EXPECT_EQ(writer->IdInfo()->FindSeries(series, &fsid), 0) << "the TmsId is cached again";
  }
  // The clock offset would otherwise carry over into later tests.
  KeluClockSetOffset(0);
  // The second save went to the same object, so there is still one name.
  EXPECT_EQ(Named(DbSeries::kTypeCode), 1);
}

// A network's next update list replaces the stored one in place, and the
// old list's id leaves the id-info cache.
TEST_F(Writer, ANetworksUpdateListIsFoundByItsPath) {
  ASSERT_EQ(writer->InitSetup(), 0);
  std::vector<guideenc::UloEntry> entries = {{300, 0x84, 2, 0}};
  Read(Whole(0x92, 0x1E00001, guideenc::UpdateListBody(6, entries)));
  ASSERT_EQ(WriteAll(), 0);
  uint32_t first = 0, fsid = 0;
  int32_t state = 0;
  // The first list's fsid, to be compared with where the second one ends up.
  ASSERT_EQ(InJob([&]() { return writer->IdInfo()->FindFsid(0x1E00001, 0, 0, &first, &state); }), 0);
  // Another object id but the same network, since Whole puts network 1 in every frame.
  Read(Whole(0x92, 0x1E00002, guideenc::UpdateListBody(6, entries)));
  ASSERT_EQ(WriteAll(), 0);
  EXPECT_EQ(Named(DbApgUpdateList::kTypeCode), 1);
  // The old id must no longer lead to the object that now holds the newer list.
  EXPECT_NE(InJob([&]() { return writer->IdInfo()->FindFsid(0x1E00001, 0, 0, &fsid, &state); }), 0);
  ASSERT_EQ(InJob([&]() { return writer->IdInfo()->FindFsid(0x1E00002, 0, 0, &fsid, &state); }), 0);
  EXPECT_EQ(fsid, first) << "the same object holds the new list";
}

// A PIP alone, and wrapped in a condition that holds and in one that fails,
// each read as the guide store reads a recorded stream and written.
TEST_F(Writer, AnObjectInAConditionThatHoldsIsStoredLikeOneOnItsOwn) {
  const Bytes yes = {5, 0}, no = {4, 0};  // true, false
  // Gives the bare object without frames, because it goes inside the body of the conditional one.
  auto pip = [](uint32_t id) {
    Bytes record(127, 0x5A);
    return guideenc::WholeObject(0x8D, 1, id, guideenc::PipBody(record));
  };
  // objects counts what the reader handled: the wrapper counts as one, and the PIP inside adds
  // another only when the condition holds. Each row has ids of its own, so none is held back as
  // already seen.
  struct Case {
    const char* what;
    Bytes stream;
    uint32_t objects;
    int stored;
  } cases[] = {
      {"on its own", Whole(0x8D, 0xA1, guideenc::PipBody(Bytes(127, 0x5A))), 1, 1},
      {"in a condition that holds", Whole(0x86, 0xD1, guideenc::ConditionalBody(yes, pip(0xA2))), 2, 1},
      {"in a condition that fails", Whole(0x86, 0xD2, guideenc::ConditionalBody(no, pip(0xA3))), 1, 0},
  };
  for (Case& c : cases) {
    // Emptied for each row, so that stored is the number of PIPs saved by that row alone.
    calls.saved.clear();
    streams.push_back(c.stream);
    FILE* f = fmemopen(streams.back().data(), streams.back().size(), "r");
    ApgFileReadOptions options;
    options.bytesPerSecond = 0;
    options.plainSorter = true;
    // Reads through the file reader and not the fixture's Read, but into the same runlet, so
    // WriteAll works as before.
    EXPECT_EQ(ApgReadGuideFile(pool, f, runlet.get(), options), c.objects) << c.what;
    fclose(f);
    EXPECT_EQ(WriteAll(), 0) << c.what;
    EXPECT_EQ(calls.saved[DbApgPip::kTypeCode], c.stored) << c.what;
  }
}

}  // namespace

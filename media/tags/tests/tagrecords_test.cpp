// Caption pairs into preview records and payload packets: the records'
// bytes and lifetime, their data segments, and the packets as a second
// process receives them from a real switcher.
#include "media/tags/tvmomkelutag.h"

#include "media/tags/tests/tagtestkit.h"

#include <set>

#include "testing/kelutest.h"

namespace {

using namespace tagtest;

// Follows tag frames from caption pairs to records in a buffer and to packets in another process.
// The fixture's handler has a source without a graph: pairs enter through ProcessPair, NextFrame
// ages the pending records, PackEntries lays them out for one buffer, and GetSegmentEntry hands
// out the 16-byte segment that UnpackBytes reads. The last test uses the switcher fixture instead,
// forks a sender with a handler of its own, and compares the packets received with the payloads
// decoded from the same frames.
class TagRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("tagrecords", 4 << 20, kTestPoolAddress, &pool));
    main = ZelThread::CreateMainThread(pool, "tagrecords_test");
    source = new (pool) FakeSource(nullptr, 0x1234, 2);
    handler = new (pool) TvMomKeluTagHandler(source, source);
  }
  void TearDown() override {
    // The handler is let go before the source it was built on, and both before the leak report,
    // which looks at what is still allocated. The thread's current pool is cleared before the
    // pool's destructor is called by hand.
    handler->Shutdown();
    handler = nullptr;
    source = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<FakeSource> source;
  ref<TvMomKeluTagHandler> handler;
};

TEST_F(TagRecordTest, PackBytesInlineAndByAddress) {
  uint8_t seg[16];
  memset(seg, 0xFF, sizeof seg);
  uint8_t dest[64] = {};
  const uint8_t one[] = {0x41}, two[] = {0x41, 0x42};
  // One or two bytes travel inside word 0 and use none of dest, hence the 0 returned.
  EXPECT_EQ(0, PackBytes(seg, kDataCaptionField1, one, 1, dest, 0));
  uint32_t w0 = ZelGetBe32(seg);
  EXPECT_EQ(0x80041E01u, w0) << "bit 31, 0x41 in bits 12-19, 0 in 20-27, 0xE, kind 1";
  EXPECT_EQ(0u, ZelGetBe32(seg + 4));
  EXPECT_EQ(0xFFFFFFFFu, ZelGetBe32(seg + 8)) << "words 2 and 3 stay the owner's";
  EXPECT_EQ(0, PackBytes(seg, kDataWideScreen, two, 2, dest, 0));
  // 0x41 << 12 | 0x42 << 20 = 0x04241000; with bit 31, 0xE00 and kind 0xB that makes 0x84241E0B.
  EXPECT_EQ(0x84241E0Bu, ZelGetBe32(seg));
  uint8_t out[8] = {};
  EXPECT_EQ(2, UnpackBytes(seg, out, 4, 0));
  EXPECT_EQ(0x41, out[0]);
  EXPECT_EQ(0x42, out[1]);
  // The third argument is the room in out and the last the offset to start from: room 1 gives one
  // byte, offset 1 gives the second byte alone, and offset 2 is the end and gives 0.
  EXPECT_EQ(1, UnpackBytes(seg, out, 1, 0));
  EXPECT_EQ(1, UnpackBytes(seg, out, 4, 1));
  EXPECT_EQ(0x42, out[0]);
  EXPECT_EQ(0, UnpackBytes(seg, out, 4, 2));
  EXPECT_EQ(0, PackBytes(seg, kDataVbiLine, nullptr, 0, dest, 0));
  EXPECT_EQ(0x00000E04u, ZelGetBe32(seg));
  EXPECT_EQ(0, UnpackBytes(seg, out, 4, 0));

  // Stored bytes: a 32-bit address in word 1; no room leaves the segment.
  const uint8_t text[] = "tag record bytes";
  uint8_t kept[16];
  memcpy(kept, seg, sizeof kept);
  EXPECT_EQ(-1, PackBytes(seg, kDataTagRecord, text, 16, dest, 15));
  EXPECT_EQ(0, memcmp(kept, seg, sizeof kept));
  uint8_t* area = static_cast<uint8_t*>(pool->Alloc(64, kOwnerMom));
  EXPECT_EQ(16, PackBytes(seg, kDataTagRecord, text, 16, area + 8, 16));
  // With bit 31 clear, the bits from 12 up hold the length and word 1 the address: 16 << 12 =
  // 0x10000. The empty value above is the same form with length 0.
  EXPECT_EQ(0x00010E03u, ZelGetBe32(seg));
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(area + 8)), ZelGetBe32(seg + 4));
  EXPECT_EQ(0, memcmp(area + 8, text, 16));
  EXPECT_EQ(16, UnpackBytes(seg, out + 0, 8, 0) + UnpackBytes(seg, out, 8, 8));
  EXPECT_EQ(0, memcmp(out, text + 8, 8));
  EXPECT_EQ(6, UnpackBytes(seg, out, 8, 10));
  EXPECT_EQ(0, UnpackBytes(seg, out, 8, 16));
  pool->Free(area);
}

TEST_F(TagRecordTest, PreviewRecordBytesLifetimeAndEntries) {
  ref<GXGlimra2Tag> tag = Preview(pool, 30);  // stored as 29
  ASSERT_EQ(29u, tag->StoredDuration());
  handler->NextFrame(ZelTime(5000000000LL));
  Bytes frame = Frame(pool, tag);
  // Filler pairs between the characters are ignored.
  uint8_t filler[2] = {0x80, 0x80}, zero[2] = {0, 0};
  handler->ProcessPair(filler, 0);
  for (size_t i = 0; i < frame.size(); i += 2) {
    uint8_t pair[2] = {frame[i], frame[i + 1]};
    handler->ProcessPair(pair, 0);
    // i steps by 2, so a zero pair follows the characters at 0, 4, 8 and a filler pair those at 2,
    // 6, 10; both kinds thus fall inside the frame.
    handler->ProcessPair(i % 4 ? filler : zero, 0);
  }
  ASSERT_EQ(1, handler->PendingCount());
  handler->PackEntries();
  ASSERT_EQ(1, handler->EntryCount());
  EXPECT_EQ(24 + 16, handler->EntryBytes());
  uint8_t seg[16];
  handler->GetSegmentEntry(0, seg);
  EXPECT_EQ(uint32_t{24} << 12 | 0xE00 | kDataTagRecord, ZelGetBe32(seg));
  uint8_t r[24];
  ASSERT_EQ(24, UnpackBytes(seg, r, 24, 0));
  uint64_t program = 654321ull * 10000 + 42;
  // The program number 6543210042 does not fit 32 bits: 1 goes to offset 20 and the low part,
  // 2248242746, to offset 4. The reference 200 is split as well, into 200 % 96 + 32 = 40 at offset
  // 19 and 200 / 96 + 33 = 35 at offset 22. Offset 12 holds the duration as set, 30, not the 29
  // the tag stores.
  const struct {
    int offset, width;
    uint32_t value;
  } fields[] = {
      {0, 4, 1},    {4, 4, static_cast<uint32_t>(program)}, {8, 2, 400}, {10, 2, 100}, {12, 2, 30},
      {14, 2, 0x5A5}, {16, 1, 'E'}, {17, 1, 'P'}, {18, 1, 3}, {19, 1, 200 % 96 + 32},
      {20, 1, static_cast<uint32_t>(program >> 32)}, {21, 1, 0}, {22, 1, 200 / 96 + 33}, {23, 1, 0},
  };
  for (const auto& f : fields) {
    uint32_t v = f.width == 4 ? ZelGetBe32(r + f.offset) : f.width == 2 ? ZelGetBe16(r + f.offset) : r[f.offset];
    EXPECT_EQ(f.value, v) << "offset " << f.offset;
  }

  // Pending until the 30th picture after the pair that completed it, and in
  // every buffer until then.
  for (int picture = 1; picture < 30; picture++) {
    handler->NextFrame(ZelTime(5000000000LL + picture));
    handler->PackEntries();
    ASSERT_EQ(1, handler->EntryCount()) << picture;
  }
  handler->NextFrame(ZelTime(6000000000LL));
  EXPECT_EQ(0, handler->PendingCount());
  handler->PackEntries();
  EXPECT_EQ(0, handler->EntryCount());
  EXPECT_EQ(0, handler->EntryBytes());

  // A new preview replaces the pending one; no position reads as -1, -1;
  // the bytes may come exchanged.
  FeedPairs(handler, Frame(pool, Preview(pool, 100)));
  tag = Preview(pool, 1);
  tag->SetPosition(511, 255);
  FeedPairs(handler, Frame(pool, tag), true);
  ASSERT_EQ(1, handler->PendingCount());
  handler->PackEntries();
  handler->GetSegmentEntry(0, seg);
  ASSERT_EQ(24, UnpackBytes(seg, r, 24, 0));
  EXPECT_EQ(0xFFFF, ZelGetBe16(r + 8));
  EXPECT_EQ(0xFFFF, ZelGetBe16(r + 10));
  EXPECT_EQ(1, ZelGetBe16(r + 12));
  handler->NextFrame(ZelTime());
  EXPECT_EQ(0, handler->PendingCount());
  FeedPairs(handler, Frame(pool, Preview(pool, 10)));
  handler->ClearRecords();
  EXPECT_EQ(0, handler->PendingCount());
}

TEST_F(TagRecordTest, RecordsAwaitingTheDiskAreNeverOverwritten) {
  // Four records of four kinds: a buffer carries 96 bytes of them.
  std::vector<ref<TvMomKeluTag>> records;
  for (uint32_t kind = 1; kind <= 4; kind++) {
    ref<GXGlimra2Tag> tag = Preview(pool, 1000);
    tag->SetCode(kind);
    ref<TvMomGlmrTag2> record = new (pool) TvMomGlmrTag2(*tag);
    // Each record gets a kind of its own so that all four stay pending together; the two previews
    // of one kind in the test above left a single record.
    record->nKindM = kind;
    records.push_back(record);
    handler->AddRecord(record);
  }
  ASSERT_EQ(4, handler->PendingCount());
  // Every buffer still waiting to be written keeps its records' bytes while
  // the next ones are packed.
  std::vector<std::vector<uint32_t>> addresses;
  for (int buffer = 0; buffer < 3 * (TvMomKeluTagHandler::kBuffersInFlight + 1); buffer++) {
    handler->PackEntries();
    ASSERT_EQ(4, handler->EntryCount());
    EXPECT_EQ(4 * (24 + 16), handler->EntryBytes());
    std::vector<uint32_t> mine;
    for (int i = 0; i < 4; i++) {
      uint8_t seg[16];
      handler->GetSegmentEntry(i, seg);
      mine.push_back(ZelGetBe32(seg + 4));
    }
    addresses.push_back(mine);
    // The buffer just packed plus those that may still be waiting for the disk.
    const size_t window = TvMomKeluTagHandler::kBuffersInFlight + 1;
    size_t from = addresses.size() > window ? addresses.size() - window : 0;
    std::set<uint32_t> inFlight;
    for (size_t b = from; b < addresses.size(); b++) inFlight.insert(addresses[b].begin(), addresses[b].end());
    // The set drops repeats, so an address shared by two buffers makes it smaller than four per
    // buffer. For the first few buffers the window is cut down to what has been packed so far.
    ASSERT_EQ((addresses.size() - from) * 4, inFlight.size()) << "buffer " << buffer << " reuses a waiting record";
  }
  // Five pending records give no entries at all.
  ref<TvMomGlmrTag2> fifth = new (pool) TvMomGlmrTag2(*Preview(pool, 1000));
  fifth->nKindM = 5;
  handler->AddRecord(fifth);
  handler->PackEntries();
  EXPECT_EQ(0, handler->EntryCount());
}

TEST_F(TagRecordTest, OnlyTheFirstByteOfAPairStartsAFrame) {
  // Read as one stream, these bytes do contain 94 20 94 20 54, but starting at the second byte of
  // a pair; the codec must not take even the first step of a match.
  const uint8_t shifted[][2] = {{0x20, 0x94}, {0x20, 0x94}, {0x20, 0x54}};
  ref<TvMomKeluTagParser> parser = new (pool) TvMomKeluTagParser(handler);
  for (const auto& pair : shifted) EXPECT_FALSE(parser->ProcessPair(pair, 0));
  EXPECT_EQ(0, parser->Codec()->SyncPosition());
  const uint8_t aligned[][2] = {{0x94, 0x20}, {0x94, 0x20}, {0x54, 0xF4}};
  for (const auto& pair : aligned) parser->ProcessPair(pair, 0);
  EXPECT_EQ(GXTag::kLength, parser->Codec()->State());
  parser->Reset();
  EXPECT_EQ(GXTag::kSync, parser->Codec()->State());
}

// --- payload packets through the switcher ---

using PayloadEventTest = SwitcherTest;

TEST_F(PayloadEventTest, PacketsReachASubscriberInAnotherProcess) {
  // Tags whose payloads need one, two and three packets, a version-2
  // preview that stays in the stream, and a frame that fails its check.
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(77, 1);
  ref<GXClipTag> clip2 = new (pool) GXClipTag(5);
  clip2->Names().Add("abcdefghijklmnopqrst");
  ref<GXClipTag> clip3 = new (pool) GXClipTag(1);
  clip3->SetNumber(5, 0);
  clip3->Names().Add("the late late show, again");
  clip3->Names().Add("and the news after that");
  clip3->SetDuration(1800);
  struct Sent {
    Bytes frame, payload;
    uint8_t kind;
    size_t packets;
  };
  std::vector<Sent> sent;
  for (GXDataType* tag : std::initializer_list<GXDataType*>{anchor, clip2, clip3}) {
    Sent s;
    s.frame = Frame(pool, tag);
    s.payload = Payload(pool, s.frame);
    s.kind = tag == anchor.get() ? 'A' : 'C';
    // The first packet holds 14 payload bytes and each further one 23, rounded up: 15 bytes need
    // two packets, 37 still two, 38 three.
    s.packets = 1 + (s.payload.size() > 14 ? (s.payload.size() - 14 + 22) / 23 : 0);
    sent.push_back(s);
  }
  ASSERT_EQ(1u, sent[0].packets);
  ASSERT_EQ(2u, sent[1].packets) << sent[1].payload.size();
  ASSERT_EQ(3u, sent[2].packets) << sent[2].payload.size();
  Bytes preview = Frame(pool, Preview(pool, 5));
  Bytes broken = sent[0].frame;
  // One flipped bit would already fail on parity. A second one in the same byte evens that out, so
  // the frame gets as far as its check.
  broken[12] ^= 0x01;
  broken[12] ^= 0x80;  // good parity, wrong check

  fflush(nullptr);
  sender = fork();
  if (sender == 0) {
    setpgid(0, 0);
    ZelMempool* own = nullptr;
    // The exit code tells the parent's last check which step failed: 30 for the pool, 31 for the
    // switcher connection or the master pipe.
    if (ZelMempool::CreatePrivate("sender", 4 << 20, kSenderPoolAddress, &own) != kZelOk) _exit(30);
    ZelThread::CreateMainThread(own, "sender");
    if (EvtOpenSwitcherConnection() != 0 || EvtCreateMasterPipe() != 0) _exit(31);
    ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
    // The process's recorder would take these types.
    master->Subscribe(75);
    master->Subscribe(99);
    ref<FakeSource> src = new (own) FakeSource(EvtGetPipeGraph().get(), 0xABCD0001, 3);
    ref<TvMomKeluTagHandler> h = new (own) TvMomKeluTagHandler(src, src);
    int64_t ms = 1000;
    for (const Bytes* f : {&broken, &sent[0].frame, &preview, &sent[1].frame, &sent[2].frame}) {
      // The extra 999999 ns have to be cut off, not rounded: the anchor's packet carries 1001, not
      // 1002.
      h->NextFrame(ZelTime(ms++ * 1000000 + 999999));
      FeedPairs(h, *f);
    }
    EvtEvent done(99);
    EvtPipeGraph::SendToMaster(EvtGetPipeGraph().get(), done);
    h->Shutdown();
    EvtCloseSwitcherConnection();
    // Leaves at once, without the test's teardown and exit handlers, which belong to the parent.
    _exit(0);
  }
  ASSERT_GT(sender, 0);

  std::vector<Image> got;
  for (Image e = Get(); ZelGetBe32(e.data()) != 99; e = Get()) {
    ASSERT_NE(0xEEEEEEEEu, ZelGetBe32(e.data())) << "ran out after " << got.size() << " packets";
    got.push_back(e);
  }
  // 1 + 2 + 3 packets; the broken frame and the version-2 preview add none.
  ASSERT_EQ(6u, got.size());
  size_t at = 0;
  uint32_t ms = 1001;  // the broken frame came first
  for (const Sent& s : sent) {
    const Image& first = got[at++];
    EXPECT_EQ(75u, ZelGetBe32(first.data()));
    EXPECT_EQ(0xABCD0001u, ZelGetBe32(first.data() + 4));
    EXPECT_EQ(ms, ZelGetBe32(first.data() + 8)) << "the frame time at the preamble";
    // The top two bits hold the input, 3, and the lower six the packet count, so 0xC1 for the
    // anchor. In the packets that follow, the index takes the place of the count.
    EXPECT_EQ(3u << 6 | s.packets, first[26]);
    EXPECT_EQ(s.kind, first[27]);
    Bytes payload(first.begin() + 12, first.begin() + 12 + std::min<size_t>(14, s.payload.size()));
    for (size_t index = 1; index < s.packets; index++) {
      const Image& next = got[at++];
      EXPECT_EQ(0x1004Bu, ZelGetBe32(next.data()));
      EXPECT_EQ(3u << 6 | index, next[27]);
      size_t take = std::min<size_t>(23, s.payload.size() - payload.size());
      payload.insert(payload.end(), next.begin() + 4, next.begin() + 4 + static_cast<long>(take));
      for (size_t b = 4 + take; b < 27; b++) EXPECT_EQ(0, next[b]) << "past the payload";
    }
    EXPECT_EQ(s.payload, payload);
    // The anchor went out at 1001, the preview took 1002 without sending a packet, and the clips
    // follow at 1003 and 1004.
    ms += s.kind == 'A' ? 2 : 1;  // the preview's frame came between
  }
  int status = 0;
  ASSERT_EQ(sender, waitpid(sender, &status, 0));
  // The child has been reaped, so TearDown must not signal or wait for a pid that may have passed
  // to another process.
  sender = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

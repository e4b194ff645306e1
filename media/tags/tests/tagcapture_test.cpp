// The tag handler between a stream parser and a capture source: caption
// pairs one per picture, frames split across pictures and pushed buffers,
// what real PES buffers on a shared pool carry until their lists are
// written, and the payload packets a subscriber in another process gets.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "media/tags/tests/tagtestkit.h"
#include "media/tags/tvmomkelutag.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "media/xfrm/zelxfrmbufpeslist.h"

namespace {

using namespace tagtest;

constexpr uint32_t kRecordSize = 0x20000;
constexpr uint32_t kTableChunk = 4096;
constexpr uint32_t kPictureBytes = 256;
constexpr uint32_t kVideoStream = 0xE0;

// The capture source's side, as it fills live-cache buffers: the stream
// status item (inline), the handler's entries with the buffer's first
// picture time, then one picture from its ring. Pushed buffers gather in
// lists of one record; a list is written (its tag bytes compared with what
// they were at push) only when seven are in flight, as the cache's push
// waits for a free list.
class CaptureHarness : public ZelCore, public TvMomTagSource {
 public:
  struct Pushed {
    ref<ZelXfrmBufPes> buffer;
    std::vector<Bytes> records;  // the tag records' bytes at push
  };

  CaptureHarness(EvtPipeControl* graph, uint32_t stream, int32_t input)
      : ZelCore(kOwnerMom), pGraphM(graph), nStreamM(stream), nInputM(input) {
    pPictureM = static_cast<uint8_t*>(Pool()->AllocZero(kPictureBytes, kOwnerMom));
  }
  ~CaptureHarness() override { Pool()->Free(pPictureM); }
  EvtPipeControl* TagGraph() override { return pGraphM; }
  uint32_t TagStreamId() override { return nStreamM; }
  int32_t TagInputNumber() override { return nInputM; }

  void Start() { handler = new (Pool()) TvMomKeluTagHandler(this, this); }
  void Stop() {
    while (!lists.empty()) WriteOldest();
    pCurrentM = nullptr;
    handler->Shutdown();
    handler = nullptr;
    pGraphM = nullptr;
  }

  // The stream parser's side: a picture is taken, then the field-1 line-21
  // pair of its VBI entry.
  void Picture(int64_t time, const uint8_t pair[2], bool exchanged = false) {
    handler->NextFrame(ZelTime(time));
    handler->ProcessPair(pair, exchanged);
  }

  // One buffer filled and pushed; answers the tag records it carries.
  std::vector<Bytes> Push(int64_t t0) {
    ref<ZelXfrmBufPes> b = new (Pool()) ZelXfrmBufPes(kOwnerMom);
    EXPECT_EQ(0, b->TakeMemoryChunk(kTableChunk));
    b->nTableOffsetM = 4;
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4);
    b->nNetSizeM = kRecordSize;
    b->Segment(0)->Set(0, 0, kRecordSize - 4);
    b->Segment(0)->SetData(b->pSegmentsM);
    uint32_t capacity = b->Segment(0)->Length(), used = 0;
    auto add = [&](const uint8_t image[16]) {
      ZelPesSegment* s = b->Segment(b->cSegmentsM++);
      memcpy(s->aBytesM, image, 16);
      s->SetTime(t0);
      used += s->Length() + 16;
    };
    uint8_t status[16] = {}, entry[16];
    const uint8_t word[2] = {0, 0x13};
    EXPECT_EQ(0, PackBytes(status, kDataWideScreen, word, 2, nullptr, 0));
    add(status);
    handler->PackEntries();
    for (int32_t i = 0; i < handler->EntryCount(); i++) {
      handler->GetSegmentEntry(i, entry);
      add(entry);
    }
    ZelPesSegment picture{};
    picture.Set(kVideoStream, kPesKindIPicture, kPictureBytes);
    picture.SetData(pPictureM);
    add(picture.aBytesM);
    EXPECT_LE(used, capacity);
    b->nNetSizeM = used;
    EXPECT_EQ(nullptr, b->validate(1));

    Pushed p{b, Records(b)};
    std::vector<Bytes> carried = p.records;
    if (!pCurrentM) {
      if (static_cast<int32_t>(lists.size()) == TvMomKeluTagHandler::kListsInFlight) WriteOldest();
      pCurrentM = new (Pool()) ZelXfrmBufPesList();
      pCurrentM->SetPosition(nPositionM++, kRecordSize, ZelXfrmBufPesList::kHeaderBytes);
      lists.push_back({pCurrentM, {}});
    }
    lists.back().second.push_back(p);
    if (pCurrentM->Add(b)) pCurrentM = nullptr;
    return carried;
  }

  // The data segments of kind 3 in the buffer, their bytes.
  static std::vector<Bytes> Records(ZelXfrmBufPes* b) {
    std::vector<Bytes> out;
    for (int32_t i = 0; i < b->cSegmentsM; i++) {
      const ZelPesSegment* s = b->Segment(i);
      if (s->Kind() != kSegmentKindData || DataSegmentKind(s->aBytesM) != kDataTagRecord) continue;
      uint8_t bytes[64];
      int32_t n = UnpackBytes(s->aBytesM, bytes, sizeof bytes, 0);
      out.emplace_back(bytes, bytes + n);
    }
    return out;
  }

  // What the push thread would write: every buffer of the oldest list must
  // still carry the tag bytes it was pushed with.
  void WriteOldest() {
    auto& [list, pushed] = lists.front();
    EXPECT_EQ(static_cast<int32_t>(pushed.size()), list->WriteCount());
    for (size_t i = 0; i < pushed.size(); i++) {
      EXPECT_EQ(pushed[i].buffer.get(), list->aBuffersM[i].get());
      EXPECT_EQ(pushed[i].records, Records(pushed[i].buffer)) << "list " << list->nPositionM << " buffer " << i;
      recordsWritten += pushed[i].records.size();
    }
    EXPECT_EQ(1, list->MarkWritten());
    lists.erase(lists.begin());
    listsWritten++;
  }

  ref<TvMomKeluTagHandler> handler;
  std::vector<std::pair<ref<ZelXfrmBufPesList>, std::vector<Pushed>>> lists;
  size_t recordsWritten = 0;
  int listsWritten = 0;

 private:
  ref<EvtPipeControl> pGraphM;
  uint32_t nStreamM;
  int32_t nInputM;
  uint8_t* pPictureM;
  ref<ZelXfrmBufPesList> pCurrentM;
  int32_t nPositionM = 0;
};

constexpr int64_t kPictureNs = 33366666;

// One pair a picture, a buffer pushed after every picture; filler pictures
// between. Answers the records of every buffer.
std::vector<std::vector<Bytes>> FeedFrame(CaptureHarness* h, const Bytes& frame, int64_t* time, bool exchanged = false,
                                          int fillerAfter = 0) {
  std::vector<std::vector<Bytes>> out;
  for (size_t i = 0; i < frame.size(); i += 2) {
    uint8_t pair[2] = {frame[i], i + 1 < frame.size() ? frame[i + 1] : uint8_t{0x80}};
    if (exchanged) std::swap(pair[0], pair[1]);
    h->Picture(*time += kPictureNs, pair, exchanged);
    out.push_back(h->Push(*time));
  }
  const uint8_t filler[2] = {0x80, 0x80};
  for (int i = 0; i < fillerAfter; i++) {
    h->Picture(*time += kPictureNs, filler);
    out.push_back(h->Push(*time));
  }
  return out;
}

Bytes RecordOf(GXGlimra2Tag* tag) {
  ref<TvMomGlmrTag2> record = new (tag->Pool()) TvMomGlmrTag2(*tag);
  return Bytes(record->aRecordM, record->aRecordM + TvMomGlmrTag2::kRecordBytes);
}

class TagCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreateShared("tagcapture", 8 << 20, kTestPoolAddress, &pool));
    main = ZelThread::CreateMainThread(pool, "tagcapture_test");
    ZelThread::SetCurrentPool(pool);
    source = new (pool) CaptureHarness(nullptr, 0x1234, 1);
    source->Start();
  }
  void TearDown() override {
    source->Stop();
    source = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<CaptureHarness> source;
};

TEST_F(TagCaptureTest, PreviewSplitAcrossPicturesRidesInEveryBufferOfItsLifetime) {
  int64_t t = 0;
  ref<GXGlimra2Tag> tag = Preview(pool, 30);
  Bytes frame = Frame(pool, tag);
  ASSERT_GT(frame.size(), 8u);
  std::vector<std::vector<Bytes>> buffers = FeedFrame(source, frame, &t, false, 40);
  // The buffer after the completing pair is the first to carry it, for 30
  // pictures; nothing before, nothing after.
  ref<GXTag> codec = new (pool) GXTag();
  size_t complete = 0;
  while (complete < frame.size() && codec->Feed(frame[complete]) != kGXFeedTag) complete++;
  ASSERT_LT(complete, frame.size());
  complete /= 2;
  for (size_t i = 0; i < buffers.size(); i++) {
    bool live = i >= complete && i < complete + 30;
    ASSERT_EQ(live ? 1u : 0u, buffers[i].size()) << "buffer " << i;
    if (live) {
      EXPECT_EQ(RecordOf(tag), buffers[i][0]);
    }
  }

  // A frame that fails its check leaves nothing; the next sync sequence
  // starts a new frame, here from picture user data (bytes exchanged).
  Bytes broken = frame;
  broken[12] ^= 0x81;  // good parity, wrong check
  for (const auto& b : FeedFrame(source, broken, &t)) {
    EXPECT_TRUE(b.empty());
  }
  ref<GXGlimra2Tag> next = Preview(pool, 3);
  next->SetPosition(511, 255);
  buffers = FeedFrame(source, Frame(pool, next), &t, true, 5);
  size_t carrying = 0;
  for (const auto& b : buffers) {
    if (b.empty()) continue;
    carrying++;
    ASSERT_EQ(1u, b.size());
    EXPECT_EQ(RecordOf(next), b[0]);
    EXPECT_EQ(0xFFFF, ZelGetBe16(b[0].data() + 8));
  }
  EXPECT_EQ(3u, carrying);

  // A restart of the stream drops a pending record at once.
  buffers = FeedFrame(source, frame, &t);
  EXPECT_EQ(1u, buffers.back().size());
  source->handler->ClearRecords();
  EXPECT_TRUE(source->Push(t).empty());
}

TEST_F(TagCaptureTest, DataAreaOutlivesEveryListTheCacheHoldsUnwritten) {
  // Four records of four kinds in every buffer, through more lists than the
  // ring could take without the bound; each list is checked when written.
  for (uint32_t kind = 1; kind <= 4; kind++) {
    ref<GXGlimra2Tag> tag = Preview(pool, 1000);
    tag->SetCode(0x100 + kind);
    ref<TvMomGlmrTag2> record = new (pool) TvMomGlmrTag2(*tag);
    record->nKindM = kind;
    record->nLifetimeM = 1u << 20;
    source->handler->AddRecord(record);
  }
  const uint8_t filler[2] = {0, 0};
  int64_t t = 0;
  int buffers = 3 * TvMomKeluTagHandler::kListsInFlight * TvMomKeluTagHandler::kBuffersPerList;
  for (int i = 0; i < buffers; i++) {
    source->Picture(t += kPictureNs, filler);
    ASSERT_EQ(4u, source->Push(t).size()) << "buffer " << i;
  }
  size_t before = source->recordsWritten;
  EXPECT_GE(source->listsWritten, 2 * TvMomKeluTagHandler::kListsInFlight);
  EXPECT_EQ(static_cast<size_t>(source->listsWritten) * TvMomKeluTagHandler::kBuffersPerList * 4, before);

  // A fifth pending record: buffers go out without any.
  ref<TvMomGlmrTag2> fifth = new (pool) TvMomGlmrTag2(*Preview(pool, 1000));
  fifth->nKindM = 5;
  source->handler->AddRecord(fifth);
  EXPECT_TRUE(source->Push(t).empty());
}

// --- payload packets of frames split across pictures ---

TEST_F(SwitcherTest, PayloadOfASplitFrameCarriesItsSecondPreamblePicturesTime) {
  ref<GXClipTag> clip = new (pool) GXClipTag(1);
  clip->SetNumber(5, 0);
  clip->Names().Add("the late late show, again");
  clip->SetDuration(1800);
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(78, 2);
  Bytes clipFrame = Frame(pool, clip), anchorFrame = Frame(pool, anchor);
  Bytes clipPayload = Payload(pool, clipFrame), anchorPayload = Payload(pool, anchorFrame);
  ASSERT_GT(clipPayload.size(), 14u);
  Bytes broken = anchorFrame;
  broken[12] ^= 0x81;

  fflush(nullptr);
  sender = fork();
  if (sender == 0) {
    setpgid(0, 0);
    ZelMempool* own = nullptr;
    if (ZelMempool::CreateShared("tagsender", 8 << 20, kSenderPoolAddress, &own) != kZelOk) _exit(30);
    ZelThread::CreateMainThread(own, "tagsender");
    ZelThread::SetCurrentPool(own);
    if (EvtOpenSwitcherConnection() != 0 || EvtCreateMasterPipe() != 0) _exit(31);
    ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
    master->Subscribe(75);
    master->Subscribe(99);
    ref<CaptureHarness> h = new (own) CaptureHarness(EvtGetPipeGraph().get(), 0xABCD0002, 2);
    h->Start();
    // Pictures 1000 ms apart from 0: the n-th picture of a run is at n s.
    int64_t t = 0;
    size_t carried = 0;
    for (const Bytes* f : {&broken, &clipFrame, &anchorFrame}) {
      for (size_t i = 0; i < f->size(); i += 2) {
        uint8_t pair[2] = {(*f)[i], i + 1 < f->size() ? (*f)[i + 1] : uint8_t{0x80}};
        h->Picture(t += 1000000000LL, pair);
        carried += h->Push(t).size();
      }
    }
    EvtEvent done(99);
    done.SetWord(1, static_cast<uint32_t>(carried));
    EvtPipeGraph::SendToMaster(EvtGetPipeGraph().get(), done);
    h->Stop();
    EvtCloseSwitcherConnection();
    _exit(::testing::Test::HasFailure() ? 40 : 0);
  }
  ASSERT_GT(sender, 0);

  std::vector<Image> got;
  Image e = Get();
  for (; ZelGetBe32(e.data()) != 99; e = Get()) {
    ASSERT_NE(0xEEEEEEEEu, ZelGetBe32(e.data())) << "ran out after " << got.size() << " packets";
    got.push_back(e);
  }
  EXPECT_EQ(0u, ZelGetBe32(e.data() + 4)) << "payload tags never ride in the buffers";
  size_t clipPackets = 1 + (clipPayload.size() - 14 + 22) / 23;
  ASSERT_EQ(clipPackets + 1, got.size());
  struct Expect {
    const Bytes* payload;
    uint8_t kind;
    uint32_t ms;
  };
  // The second pair of a frame is its second picture.
  uint32_t clipStart = static_cast<uint32_t>((broken.size() + 1) / 2 + 2) * 1000;
  uint32_t anchorStart = clipStart + static_cast<uint32_t>((clipFrame.size() + 1) / 2) * 1000;
  size_t at = 0;
  for (const Expect& x : {Expect{&clipPayload, 'C', clipStart}, Expect{&anchorPayload, 'A', anchorStart}}) {
    const Image& first = got[at++];
    EXPECT_EQ(75u, ZelGetBe32(first.data()));
    EXPECT_EQ(0xABCD0002u, ZelGetBe32(first.data() + 4));
    EXPECT_EQ(x.ms, ZelGetBe32(first.data() + 8));
    size_t packets = 1 + (x.payload->size() > 14 ? (x.payload->size() - 14 + 22) / 23 : 0);
    EXPECT_EQ(2u << 6 | packets, first[26]);
    EXPECT_EQ(x.kind, first[27]);
    Bytes payload(first.begin() + 12, first.begin() + 12 + std::min<size_t>(14, x.payload->size()));
    for (size_t index = 1; index < packets; index++) {
      const Image& next = got[at++];
      EXPECT_EQ(0x1004Bu, ZelGetBe32(next.data()));
      EXPECT_EQ(2u << 6 | index, next[27]);
      size_t take = std::min<size_t>(23, x.payload->size() - payload.size());
      payload.insert(payload.end(), next.begin() + 4, next.begin() + 4 + static_cast<long>(take));
    }
    EXPECT_EQ(*x.payload, payload);
  }
  int status = 0;
  ASSERT_EQ(sender, waitpid(sender, &status, 0));
  sender = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

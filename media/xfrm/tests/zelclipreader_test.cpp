// The clip reader over clips on a mounted volume, its records borrowed
// from the record cache: the clip's end, positions, events, and the
// fixture's video read back whole as ffprobe sees it.
#include "media/xfrm/zelclipreader.h"

#include "media/xfrm/tests/mediavolume.h"
#include "media/xfrm/zelxfrm.h"
#include "runtime/zelsema.h"

namespace {

using mediatest::MediaVolume;

// Each test makes a clip on the volume, opens a reader on it and checks both the answers and the
// reader's own fields, such as nCurrentM. Clips carry their record index in the first data byte,
// so one integer tells which record came back.
class ClipReaderTest : public MediaVolume {
 protected:
  void SetUp() override {
    MediaVolume::SetUp();
    StartCache(4);
  }
  // A failing setup is only noted, and the reader is returned all the same. A test that wants
  // setup to fail therefore builds its reader itself.
  ref<ZelClipReader> Open(uint32_t fsid) {
    ref<ZelClipReader> r(new (pool) ZelClipReader(control, "reader"));
    EXPECT_EQ(0, r->setup(fsid, 0x20000));
    return r;
  }
  // The value travels as two words, high half in 5 and low half in 6. Going through uint64_t keeps
  // negative steps whole: -2 s is split into 0xFFFFFFFF and 0x88CA6C00.
  static EvtEvent Position(int32_t kind, int64_t value) {
    EvtEvent e = EvtEvent::Make(7);
    e.SetWord(1, static_cast<uint32_t>(kind));
    e.SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
    e.SetWord(6, static_cast<uint32_t>(value));
    return e;
  }
  // The seed of the record next hands out, or -status.
  int32_t Next(ZelClipReader* r) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = r->next(&b, nullptr);
    // Seeds are bytes, 0 to 255, so a negated status cannot be mistaken for one.
    if (err) return -err;
    auto* p = static_cast<ZelXfrmBufPes*>(b.get());
    int32_t seed = p->Segment(0)->Data()[0];
    EXPECT_EQ(seed, p->nRecordIndexM);
    // The seed was copied out above, so the buffer can go back before the return.
    r->releaseEmptyBuf(b.get());
    return seed;
  }
};

TEST_F(ClipReaderTest, TheClipEndsAtItsRecordedCount) {
  // Header and two data records.
  ref<ZelClipReader> r = Open(SmallClip(2));
  EXPECT_EQ(3, r->getPositionBuffers(kXfrmPosLatest));
  EXPECT_EQ(0, Next(r.get()));
  EXPECT_EQ(1, Next(r.get()));
  EXPECT_EQ(2000000000, r->tCurrStampM);
  // Stream record 3 does not exist: its read fails, the position moves on.
  EXPECT_EQ(-0x11023, Next(r.get()));
  EXPECT_EQ(3, r->getPositionBuffers(kXfrmPosCurrent));
  EXPECT_EQ(3, r->HiWater());
  EXPECT_EQ(1, r->nCancelM);
  // Reading again at the end fails alike but no longer moves the position, which stays at the
  // count of 3.
  EXPECT_EQ(-0x11023, Next(r.get()));
  EXPECT_EQ(3, r->getPositionBuffers(kXfrmPosCurrent));
  // The failed reads must not leave a cache slot in use either.
  for (const ZelRecordSlot& s : cache->aSlotsM) EXPECT_NE(ZelRecordSlot::kInUse, s.nStateM);
  EXPECT_EQ(0, r->cancelNext());
  EXPECT_EQ(0u, r->getStreamId());
}

TEST_F(ClipReaderTest, PositionsByEndsTimesAndAnchors) {
  // The names count the header record too: five data records make six.
  uint32_t six = SmallClip(5), hundred = SmallClip(99);
  struct Case {
    uint32_t fsid;
    int32_t from;  // current before the event
    int32_t kind;
    int64_t value;
    int32_t answer, current;
  } cases[] = {
      {hundred, 5, kXfrmPosLatest, 0, 1, 90},
      {six, 3, kXfrmPosLatest, 0, 1, 0},
      {hundred, 50, kXfrmPosEarliest, 0, 1, 0},
      // Anchors 1 s apart at records 0.., record k at k + 1 s.
      {hundred, 0, kXfrmPosCurrent, 41 * 1000000000LL, 1, 40},
      {hundred, 0, kXfrmPosCurrent2, 500 * 1000000000LL, 0, 0},
      {hundred, 10, 0, 0, 1, 10},
      {hundred, 10, 0, 3 * 1000000000LL, 1, 13},
      {hundred, 10, 0, -2 * 1000000000LL, 1, 7},
  };
  // Latest gives 90 of 100 records, but 0 for the clip of six, where ten back would lie before the
  // start. The target of 500 s is past the last anchor at 99 s and is answered 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
    // A fresh reader for each case, because an earlier relative step changes where the next one
    // lands, as the end of this test shows.
    ref<ZelClipReader> r = Open(c.fsid);
    r->nCurrentM = c.from;
    EXPECT_EQ(c.answer, r->setPosition(Position(c.kind, c.value)));
    EXPECT_EQ(c.current, r->nCurrentM);
  }
  // The same relative step twice never lands on the same record.
  ref<ZelClipReader> r = Open(hundred);
  r->nCurrentM = 20;
  ASSERT_EQ(1, r->setPosition(Position(0, 2 * 1000000000LL)));
  int32_t first = r->nCurrentM;
  // Back to the same start, so that only what the reader remembers of the first step can make the
  // second differ.
  r->nCurrentM = 20;
  ASSERT_EQ(1, r->setPosition(Position(0, 2 * 1000000000LL)));
  EXPECT_NE(first, r->nCurrentM);
}

TEST_F(ClipReaderTest, AResetRewindsAndPassesOn) {
  ref<ZelClipReader> r = Open(SmallClip(4));
  EXPECT_EQ(0, Next(r.get()));
  EXPECT_EQ(1, Next(r.get()));
  EXPECT_EQ(PROPAGATE, r->Classify(EvtEvent::Make(1)));
  EXPECT_EQ(0, r->nCurrentM);
  EXPECT_EQ(-1, r->tCurrStampM);
  EXPECT_EQ(CONSUMED, r->Classify(Position(kXfrmPosEarliest, 0)));
  EXPECT_EQ(NOINTEREST, r->Classify(EvtEvent::Make(2)));
  EXPECT_EQ(0, Next(r.get()));
  // Two at once.
  ref<ZelXfrmBuf> a, b;
  ASSERT_EQ(0, r->nextPair(&a, &b, nullptr));
  EXPECT_EQ(1, static_cast<ZelXfrmBufPes*>(a.get())->Segment(0)->Data()[0]);
  EXPECT_EQ(2, static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0]);
  r->releaseEmptyBuf(a.get());
  r->releaseEmptyBuf(b.get());
  // One data record left: the pair's second read fails, both are passed.
  EXPECT_EQ(0x11023, r->nextPair(&a, &b, nullptr));
  // From position 3 the pair moves on by two, to the count of 5, although record 3 itself was
  // there to read.
  EXPECT_EQ(5, r->nCurrentM);
  EXPECT_EQ(5, r->HiWater());
  EXPECT_EQ(-0x11023, Next(r.get()));
}

TEST_F(ClipReaderTest, ACacheClipIsNoClip) {
  uint32_t fsid = NewStream(4);
  ZelClipFile f;
  ASSERT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 1));
  // With three records on the books, the stream does not look empty when setup refuses it.
  ASSERT_EQ(0, FsStream::SetCRecRecorded(fsid, 3));
  f.Close(nullptr, 0);
  ref<ZelClipReader> r(new (pool) ZelClipReader(control, "reader"));
  EXPECT_EQ(errXfrmBadFile, r->setup(fsid, 0x20000));
  EXPECT_EQ(0, r->fWasSetupM);
}

#ifdef KELU_MEDIA_FIXTURES
TEST_F(ClipReaderTest, TheFixtureComesBackAsTheSameVideo) {
  std::string video = kelutest::ReadFile(mediatest::FixturePath("fixture.m2v"));
  ASSERT_GT(video.size(), 1u << 20);
  uint8_t* bytes = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(video.size() + video.size() / 256), kOwnerMom));
  ASSERT_NE(nullptr, bytes);
  std::vector<mediatest::Piece> pieces = mediatest::CutPictures(video, bytes);
  // Dividing by less than the fill limit used below, kRec - 4096, and adding 8 leaves records to
  // spare.
  uint32_t fsid = NewStream(static_cast<uint32_t>(video.size() / (mediatest::kRec - 20000) + 8));
  ZelClipFile f;
  ASSERT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 0));
  int32_t position = 0;
  // Only the inner loop advances at, so every piece has to fit a record by itself.
  for (size_t at = 0; at < pieces.size();) {
    std::vector<std::pair<uint8_t*, uint32_t>> segs;
    // 4 bytes for the record and 16 for each segment are counted: two pieces of 1000 bytes use
    // 2036.
    uint32_t used = 4;
    for (; at < pieces.size() && used + 16 + pieces[at].length <= mediatest::kRec - 4096; at++) {
      segs.push_back({pieces[at].data, pieces[at].length});
      used += 16 + pieces[at].length;
    }
    ref<ZelXfrmBufPesList> l(new (pool) ZelXfrmBufPesList());
    l->SetPosition(position, mediatest::kRec, 4);
    l->Add(Buffer(segs, -1));
    ZelXfrmBufPesList* one[] = {l.get()};
    ASSERT_EQ(0, f.putbuf(one, position, 1));
    position++;
  }
  ASSERT_EQ(0, f.Close(header, 0));
  // The segments were built on pointers to the pieces, so the memory is kept until the clip is
  // closed.
  pool->Free(bytes);

  ref<ZelClipReader> r = Open(fsid);
  std::string back;
  int32_t records = 0;
  for (;;) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = r->next(&b, nullptr);
    if (err) {
      EXPECT_EQ(0x11023, err);
      break;
    }
    mediatest::AppendSegments(static_cast<ZelXfrmBufPes*>(b.get()), &back);
    r->releaseEmptyBuf(b.get());
    records++;
  }
  EXPECT_EQ(position, records);
  std::string got = kelutest::Root() + "/back.m2v";
  kelutest::WriteFile(got, back);
  // The source is counted first, so a wrong fixture is told apart from a bad copy.
  EXPECT_EQ(300, mediatest::FrameCount(mediatest::FixturePath("fixture.m2v")));
  EXPECT_EQ(300, mediatest::FrameCount(got));
}
#endif

}  // namespace

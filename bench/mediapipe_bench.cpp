// The media pipeline beside the file system's own record calls: an anchor
// look-up over a two-hour table beside std::lower_bound, a producer pushing
// 128 KiB records through live caches beside FsStream::WriteRecords of the
// same records, a clip reader's nextPair and the clip player stepping at 60x
// beside FsStream::ReadRecords of the records they hand out (the player also
// beside the reads its reader and the record cache make for it), and
// push/next between two processes beside a futex ping-pong.
// The set-up is the mediaclip tool's: a volume of its own, a shared pool at
// 0x50000000, MOMGlobals with its thread pool, a record cache. Everything it
// starts is stopped before the program ends, also when it is interrupted
// (the thread pool's workers are forked processes).
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"

#include "events/evtpipe.h"
#include "media/capture/tvmomthreadpool.h"
#include "media/clips/momglobals.h"
#include "media/xfrm/zelanchortimelist.h"
#include "media/xfrm/zelclipcache.h"
#include "media/xfrm/zelclipreader.h"
#include "media/xfrm/zelmulticlip.h"
#include "media/xfrm/zelxfrm.h"
#include "mfs/fsactive.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint32_t kRec = 0x20000;
constexpr uint32_t kSegmentBytes = 16384;
constexpr int32_t kSegments = 7;          // 112 KiB of payload a record
constexpr int32_t kRecords = 512;       // 64 MiB a round and stream
constexpr int32_t kMaxCaches = 4;
constexpr int32_t kBatch = 4;           // records a WriteRecords/ReadRecords call
constexpr int32_t kCacheSlots = 8;      // the record cache's slots: a lone reader's read-ahead share
constexpr uint64_t kAppSectors = 524288;     // 256 MiB
constexpr uint64_t kMediaSectors = 4194304;  // 2 GiB: ten streams
constexpr uint32_t kPoolBytes = 16u << 20;  // the largest pool there is

struct Pipe {
  benchvolume::Volume* volume = nullptr;
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  ref<MOMGlobals> globals;
  bool streamWorker = false;
  uint8_t* payload = nullptr;       // kSegmentBytes bytes every segment points at
  char* records = nullptr;          // kCacheSlots records for the file system's calls, in the pool as the caches' are
  uint32_t cacheStreams[kMaxCaches] = {};
  uint32_t rawStreams[kMaxCaches] = {};
  uint32_t clip = 0;                // a clip written by a live cache, for the readers
  int32_t clipRecords = 0;
  std::vector<int32_t> played;      // the records the player hands out stepping at 60x, in order
  uint32_t gopClip = 0;             // the same, its records cut as a broadcast's pictures (FillGop)
  int32_t gopRecords = 0;
  std::vector<int32_t> gopPlayed;
};

// Never destroyed: the pool's workers are forks of this process and run its
// exit handlers when they stop, where a global's refs would be dropped once
// more on the shared objects.
Pipe& pipeG = *new Pipe;

uint32_t NewStream(uint32_t records) {
  TmTransaction t;
  uint32_t fsid = 0, n = records;
  ZelStatus err = FsStream::Create(&t, kRec, &n, &fsid);
  if (!err) err = FsFile::Ref(&t, fsid);
  if (err) {
    t.Abort(err);
    return 0;
  }
  return t.Commit() == 0 ? fsid : 0;
}

// Fills one producer buffer as the capture parser would: an I picture
// stamped `time` and its continuations, all over the same payload.
void Fill(ZelXfrmBufPes* b, int64_t time) {
  b->nITimeIndexM = 0;
  for (int32_t n = 0; n < kSegments; n++) {
    ZelPesSegment* s = b->Segment(n);
    s->Set(0xE0, n == 0 ? kPesKindIPicture : kPesKindContinuation, kSegmentBytes);
    s->SetData(pipeG.payload);
    s->SetTime(n == 0 ? time : 0);
  }
  b->cSegmentsM = kSegments;
  b->nNetSizeM = kRec - 4;  // one buffer a record
}

// Up to kCacheSlots records in one call as the cache's writer and the record
// cache's reads do; a batch across the end of one of the stream's runs goes
// record by record, as theirs does.
bool RecordIo(bool write, uint32_t fsid, uint32_t first, uint32_t count) {
  FsIovec v{pipeG.records, kRec * count};
  uint32_t done = count;
  ZelStatus err = write ? FsStream::WriteRecords(fsid, first, &done, &v, 1) : FsStream::ReadRecords(fsid, first, &done, &v, 1);
  if (err == errFsActiveRunEnd && count > 1) {
    for (uint32_t i = 0; i < count; i++)
      if (!RecordIo(write, fsid, first + i, 1)) return false;
    return true;
  }
  return err == 0 && done == count;
}

// The same record cut as a broadcast's pictures: an I picture with its
// continuation opens every third record (an 18-picture GOP over three
// records), B and P pictures fill the rest, so a fast step's pair of records
// holds a whole picture and the next one's start.
void FillGop(ZelXfrmBufPes* b, int64_t time, int32_t record) {
  static constexpr uint32_t kOpening[kSegments] = {kPesKindIPicture, kPesKindContinuation, kPesKindBPicture,
                                                   kPesKindBPicture, kPesKindPPicture,     kPesKindBPicture,
                                                   kPesKindBPicture};
  static constexpr uint32_t kInside[kSegments] = {kPesKindPPicture, kPesKindBPicture,     kPesKindBPicture,
                                                  kPesKindPPicture, kPesKindContinuation, kPesKindBPicture,
                                                  kPesKindBPicture};
  const bool opens = record % 3 == 0;
  b->nITimeIndexM = opens ? 0 : -1;
  for (int32_t n = 0; n < kSegments; n++) {
    ZelPesSegment* s = b->Segment(n);
    s->Set(0xE0, opens ? kOpening[n] : kInside[n], kSegmentBytes);
    s->SetData(pipeG.payload);
    s->SetTime(opens && n == 0 ? time : 0);
  }
  b->cSegmentsM = kSegments;
  b->nNetSizeM = kRec - 4;
}

// One round: `n` live caches over their streams, a producer pushing every
// record of each in turn; done when the last cache has closed (its push
// thread has written everything). Answers the records pushed, or -1.
int64_t PushRound(int32_t n, const uint32_t* streams, bool gop = false) {
  std::vector<ref<ZelClipCache>> caches;
  for (int32_t i = 0; i < n; i++) {
    ref<ZelClipCache> c(new (pipeG.pool) ZelClipCache(pipeG.control, "bench"));
    if (c->setup(streams[i], kRec, kRecords, 0, 0) != 0) return -1;
    caches.push_back(c);
  }
  // An ending cache answers errXfrmEnd once its last record is handed out.
  std::vector<bool> ended(caches.size());
  int64_t pushed = 0;
  for (int32_t r = 0, open = n; open > 0; r++)
    for (size_t i = 0; i < caches.size(); i++) {
      if (ended[i]) continue;
      ref<ZelXfrmBuf> buf;
      ZelStatus err = caches[i]->allocEmptyBuf(&buf, nullptr);
      if (err == errXfrmEnd) {
        ended[i] = true;
        open--;
        continue;
      }
      if (err) return -1;
      auto* b = static_cast<ZelXfrmBufPes*>(buf.get());
      if (gop)
        FillGop(b, 1000000000LL + r * 200000000LL, r);
      else
        Fill(b, 1000000000LL + r * 200000000LL);
      if (caches[i]->push(b) != 0) return -1;
      pushed++;
    }
  caches.clear();  // the last lists go out with the close
  return pushed;
}

// The same records straight through the file system at the cache's places:
// the header's record 0 alone (first, as a stream takes no gaps; the cache
// rewrites it at the close), then the records a cache fills (1 to
// kRecords - 1) kBatch a call, the streams in turn.
int64_t WriteRound(int32_t n, const uint32_t* streams) {
  bool ok = true;
  for (int32_t i = 0; ok && i < n; i++)
    ok = FsStream::Record(nullptr, streams[i], kRec, 0) == 0 && RecordIo(true, streams[i], 0, 1);
  if (!ok) return -1;
  int64_t written = 0;
  for (uint32_t r = 1; ok && r < kRecords; r += kBatch)
    for (int32_t i = 0; ok && i < n; i++) {
      const uint32_t count = std::min<uint32_t>(kBatch, kRecords - r);
      ok = RecordIo(true, streams[i], r, count);
      written += count;
    }
  for (int32_t i = 0; i < n; i++) ok = FsStream::Stop(streams[i]) == 0 && ok;
  return ok ? written : -1;
}

void ReportRecords(benchmark::State& state, int64_t records) {
  state.SetBytesProcessed(records * int64_t{kRec});
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

constexpr int64_t kSpeed = 10;          // video seconds a wall second, paced
constexpr int64_t kPacedVideoSeconds = 30;
constexpr int64_t kKeepVideoSeconds = 2;  // the media manager's interval for a recording

// CPU time of the thread pool's workers (the push threads), in ns.
int64_t WorkersCpuNs() {
  ref<TvMomThreadPool> workers;
  pipeG.globals->GetThreadPool(&workers);
  int64_t total = 0;
  for (int32_t i = 0; workers && i < workers->WorkerCount(); i++) {
    ref<TvMomThreadInfo> w = workers->Worker(i);
    if (!w || !w->pThreadM) continue;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", w->pThreadM->Pid());
    FILE* f = fopen(path, "r");
    long long ns = 0;
    if (f && fscanf(f, "%lld", &ns) == 1) total += ns;
    if (f) fclose(f);
  }
  return total;
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// range(0): Mbit/s; range(1): 1 with the recording's header interval.
void BM_RecordingPush(benchmark::State& state) {
  const int64_t bits = state.range(0) * 1000000;
  const bool keep = state.range(1) != 0;
  const int64_t records = bits / 8 * kPacedVideoSeconds / kRec;
  const int64_t stepNs = int64_t{kRec} * 8 * 1000000000 / bits / kSpeed;
  if (records + 1 > kRecords) return state.SkipWithError("stream too short");
  int64_t headers = 0, cpu = 0, worst = 0, rounds = 0;
  for (auto _ : state) {
    ref<ZelClipCache> c(new (pipeG.pool) ZelClipCache(pipeG.control, "bench"));
    if (c->setup(pipeG.cacheStreams[0], kRec, kRecords, 0, 0) != 0) return state.SkipWithError("setup");
    c->SetHeaderInterval(ZelTime(keep ? kKeepVideoSeconds * 1000000000 / kSpeed : 0));
    const int64_t before = WorkersCpuNs(), start = NowNs();
    for (int64_t r = 0; r < records; r++) {
      const int64_t due = start + r * stepNs;
      timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
      ref<ZelXfrmBuf> buf;
      if (c->allocEmptyBuf(&buf, nullptr) != 0) return state.SkipWithError("alloc");
      auto* b = static_cast<ZelXfrmBufPes*>(buf.get());
      Fill(b, 1000000000LL + r * 200000000LL);
      if (c->push(b) != 0) return state.SkipWithError("push");
      worst = std::max(worst, NowNs() - due);
    }
    headers += c->nHeadersKeptM;
    c = nullptr;  // the close: the last lists and the end's header
    cpu += WorkersCpuNs() - before;
    rounds++;
  }
  const double video = static_cast<double>(rounds * kPacedVideoSeconds);
  state.counters["header KB/s"] = static_cast<double>(headers) * kRec / 1024 / video;
  state.counters["header %"] = 100.0 * static_cast<double>(headers) * kRec * 8 / (static_cast<double>(bits) * video);
  state.counters["worker CPU ms/s"] = static_cast<double>(cpu) / 1e6 / video;
  state.counters["worst lag ms"] = static_cast<double>(worst) / 1e6;
}

// range(0): caches at once.
void BM_CachePush(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  int64_t records = 0;
  for (auto _ : state) {
    int64_t r = PushRound(n, pipeG.cacheStreams);
    if (r < 0) return state.SkipWithError("push round");
    records += r;
  }
  ReportRecords(state, records);
}

void BM_FsWriteRecords(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  int64_t records = 0;
  for (auto _ : state) {
    int64_t r = WriteRound(n, pipeG.rawStreams);
    if (r < 0) return state.SkipWithError("write round");
    records += r;
  }
  ReportRecords(state, records);
}

// The clip read back whole, two records a call.
void BM_ClipReaderPair(benchmark::State& state) {
  int64_t records = 0;
  for (auto _ : state) {
    ref<ZelClipReader> reader(new (pipeG.pool) ZelClipReader(pipeG.control, "bench"));
    if (reader->setup(pipeG.clip, kRec) != 0) return state.SkipWithError("reader setup");
    int64_t got = 0;
    for (;;) {
      ref<ZelXfrmBuf> first, second;
      if (reader->nextPair(&first, &second, nullptr) != 0) break;
      if (first) {
        got++;
        reader->releaseEmptyBuf(first.get());
      }
      if (second) {
        got++;
        reader->releaseEmptyBuf(second.get());
      }
    }
    reader = nullptr;
    if (got != pipeG.clipRecords) return state.SkipWithError("short read");
    records += got;
  }
  ReportRecords(state, records);
}

void BM_FsReadRecords(benchmark::State& state) {
  int64_t records = 0;
  for (auto _ : state) {
    if (FsStream::Play(nullptr, pipeG.clip, kRec, 0) != 0) return state.SkipWithError("play");
    bool ok = true;
    for (int32_t r = 0; ok && r < pipeG.clipRecords; r += kBatch) {
      uint32_t count = static_cast<uint32_t>(std::min(kBatch, pipeG.clipRecords - r));
      ok = RecordIo(false, pipeG.clip, static_cast<uint32_t>(r + 1), count);
      records += count;
    }
    if (FsStream::Stop(pipeG.clip) != 0 || !ok) return state.SkipWithError("read");
  }
  ReportRecords(state, records);
}

// The clip player fast forward at 60x as the interface runs it: frame
// pairs (trick command 22) stepping 2 s a pair, a pause under the player's
// 50 ms threshold so it never sleeps. Each step is a set-position request
// the player carries out inside next (an anchor step in the clip reader),
// then the reader's nextPair of two records; the spare comes with the next
// call, and the record after the pair when the joined pair still owes a
// segment. Answers the records handed out (into *played when given), or -1.
constexpr int64_t kStepNs = 2000000000LL;
constexpr int32_t kStepPauseMs = 30;

int64_t PlayRound(uint32_t clip, std::vector<int32_t>* played) {
  ref<ZelMultiMpegClip> p(new (pipeG.pool) ZelMultiMpegClip(pipeG.control, "bench"));
  if (p->Setup(&clip, 1, kRec) != 0) return -1;
  int64_t got = 0;
  auto take = [&]() {
    ref<ZelXfrmBuf> b;
    if (p->next(&b, nullptr) != 0) return false;
    auto* pes = static_cast<ZelXfrmBufPes*>(b.get());
    if (played) played->push_back(pes->nRecordIndexM);
    got++;
    p->releaseEmptyBuf(b.get());
    return true;
  };
  if (!take()) return -1;  // the first record at normal speed
  EvtEvent trick = EvtEvent::Make(11);
  trick.SetWord(1, 22);
  p->Classify(trick);
  EvtEvent step = EvtEvent::Make(7);
  step.SetWord(1, kSetPosRelative);
  step.SetWord(2, kStepPauseMs);
  step.SetWord(3, 1);
  step.SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(kStepNs) >> 32));
  step.SetWord(6, static_cast<uint32_t>(kStepNs));
  p->postEvent(step);
  // A step past the clip's end fails once (0x40003); the call after it
  // would wait for a new request, so the round ends there.
  while (take()) {
  }
  p->StopSecondaryThread();
  return got;
}

void Player60x(benchmark::State& state, uint32_t clip, const std::vector<int32_t>& played) {
  int64_t records = 0;
  for (auto _ : state) {
    int64_t got = PlayRound(clip, nullptr);
    if (got != static_cast<int64_t>(played.size())) return state.SkipWithError("player round");
    records += got;
  }
  ReportRecords(state, records);
}
void BM_Player60x(benchmark::State& state) { Player60x(state, pipeG.clip, pipeG.played); }
void BM_Player60xGop(benchmark::State& state) { Player60x(state, pipeG.gopClip, pipeG.gopPlayed); }

// The player's records straight from the stream: each run of consecutive
// records (a pair, the first record alone) in one call.
void FsReadPlayed(benchmark::State& state, uint32_t clip, const std::vector<int32_t>& p) {
  int64_t records = 0;
  for (auto _ : state) {
    if (FsStream::Play(nullptr, clip, kRec, 0) != 0) return state.SkipWithError("play");
    bool ok = true;
    for (size_t i = 0; ok && i < p.size();) {
      size_t run = 1;
      while (i + run < p.size() && run < kBatch && p[i + run] == p[i] + static_cast<int32_t>(run)) run++;
      ok = RecordIo(false, clip, static_cast<uint32_t>(p[i] + 1), static_cast<uint32_t>(run));
      records += static_cast<int64_t>(run);
      i += run;
    }
    if (FsStream::Stop(clip) != 0 || !ok) return state.SkipWithError("read");
  }
  ReportRecords(state, records);
}
void BM_FsReadPlayed(benchmark::State& state) { FsReadPlayed(state, pipeG.clip, pipeG.played); }
void BM_FsReadPlayedGop(benchmark::State& state) { FsReadPlayed(state, pipeG.gopClip, pipeG.gopPlayed); }

// What the player's reads come to when the stream is read as the reader and
// the record cache read it: each pair in one call without read-ahead; a
// record taken alone (the first one, and the one after each pair that the
// joined pair still owes a segment to) in one call that also reads ahead to
// the reader's share of the cache's slots, all of them for a lone reader;
// records held from a read-ahead are not read again.
void BM_FsReadPlayerReads(benchmark::State& state) {
  const std::vector<int32_t>& p = pipeG.played;
  const int32_t end = pipeG.clipRecords;
  int64_t records = 0, read = 0;
  for (auto _ : state) {
    if (FsStream::Play(nullptr, pipeG.clip, kRec, 0) != 0) return state.SkipWithError("play");
    bool ok = true;
    int32_t heldFrom = 0, heldTo = 0;  // the last read-ahead's records
    auto held = [&](int32_t r) { return r >= heldFrom && r < heldTo; };
    for (size_t i = 0; ok && i < p.size();) {
      int32_t r = p[i];
      if (i + 1 < p.size() && p[i + 1] == r + 1) {
        int32_t first = held(r) ? (held(r + 1) ? r + 2 : r + 1) : r;
        if (first < r + 2) {
          ok = RecordIo(false, pipeG.clip, static_cast<uint32_t>(first + 1), static_cast<uint32_t>(r + 2 - first));
          read += r + 2 - first;
        }
        records += 2;
        i += 2;
        continue;
      }
      if (!held(r)) {
        int32_t n = std::min(kCacheSlots, end - r);
        ok = RecordIo(false, pipeG.clip, static_cast<uint32_t>(r + 1), static_cast<uint32_t>(n));
        read += n;
        heldFrom = r;
        heldTo = r + n;
      }
      records++;
      i++;
    }
    if (FsStream::Stop(pipeG.clip) != 0 || !ok) return state.SkipWithError("read");
  }
  ReportRecords(state, records);
  state.counters["read_per_handed_out"] = static_cast<double>(read) / static_cast<double>(records);
}

// A two-hour recording: a record every 200 ms, each an anchor, its time a
// little off the beat as a real GOP's is.
struct AnchorTable {
  ref<ZelAnchorTimelist> list;
  std::vector<int64_t> times;
  std::vector<int64_t> queries;
};

AnchorTable* anchorsG = nullptr;

AnchorTable& Anchors() {
  static AnchorTable* t = anchorsG = [] {
    auto* a = new AnchorTable;
    const int32_t records = 2 * 3600 * 5;
    const int32_t groups = (records + ZelAnchorTimelist::kRecordsPerGroup - 1) / ZelAnchorTimelist::kRecordsPerGroup;
    a->list = new (pipeG.pool) ZelAnchorTimelist();
    if (a->list->Init(8, 8, 1000000000, 16 * groups, nullptr) != 0) abort();
    uint32_t seed = 12345;
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int32_t r = 0; r < records; r++) {
      int64_t at = 1000000000LL + r * 200000000LL + static_cast<int64_t>(rnd() % 20000000u);
      a->times.push_back(at);
      a->list->SetAbsolute(r, ZelTime(at));
    }
    const int64_t span = a->times.back() - a->times.front();
    for (int i = 0; i < 4096; i++)
      a->queries.push_back(a->times.front() + static_cast<int64_t>((uint64_t{rnd()} << 16 ^ rnd()) % uint64_t(span)));
    return a;
  }();
  return *t;
}

// The table keeps a time for each group of 64 records and places a record
// within its group by its share of the group's span, so an answer may sit
// a record off the exact one; the largest distance is reported.
void BM_FindByTime(benchmark::State& state) {
  AnchorTable& a = Anchors();
  int64_t off = 0;
  for (int64_t q : a.queries) {
    ZelTime t(q);
    int64_t exact = std::lower_bound(a.times.begin(), a.times.end(), q) - a.times.begin();
    off = std::max<int64_t>(off, std::llabs(a.list->FindByTime(&t, 1) - exact));
  }
  size_t i = 0;
  for (auto _ : state) {
    ZelTime t(a.queries[i++ & 4095]);
    int32_t r = a.list->FindByTime(&t, 1);
    benchmark::DoNotOptimize(r);
  }
  state.counters["records_off"] = static_cast<double>(off);
}

void BM_LowerBound(benchmark::State& state) {
  AnchorTable& a = Anchors();
  size_t i = 0;
  for (auto _ : state) {
    int64_t q = a.queries[i++ & 4095];
    auto r = std::lower_bound(a.times.begin(), a.times.end(), q) - a.times.begin();
    benchmark::DoNotOptimize(r);
  }
}

// push/next between two processes: the producer pushes a record into a
// circular live cache, a consumer process takes it with next and answers on
// a futex word; beside two processes handing a futex word back and forth.
void FutexPost(uint32_t* word) {
  __atomic_store_n(word, 1u, __ATOMIC_RELEASE);
  syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}
void FutexTake(uint32_t* word) {
  while (__atomic_exchange_n(word, 0u, __ATOMIC_ACQUIRE) == 0)
    syscall(SYS_futex, word, FUTEX_WAIT, 0u, nullptr, nullptr, 0);
}

struct HandOver {
  ZelClipCache* cache;
  uint32_t ack;
  uint32_t stop;
  int32_t failed;  // nexts that took nothing
};
HandOver* handOverG = nullptr;

ZelStatus Consumer(int32_t) {
  HandOver* h = handOverG;
  for (;;) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = h->cache->next(&b, nullptr);
    if (__atomic_load_n(&h->stop, __ATOMIC_ACQUIRE)) break;
    if (err) {
      __atomic_add_fetch(&h->failed, 1, __ATOMIC_RELEASE);  // nothing taken: wait again
      continue;
    }
    h->cache->releaseEmptyBuf(b.get());
    FutexPost(&h->ack);
  }
  return 0;
}

void BM_PushNext(benchmark::State& state) {
  ref<ZelClipCache> c(new (pipeG.pool) ZelClipCache(pipeG.control, "bench"));
  if (c->setup(pipeG.cacheStreams[0], kRec, kRecords, -1, 0) != 0) return state.SkipWithError("setup");
  handOverG = static_cast<HandOver*>(pipeG.pool->AllocZero(sizeof(HandOver), kOwnerMom));
  handOverG->cache = c.get();
  ref<ZelThread> consumer(new (pipeG.pool) ZelThread(Consumer, "consumer"));
  if (consumer->Start(0) != 0) return state.SkipWithError("consumer");
  int64_t r = 0;
  auto pushOne = [&] {
    ref<ZelXfrmBuf> buf;
    if (c->allocEmptyBuf(&buf, nullptr) != 0) return false;
    auto* b = static_cast<ZelXfrmBufPes*>(buf.get());
    Fill(b, 1000000000LL + r++ * 200000000LL);
    return c->push(b) == 0;
  };
  bool ok = true;
  for (auto _ : state) {
    if (!(ok = pushOne())) break;
    FutexTake(&handOverG->ack);
  }
  __atomic_store_n(&handOverG->stop, 1u, __ATOMIC_RELEASE);
  pushOne();
  consumer->Join();
  consumer = nullptr;
  const double empty = handOverG->failed;
  pipeG.pool->Free(handOverG);
  handOverG = nullptr;
  c = nullptr;
  if (!ok) return state.SkipWithError("push");
  // A next woken before its record is there answers errXfrmInvalidBuffer
  // and is called again; how often, a record.
  state.counters["empty_nexts"] = empty / static_cast<double>(state.iterations());
}

void BM_FutexPingPong(benchmark::State& state) {
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return state.SkipWithError("mmap");
  auto* words = static_cast<uint32_t*>(p);  // ping, pong, stop
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    for (;;) {
      FutexTake(&words[0]);
      if (__atomic_load_n(&words[2], __ATOMIC_ACQUIRE)) _exit(0);
      FutexPost(&words[1]);
    }
  }
  for (auto _ : state) {
    FutexPost(&words[0]);
    FutexTake(&words[1]);
  }
  __atomic_store_n(&words[2], 1u, __ATOMIC_RELEASE);
  FutexPost(&words[0]);
  waitpid(pid, nullptr, 0);
  munmap(p, 4096);
}

BENCHMARK(BM_FindByTime);
BENCHMARK(BM_LowerBound);
BENCHMARK(BM_CachePush)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsWriteRecords)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachePush)->Arg(2)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsWriteRecords)->Arg(2)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachePush)->Arg(4)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsWriteRecords)->Arg(4)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordingPush)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({15, 0})
    ->Args({15, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ClipReaderPair)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsReadRecords)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Player60x)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsReadPlayed)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsReadPlayerReads)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Player60xGop)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FsReadPlayedGop)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PushNext)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FutexPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Interrupted: the forked workers go with the program, and the file
// system's and the pool's segments with them. Only system calls, from the handler.
void KillChildren(int sig) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task/%d/children", getpid(), getpid());
  int fd = open(path, O_RDONLY);
  if (fd >= 0) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    for (ssize_t i = 0; n > 0 && i < n;) {
      pid_t pid = 0;
      while (i < n && buf[i] >= '0' && buf[i] <= '9') pid = pid * 10 + (buf[i++] - '0');
      if (pid > 0) kill(pid, SIGKILL);
      while (i < n && (buf[i] < '0' || buf[i] > '9')) i++;
    }
  }
  if (FsHeapAttached() && FsHeapCreated()) FsHeap()->RemoveSegment();
  if (pipeG.pool) pipeG.pool->RemoveSegment();
  signal(sig, SIG_DFL);
  raise(sig);
}

void TearDown() {
  if (anchorsG) anchorsG->list = nullptr;
  if (pipeG.globals) {
    pipeG.globals->StopThreadPool();
    ReleaseMOMGlobals();
    pipeG.globals = nullptr;
  }
  if (pipeG.control) {
    pipeG.control->Shutdown();
    pipeG.control = nullptr;
  }
  if (pipeG.streamWorker) FsMpStream::Finish();
  if (pipeG.main) ZelCore::Unref(pipeG.main);
  if (pipeG.pool) {
    ZelThread::SetCurrentPool(nullptr);
    pipeG.pool->~ZelMempool();
  }
  delete pipeG.volume;
}

bool Failed(const char* what) {
  fprintf(stderr, "mediapipe_bench: set-up: %s failed\n", what);
  return false;
}

bool SetUp() {
  setenv("ZEL_RTPRI", "none", 1);
  pipeG.volume = new benchvolume::Volume(kAppSectors, kMediaSectors, 1024);
  if (!pipeG.volume->ok || FsCreateRootDirectory() != 0) return Failed("volume");
  ZelLogToStdout(0);
  if (ZelMempool::CreateShared("mediabench", kPoolBytes, reinterpret_cast<void*>(0x50000000), &pipeG.pool) != 0)
    return Failed("pool");
  pipeG.main = ZelThread::CreateMainThread(pipeG.pool, "mediabench");
  ZelThread::SetCurrentPool(pipeG.pool);
  pipeG.control = new (pipeG.pool) EvtPipeControl();
  if (FsMpStream::Start() != 0) return Failed("stream worker");
  pipeG.streamWorker = true;
  InitMOMGlobals();
  GetMOMGlobals(&pipeG.globals);
  if (pipeG.globals->StartThreadPool("ZelClipCache", kMaxCaches) != 0) return Failed("thread pool");
  if (SetupMultipleBuf(pipeG.pool, kCacheSlots, 0) != 0) return Failed("record cache");
  pipeG.payload = static_cast<uint8_t*>(pipeG.pool->Alloc(kSegmentBytes, kOwnerMom));
  if (!pipeG.payload) return Failed("payload");
  for (uint32_t i = 0; i < kSegmentBytes; i++) pipeG.payload[i] = static_cast<uint8_t>(i * 7 + 3);
  pipeG.records = static_cast<char*>(pipeG.pool->Alloc(kRec * kCacheSlots, kOwnerMom));
  if (!pipeG.records) return Failed("records");
  memset(pipeG.records, 'r', kRec * kCacheSlots);
  for (int32_t i = 0; i < kMaxCaches; i++)
    if (!(pipeG.cacheStreams[i] = NewStream(kRecords + 1)) || !(pipeG.rawStreams[i] = NewStream(kRecords + 1)))
      return Failed("streams");
  // Every stream written once the same way, so every round writes over
  // blocks the image file already has, held in the host's page cache in the
  // same pieces on both sides; the caches' streams then once through a
  // cache, as clips.
  if (WriteRound(kMaxCaches, pipeG.cacheStreams) < 0 || WriteRound(kMaxCaches, pipeG.rawStreams) < 0 ||
      PushRound(kMaxCaches, pipeG.cacheStreams) < 0)
    return Failed("first rounds");
  uint32_t clip = NewStream(kRecords + 1);
  if (!clip || PushRound(1, &clip) < 0) return Failed("clip");
  pipeG.clip = clip;
  ref<ZelClipReader> reader(new (pipeG.pool) ZelClipReader(pipeG.control, "bench"));
  if (reader->setup(clip, kRec) != 0) return Failed("reader");
  pipeG.clipRecords = reader->getPositionBuffers(kXfrmPosLatest) - 1;
  reader = nullptr;
  // A stepping player that lands on fewer records than a tenth of the clip
  // (a pair every ten records) has not stepped as asked.
  if (PlayRound(pipeG.clip, &pipeG.played) < pipeG.clipRecords / 10) return Failed("player");
  uint32_t gop = NewStream(kRecords + 1);
  if (!gop || PushRound(1, &gop, true) < 0) return Failed("GOP clip");
  pipeG.gopClip = gop;
  pipeG.gopRecords = pipeG.clipRecords;
  if (PlayRound(gop, &pipeG.gopPlayed) < pipeG.gopRecords / 10) return Failed("GOP player");
  return pipeG.clipRecords > 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, KillChildren);
  int rc = 0;
  if (SetUp()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    fprintf(stderr, "mediapipe_bench: set-up failed\n");
    rc = 1;
  }
  TearDown();
  benchmark::Shutdown();
  return rc;
}

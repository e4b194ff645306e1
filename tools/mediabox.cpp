// mediabox: records what the capture board plays into a live cache on a
// volume of its own, the way the media manager sets up an input, and
// checks the recording.
//
//   mediabox [-t seconds] [-c channel] [-o out.m2v] DIR
//
// fpgahost must serve the board's nodes under "KELU_ROOT". The input
// memory is mapped through "/dev/mem" (its ioctls 1 and 2 give where and
// how long); the capture-board source factory makes input 0's source on a
// live cache over two images in DIR; a tuning request (event 21) starts it.
// Once the source has the lock and captures (a first tune scans for the
// carrier first), `seconds` (10) of the board's time are recorded; then it
// is stopped and the cache closes as a clip. A clip reader reads the
// clip's video back to out (DIR/back.m2v) and ffprobe counts its frames:
// they must be every picture the clip holds, and no fewer than the board
// played while recording (the unit the parser still held aside). When
// fpgahost is paced by hand ("KELU_BOARD_PACE" = "manual") mediabox plays
// the board's frames itself. Then the media manager runs on the same board
// and the decoder simulator (started here): live for five seconds, a
// recording of ten played back while it records, with a pause and triple
// speed; its notifications are printed, ffprobe counts the frames
// "/dev/mpeg0v" received and ffmpeg makes KELU_ROOT/mediabox-last.png of
// the last. Then effect 1 plays through the sound player on the simulated
// mixer (mediaboxsound.h). Exit status 0 when the recording holds, the
// decoder got pictures and the mixer the effect's samples.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "events/evtpipe.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "media/clips/mediaclip.h"
#include "media/manager/mediamanagerguts.h"
#include "media/xfrm/zelmulticache.h"
#include "media/clips/mediafactory.h"
#include "media/clips/momglobals.h"
#include "media/xfrm/zelclipcache.h"
#include "media/xfrm/zelclipreader.h"
#include "mediaboxsound.h"
#include "mediatool.h"
#include "mfs/fsinit.h"
#include "mfs/fsfile.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "platform/avdecoder.h"
#include "platform/captureboard.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "platform/mpegunits.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint32_t kRec = 0x20000;

int Fail(const char* what, unsigned status) {
  fprintf(stderr, "mediabox: %s: 0x%x\n", what, status);
  return 1;
}

int Usage() {
  fprintf(stderr, "usage: mediabox [-t seconds] [-c channel] [-o out.m2v] DIR\n");
  return 2;
}

// One command on the board's control node; its answer, or "".
std::string Board(const std::string& command) {
  std::string answer;
  CaptureBoardAsk(command, &answer);
  return answer;
}

// The pictures the board has played on input 0 ("trace player").
long BoardPictures() {
  std::string trace = Board("trace player");
  size_t at = trace.find("pictures ");
  return at == std::string::npos ? -1 : strtol(trace.c_str() + at + 9, nullptr, 10);
}

// A tuning request as the tuner manager posts it: channel, bit rates,
// terrestrial signal, full width.
EvtEvent TuningEvent(int16_t channel) {
  EvtEvent e = EvtEvent::Make(21);
  uint8_t record[TvMomAnalogTuning::kBytes] = {};
  ZelPutBe32(record, 6000000);
  ZelPutBe32(record + 4, 8000000);
  record[8] = static_cast<uint8_t>(channel >> 8);
  record[9] = static_cast<uint8_t>(channel);
  record[13] = 0;  // terrestrial
  for (int32_t i = 0; i < TvMomAnalogTuning::kBytes; i++) e.SetByte(4 + i, record[i]);
  return e;
}

bool ManualPace() {
  const char* pace = getenv("KELU_BOARD_PACE");
  return pace && strcmp(pace, "manual") == 0;
}

// A tenth of a second of the board's time: on a board paced by hand its
// three frames are played from here.
void Tenth(bool manual) {
  if (manual) Board("play 3");
  usleep(100000);
}

// Waits until the source has the lock, has found its first sequence header
// and pushed into the cache (a first tune scans for the carrier first);
// false after `limit` seconds.
bool AwaitCapture(TvMomMediaSwitchSource* source, bool manual, int limit) {
  for (int tenth = 0; tenth < limit * 10; tenth++) {
    if (source->HasLock() && !source->nWaitSequenceM && source->nBitsPushedM > 0) return true;
    Tenth(manual);
  }
  return false;
}

// Input 0's source on `cache`, tuned; once it captures, `seconds` of the
// board's time are recorded and the source is stopped. *pictures: what the
// board played meanwhile.
ZelStatus Capture(ZelMempool* pool, EvtPipeControl* control, ZelClipCache* cache, uint8_t* mapped, int16_t channel,
                  double seconds, long* pictures) {
  ref<EvtPipeElem> element;
  CreateMediaSwitchSource(&element, pool, control,
                          static_cast<int32_t>(reinterpret_cast<uintptr_t>(static_cast<ZelXfrm*>(cache))), "source");
  auto* source = static_cast<TvMomMediaSwitchSource*>(element.get());
  if (!source) return 0x4000A;
  ZelStatus status = source->Setup(mapped, 0, 0);
  if (status) return status;
  EvtPipeGraph::Connect(control, source, cache);
  source->postEvent(TuningEvent(channel));
  bool manual = ManualPace();
  if (!AwaitCapture(source, manual, 60)) {
    fprintf(stderr, "mediabox: no capture within 60 s (lock %d)\n", source->nLockStateM);
    status = 0x40001;
  } else {
    printf("mediabox: capturing\n");
    long before = BoardPictures();
    for (int tenth = 0; tenth < static_cast<int>(seconds * 10); tenth++) Tenth(manual);
    *pictures = BoardPictures() - before;
    usleep(500000);  // the source's last passes
  }
  source->StopThread();
  // The cache closes as a clip once its last reference goes: the graph's too.
  EvtPipeGraph::Disconnect(control, source, cache);
  return status;
}

// The clip's video: every video segment of every record in order, without
// the PES headers the parser made (an elementary stream for ffprobe).
ZelStatus ReadBack(EvtPipeControl* control, uint32_t fsid, std::string* video, int32_t* records) {
  ref<ZelClipReader> reader(new (ZelThread::CurrentPool()) ZelClipReader(control, "mediabox"));
  ZelStatus status = reader->setup(fsid, kRec);
  if (status) return status;
  for (*records = 0;; ++*records) {
    ref<ZelXfrmBuf> b;
    if ((status = reader->next(&b, nullptr)) != 0) break;
    auto* p = static_cast<ZelXfrmBufPes*>(b.get());
    for (int32_t k = 0; k < p->cSegmentsM; k++) {
      const ZelPesSegment* s = p->Segment(k);
      if (s->Length() && s->IsVideo() && s->Kind() != kPesKindVideoHeader)
        video->append(reinterpret_cast<const char*>(s->Data()), s->Length());
    }
    reader->releaseEmptyBuf(p);
  }
  // The clip's end: past its last record, or past the file's runs.
  return status == 0x11023 || status == 0x1101c ? 0 : status;
}

// The pictures of an elementary stream, and how many of them a decoder
// shows: a recording that begins on an open GOP has B pictures before its
// first P that refer to a picture it does not hold.
void Pictures(const std::string& video, int32_t* pictures, int32_t* decodable) {
  const std::string prefix("\0\0\1", 3);
  *pictures = 0;
  int32_t leadingB = 0;
  bool closed = true, counting = false;
  for (size_t at = video.find(prefix); at != std::string::npos && at + 8 <= video.size();
       at = video.find(prefix, at + 3)) {
    auto code = static_cast<uint8_t>(video[at + 3]);
    if (code == 0xB8 && *pictures == 0) closed = (static_cast<uint8_t>(video[at + 7]) & 0x40) != 0;
    if (code != 0x00) continue;
    int type = (static_cast<uint8_t>(video[at + 5]) >> 3) & 7;  // 1 I, 2 P, 3 B
    if (*pictures == 0) counting = type == 1;
    else if (counting && type == 3) ++leadingB;
    else counting = false;
    ++*pictures;
  }
  *decodable = *pictures - (closed ? 0 : leadingB);
}

// ---- the media manager's step ----

// The video manager's part until it is built: says what the media manager
// tells it.
class Viewer : public EvtPipeElem {
 public:
  explicit Viewer(EvtPipeControl* control) : EvtPipeElem(control, "videoguts") { SubscribeAll(); }
  int32_t Classify(EvtEvent e) override {
    if (e.Type() == kEvtMediaNotify) {
      printf("mediabox: notification %u output %u word %u\n", e.Word(1), e.Word(2), e.Word(3));
      fflush(stdout);
      if (e.Word(1) == kMMgrNotifyClipDone) nDoneM = 1;
    } else if (e.Type() == 32) {
      printf("mediabox: input lock %u\n", e.Word(1));
      fflush(stdout);
    }
    return CONSUMED;
  }
  volatile int32_t nDoneM = 0;
};

// A stream of `records` records in a transaction of its own; 0 on failure.
uint32_t NewStream(uint32_t records) {
  TmTransaction t;
  uint32_t fsid = 0, n = records;
  if (FsStream::Create(&t, kRec, &n, &fsid) || FsFile::Ref(&t, fsid) || t.Commit()) return 0;
  return fsid;
}

void Seconds(double seconds, bool manual) {
  for (int tenth = 0; tenth < static_cast<int>(seconds * 10); tenth++) Tenth(manual);
}

// The media manager on the board's input 0 and the simulated decoder: live
// for five seconds, a recording of ten, that recording played back with a
// pause and triple speed. What "/dev/mpeg0v" received is counted by
// ffprobe and its last picture goes to KELU_ROOT/mediabox-last.png.
int ManagerStep(ZelMempool* pool, EvtPipeControl* control, int16_t channel, const std::string& ffprobe) {
  pid_t decoder = KeluStartDecoderSimulator();
  if (decoder < 0) return Fail("decoder simulator", 0);
  bool manual = ManualPace();
  int rc = 0;
  {
    ref<Viewer> viewer = new (pool) Viewer(control);
    ref<MediaManager> made;
    CreateMediaManager(&made, pool, control, viewer.get());
    auto* mm = static_cast<MediaManagerGuts*>(made.get());
    uint32_t live = NewStream(600), recording = NewStream(200);
    ZelCoreArray files(pool, kOwnerMom);
    ref<ClipFileEntry> liveEntry = new (pool) ClipFileEntry(live);
    ref<ClipFileEntry> recordEntry = new (pool) ClipFileEntry(recording);
    files.Append(liveEntry.get());
    // What the pipeline tells its graph's master (switches, clip ends,
    // the sinks' reports) the switcher hands the media manager in the box.
    control->SetMaster(mm);
    ZelStatus status = live && recording ? mm->Initialize(&files, ZelTime(30 * 1000000000LL)) : 0x90007;
    auto* source = mm->GetInputCount() > 0 ? dynamic_cast<TvMomMediaSwitchSource*>(mm->pInputM[0]->pSourceM.get())
                                           : nullptr;
    if (status || !source) {
      rc = Fail("media manager", status);
    } else {
      mm->StartOutputs();
      mm->ActivateInput(0);
      mm->PostToSource(0, TuningEvent(channel));
      mm->PlayLive(1, 0, 0);
      if (!AwaitCapture(source, manual, 60)) {
        rc = Fail("no capture within 60 s", static_cast<unsigned>(source->nLockStateM));
      } else {
        printf("mediabox: live\n");
        Seconds(5, manual);
        status = mm->StartRecording(recordEntry.get(), 1, 2, 0);
        printf("mediabox: recording (0x%x)\n", static_cast<unsigned>(status));
        Seconds(10, manual);
        // Played back from its beginning while it still records: the
        // recording target itself plays on output 0.
        viewer->nDoneM = 0;
        status = mm->PlayFile(0, recordEntry.get(), 1, 2, 7, ZelTime(), 0);
        printf("mediabox: playing the recording (0x%x)\n", static_cast<unsigned>(status));
        Seconds(2, manual);
        mm->SetPlaySpeed(0, 0);
        printf("mediabox: paused\n");
        Seconds(1, manual);
        mm->SetPlaySpeed(100, 0);
        Seconds(1, manual);
        mm->SetPlaySpeed(300, 0);
        printf("mediabox: 3x fast forward\n");
        Seconds(2, manual);
        mm->SetPlaySpeed(100, 0);
        Seconds(2, manual);
        ZelMultiClipPositionReport report(pool);
        mm->StopRecording(&report, 0);
        printf("mediabox: recorded %d streams\n", report.aItemsM.Count());
        Seconds(2, manual);
        if (status) rc = 1;
      }
    }
    mm->Shutdown();
    control->SetMaster(nullptr);
    made = nullptr;
    control->DisconnectAll(viewer.get());
  }
  // The interface's error sound through the sound player and its mixer.
  int32_t peak = 0;
  const long samples = MediaBoxEffectOne(pool, control, &peak);
  printf("mediabox: effect 1: %ld samples to /dev/mixaud2, peak %d\n", samples, static_cast<int>(peak));
  if (samples <= 0) rc = 1;
  KeluStopDecoderSimulator(decoder);
  std::string m2v = KeluPath("/var/decoder/mpeg0v.m2v");
  int frames = MpegFfprobeFrames(ffprobe, m2v);
  printf("mediabox: ffprobe: /dev/mpeg0v received %d frames\n", frames);
#ifdef KELU_FFMPEG
  std::string png = KeluPath("/mediabox-last.png");
  std::string command = std::string(KELU_FFMPEG) + " -nostdin -v error -y -i '" + m2v + "' -update 1 '" + png + "'";
  int made = system(command.c_str());
  printf("mediabox: last picture to %s (%d)\n", png.c_str(), made);
#endif
  if (frames <= 0) rc = 1;
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  long channel = 4;
  std::string out;
  int opt;
  while ((opt = getopt(argc, argv, "t:c:o:")) != -1) {
    char* end = nullptr;
    switch (opt) {
      case 't':
        seconds = strtod(optarg, &end);
        if (!*optarg || *end || !(seconds > 0) || seconds > 600) return Usage();
        break;
      case 'c':
        channel = strtol(optarg, &end, 10);
        if (!*optarg || *end || channel < -3 || channel > 125 || channel == 0) return Usage();
        break;
      case 'o': out = optarg; break;
      default: return Usage();
    }
  }
  if (optind + 1 != argc) return Usage();
  std::string dir = argv[optind];
#ifdef KELU_FFPROBE
  std::string ffprobe = KELU_FFPROBE;
#else
  std::string ffprobe = "ffprobe";
#endif
  if (out.empty()) out = dir + "/back.m2v";

  // The board's input memory, where the capture source finds its rings.
  int memFd = KeluDevOpen("/dev/mem", O_RDONLY);
  if (memFd < 0) return Fail("cannot open /dev/mem", static_cast<unsigned>(errno));
  uint32_t memStart = static_cast<uint32_t>(KeluDevIoctl(memFd, 1, 0));
  int32_t memLength = KeluDevIoctl(memFd, 2, 0);
  void* mapped = memLength > 0 ? KeluDevMmap(memFd, static_cast<size_t>(memLength), memStart) : nullptr;
  if (!mapped) return Fail("cannot map the input memory", static_cast<unsigned>(memLength));

  const char* step = "";
  ZelStatus status = MediaToolMountVolume(dir, "mediabox", off_t{512} << 20, &step);
  if (status) return Fail(step, status);
  ZelMempool* pool = nullptr;
  if ((status = ZelMempool::CreateShared("mediabox", 48u << 20, reinterpret_cast<void*>(0x50000000), &pool)) != 0)
    return Fail("pool", status);
  ZelThread* mainThread = ZelThread::CreateMainThread(pool, "mediabox");
  ZelThread::SetCurrentPool(pool);
  int rc = 0;
  {
    ref<EvtPipeControl> control = new (pool) EvtPipeControl();
    if ((status = FsMpStream::Start()) != 0) return Fail("stream worker", status);
    InitMOMGlobals();
    ref<MOMGlobals> globals;
    GetMOMGlobals(&globals);
    globals->StartThreadPool("ZelClipCache", 1);
    // From here on a failure still stops the pool's workers, forked
    // processes that would outlive the tool.
    do {
      // As the decoder sinks set it up, which the media manager's step runs.
      ref<ZelHwCap> hw = new (pool) ZelHwCap();
      int32_t apg = hw->UsesApg();
      if ((status = SetupMultipleBuf(pool, apg ? 4 : 2, apg ? 0 : 1)) != 0) {
        rc = Fail("record cache", status);
        break;
      }

      // Records for the time asked at up to 8 Mbit/s, and some spare.
      int32_t records = static_cast<int32_t>(seconds * 1e6 / kRec) + 16;
      ref<ZelClipCache> cache(new (pool) ZelClipCache(control, "mediabox"));
      if ((status = cache->setup(0, kRec, records, 0, 0)) != 0) {
        rc = Fail("live cache", status);
        break;
      }
      long played = 0;
      status = Capture(pool, control, cache.get(), static_cast<uint8_t*>(mapped), static_cast<int16_t>(channel),
                       seconds, &played);
      uint32_t fsid = cache->getStreamId();
      cache = nullptr;
      if (status) {
        rc = Fail("capture source", status);
        break;
      }
      printf("mediabox: the board played %ld pictures while recording\n", played);

      std::string video;
      int32_t read = 0;
      status = ReadBack(control, fsid, &video, &read);
      std::ofstream o(out, std::ios::binary | std::ios::trunc);
      o.write(video.data(), static_cast<std::streamsize>(video.size()));
      o.close();
      int32_t pictures = 0, decodable = 0;
      Pictures(video, &pictures, &decodable);
      printf("mediabox: clip %u: %d records, %zu bytes of video, %d pictures (%d to show), to %s (0x%x)\n", fsid,
             read, video.size(), pictures, decodable, out.c_str(), static_cast<unsigned>(status));
      int frames = MpegFfprobeFrames(ffprobe, out);
      printf("mediabox: ffprobe: %d frames\n", frames);
      // Every picture the cache holds decodes, and none the board played
      // while recording is missing but the one the parser still held.
      if (status || frames != decodable || pictures < played - 1) rc = 1;
    } while (false);

    // The media manager maps the input memory itself.
    munmap(mapped, static_cast<size_t>(memLength));
    mapped = nullptr;
    if (rc == 0) rc = ManagerStep(pool, control.get(), static_cast<int16_t>(channel), ffprobe);

    globals->StopThreadPool();
    ReleaseMOMGlobals();
    globals = nullptr;
    control->Shutdown();
    control = nullptr;
    FsMpStream::Finish();
  }
  ZelCore::Unref(mainThread);
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
  FsShutdown();
  if (mapped) munmap(mapped, static_cast<size_t>(memLength));
  KeluDevClose(memFd);
  return rc;
}

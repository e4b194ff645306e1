// The media manager's set-up and shutdown, its events and notifications,
// the sections, links, speeds and the direct sink controls.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/fpga/fpga.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "media/clips/mediaclip.h"
#include "media/clips/mediafactory.h"
#include "media/clips/momglobals.h"
#include "media/manager/mediamanagerguts.h"
#include "media/sink/zeldevice.h"
#include "media/sink/zelsink.h"
#include "media/sink/zelxfrmswitch.h"
#include "media/tags/zelprestagparser.h"
#include "media/xfrm/zelmulticache.h"
#include "media/xfrm/zelmultixfrm.h"
#include "platform/devshim.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kIdent = "MediaManagerGuts";
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;

// Speed and correction in milliseconds. After backward play the resume point moves forward, after
// fast forward it moves back: leaving -6000 adds 41 s, leaving 1800 takes off 15.226 s, and
// leaving 300 moves nothing.
const int32_t kBuiltInOvershoot[6][2] = {{-6000, 41000}, {-1800, 14000}, {-300, 1435},
                                         {300, 0},       {1800, -15226}, {6000, -48000}};

void LogFailure(ZelStatus status, int32_t line, const char* source) {
  ZelLog(0, prierr, kIdent, "%s at line %d(%s)\n", ZelErrorName(status), line, source);
}

EvtEvent Ev(uint16_t type, uint16_t sub = 0) { return EvtEvent::Make(type, sub); }

// Byte 4 carries the flag: 1 lets an element run, 0 halts it for a pause.
EvtEvent Run(int32_t flag) {
  EvtEvent e = Ev(0);
  e.SetByte(4, static_cast<uint8_t>(flag));
  return e;
}

// Type 11 takes a command number in word 1 and its arguments in words 2 and 3. SetBlank and
// SendVideoCommand34 fill word 4 afterwards.
EvtEvent Trick(int32_t command, int32_t value = 0, int32_t third = 0) {
  EvtEvent e = Ev(11);
  e.SetWord(1, static_cast<uint32_t>(command));
  e.SetWord(2, static_cast<uint32_t>(value));
  e.SetWord(3, static_cast<uint32_t>(third));
  return e;
}

// The signed time is split into a high half in word 5 and a low half in word 6. It is cast to
// unsigned first, so the shift moves plain bits. For 5 s, 5000000000 ns, the words are 1 and
// 0x2a05f200.
EvtEvent Position(int32_t command, int64_t ns, int32_t interval = 0, int32_t sequence = 0) {
  EvtEvent e = Ev(7);
  e.SetWord(1, static_cast<uint32_t>(command));
  e.SetWord(2, static_cast<uint32_t>(interval));
  e.SetWord(3, static_cast<uint32_t>(sequence));
  e.SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(ns) >> 32));
  e.SetWord(6, static_cast<uint32_t>(ns));
  return e;
}

// Null for a null source as well as for one of another kind; callers then leave out the steps that
// need a capture source.
TvMomMediaSwitchSource* AsCapture(EvtPipeElem* source) { return dynamic_cast<TvMomMediaSwitchSource*>(source); }

// Board windows map at fixed addresses here, so a second section of the same
// window shares the first one's mapping; the count is this process's.
struct SharedWindow {
  void* address;
  int32_t size;
  // Zero marks a free entry, whatever address and size are still in it.
  int32_t users;
};
// Four entries cover the two inputs and two outputs of one manager with a window each.
SharedWindow gWindows[4];

// Counts a new user when address and size both match an entry in use. Null tells the caller that
// no user was added.
void* ShareWindow(void* address, int32_t size) {
  for (SharedWindow& w : gWindows)
    if (w.users > 0 && w.address == address && w.size == size) {
      w.users++;
      return address;
    }
  return nullptr;
}

// Records a fresh mapping with its first user. With no free entry the window goes unrecorded, and
// DropWindow then treats its holder as the last user.
void AddWindow(void* address, int32_t size) {
  for (SharedWindow& w : gWindows)
    if (w.users == 0) {
      w = {address, size, 1};
      return;
    }
}

// 1 when this was the last user of the window here.
int32_t DropWindow(void* address, int32_t size) {
  // The count drops before the test. With two users the first call leaves 1 and returns 0, the
  // second leaves 0 and returns 1, so one section does the unmapping.
  for (SharedWindow& w : gWindows)
    if (w.users > 0 && w.address == address && w.size == size) return --w.users == 0;
  return 1;
}

}  // namespace

// ---- sections ----

MMgrSection::MMgrSection(EvtPipeControl* graph, MediaManagerGuts* manager, int32_t index)
    : ZelCore(kOwnerMom), pMapAddressM(nullptr), cbMapM(0), pGraphM(graph), pManagerM(manager), iSectionM(index) {}

MMgrSection::~MMgrSection() {
  // DropWindow stands last in the condition because it lowers the count: a section without a
  // window must not take a user away.
  if (pMapAddressM && cbMapM > 0 && DropWindow(pMapAddressM, cbMapM))
    munmap(pMapAddressM, static_cast<size_t>(cbMapM));
  pMapAddressM = nullptr;
  pGraphM = nullptr;
}

MMgrInputSection::MMgrInputSection(EvtPipeControl* graph, MediaManagerGuts* manager, int32_t index)
    : MMgrSection(graph, manager, index),
      fRecordingM(0),
      fIdleM(0),
      nRecordWord0M(0),
      nRecordWord1M(0),
      fsidRecordM(0),
      fEventKeptM(0) {}

MMgrInputSection::~MMgrInputSection() {
  pRecordTargetM = nullptr;
  pLiveCacheM = nullptr;
  pSourceM = nullptr;
}

ZelStatus MMgrInputSection::ConnectSource(ZelMultiMpegCache* cache) {
  if (!pSourceM) return 0;
  TvMomMediaSwitchSource* capture = AsCapture(pSourceM.get());
  if (capture) {
    // A kept event and the new cache go to the source in one call, so that the new tuning is tied
    // to the new destination. Otherwise just the destination changes.
    if (fEventKeptM) {
      capture->SetPendingTuning(keptEventM, cache);
    } else {
      capture->SwitchTransform(cache);
    }
  }
  // Cleared so that a later call does not apply the same tuning again.
  fEventKeptM = 0;
  return 0;
}

ZelMultiMpegCache* MMgrInputSection::CurrentDestination() {
  TvMomMediaSwitchSource* capture = AsCapture(pSourceM.get());
  // A source of another kind cannot be asked for its transform, so the live cache is taken as its
  // destination.
  if (!capture) return pSourceM ? pLiveCacheM.get() : nullptr;
  ref<ZelXfrm> x = capture->GetTransform();
  // The source holds its own reference; the pointer stays valid while it does.
  return dynamic_cast<ZelMultiMpegCache*>(x.get());
}

// Starts as playing at normal speed with captions on. pLastStartedM begins as -1, which matches
// neither null nor a real transform, so a comparison with it fails until a playlist is set.
MMgrOutputSection::MMgrOutputSection(EvtPipeControl* graph, MediaManagerGuts* manager, int32_t index)
    : MMgrSection(graph, manager, index),
      lockReadersM(0),
      readersM(manager->pPoolM, kOwnerMom),
      fLiveM(0),
      fFrameStepM(0),
      fStepBackM(0),
      fCaptionsM(1),
      nSpeedM(100),
      fSwitchingM(0),
      pLastStartedM(reinterpret_cast<void*>(-1)),
      nHandleWordM(0),
      fFastPauseM(0),
      nStatusAM(0),
      lockStatusM(0),
      nStatusBM(0),
      nAudioMode0M(0),
      nAudioMode1M(2) {}

MMgrOutputSection::~MMgrOutputSection() {
  Empty(&readersM);
  pSwitchM = nullptr;
  pSinkM = nullptr;
  pTagParserM = nullptr;
}

void MMgrOutputSection::GetShown(ref<ZelXfrm>* out) {
  *out = nullptr;
  if (pSwitchM) pSwitchM->GetCurrentInput(out);
}

// ---- construction ----

MediaManagerGuts::MediaManagerGuts(ZelMempool* pool, EvtPipeControl* control, EvtPipeElem* videoGuts)
    : MediaManagerCommon(control, pool),
      nTickM(0),
      fAudioOnSecondM(0),
      fBoardSwitchM(0),
      nInputM(0),
      nOutputM(0),
      idOutputOfInputM{0, 0},
      fInitializedM(0),
      fShutDownM(0),
      lockShutDownM(0),
      pRecordingMonitorM(nullptr),
      nRecordingsM(0),
      pPoolM(pool),
      pPriorityThreadM(nullptr),
      overshootTableM{},
      pVideoGutsM(videoGuts) {
  // The table starts zeroed, so each pair lands in the next free place. A virtual call made in a
  // constructor runs this class's version, not an override in a derived class.
  for (const auto& pair : kBuiltInOvershoot) SetOvershootCorrection(pair[0], pair[1]);
}

MediaManagerGuts::~MediaManagerGuts() {
  for (auto& in : pInputM) in = nullptr;
  for (auto& out : pOutputM) out = nullptr;
  pDeviceManagerM = nullptr;
  pVideoGutsM = nullptr;
}

// The range check also takes -1, so the result of GetInputOfOutput can be passed straight in; an
// unlinked output gives null.
MMgrInputSection* MediaManagerGuts::Input(int32_t in) const {
  return in >= 0 && in < nInputM && in < kMaxSections ? pInputM[in].get() : nullptr;
}

MMgrOutputSection* MediaManagerGuts::Output(int32_t out) const {
  return out >= 0 && out < nOutputM && out < kMaxSections ? pOutputM[out].get() : nullptr;
}

// ---- set-up ----

ZelStatus MediaManagerGuts::MapAddressSpace(MMgrSection* section, const char* path, uint32_t baseCommand,
                                            uint32_t sizeCommand) {
  ZelRtAssert(path != nullptr, "MapAddressSpace");
  int fd = KeluDevOpen(path, 2);
  if (fd < 0) return errMMgrMemOpen;
  // Base and size of the window come from two ioctls. A size of 0 maps nothing and ends as
  // errMMgrMemMap, like a failed mapping.
  uint32_t base = static_cast<uint32_t>(KeluDevIoctl(fd, baseCommand, 0));
  int32_t size = KeluDevIoctl(fd, sizeCommand, 0);
  section->cbMapM = size;
  void* mapped = nullptr;
  if (size > 0) {
    void* at = nullptr;
    // The shim maps each window at one address: a window mapped already
    // by another section is shared.
    mapped = KeluDevMmap(fd, static_cast<size_t>(size), base);
    if (mapped) {
      AddWindow(mapped, size);
    } else {
      for (int32_t i = 0; i < kMaxSections && !at; i++) {
        for (MMgrSection* other : {static_cast<MMgrSection*>(pInputM[i].get()),
                                   static_cast<MMgrSection*>(pOutputM[i].get())}) {
          // Size is what finds a match among the other sections. The !at test ends the search at
          // the first hit, so this section is not counted as two users.
          if (other && other != section && other->pMapAddressM && other->cbMapM == size && !at)
            at = ShareWindow(other->pMapAddressM, size);
        }
      }
      mapped = at;
    }
  }
  // The size was stored before mapping, so it is reset here: the destructor must not see a size
  // without a window.
  if (size < 0 || !mapped) {
    section->pMapAddressM = nullptr;
    section->cbMapM = 0;
    return errMMgrMemMap;
  }
  section->pMapAddressM = mapped;
  return 0;
}

ZelStatus MediaManagerGuts::OpenLiveCache(ZelCoreArray* files, int32_t word0, int32_t word1,
                                          ref<ZelMultiMpegCache>* out) {
  *out = nullptr;
  ref<ZelMultiMpegCache> cache = new (pPoolM) ZelMultiMpegCache(Control(), "");
  cache->aUdataM[0] = word0;
  cache->aUdataM[1] = word1;
  uint32_t fsids[16];
  int32_t n = 0;
  // At most 16 clips are opened. Entries of another type are skipped, so n can end below the
  // array's count.
  for (int32_t i = 0; i < files->Count() && n < 16; i++) {
    auto* entry = dynamic_cast<ClipFileEntry*>(files->Get(i).get());
    if (entry) fsids[n++] = entry->GetFsid();
  }
  ZelStatus status = cache->Setup(fsids, n, 0x20000, 10, 0);
  // A cache that failed is stopped before its reference goes, and *out stays null.
  if (status) {
    LogFailure(status, 2230, "mmguts");
    cache->StopSecondaryThread();
    return status;
  }
  *out = cache;
  return 0;
}

// Needs the live cache in place, because the source is created with it and connected to it.
// pSourceM is set after a successful Setup, so a failure leaves the input without a source.
ZelStatus MediaManagerGuts::CreateInputSource(int32_t in) {
  MMgrInputSection* input = Input(in);
  ref<EvtPipeElem> source;
  CreateMediaSwitchSource(&source, input->Pool(), Control(),
                          static_cast<int32_t>(reinterpret_cast<uintptr_t>(input->pLiveCacheM.get())), "source");
  if (!source) return errMMgrNotFound;
  TvMomMediaSwitchSource* capture = AsCapture(source.get());
  // A source of another kind counts as ready with status 0, which is why the failure branch can
  // use capture without a null test.
  ZelStatus status = capture ? capture->Setup(static_cast<uint8_t*>(input->pMapAddressM), in, 0) : 0;
  if (status) {
    LogFailure(status, 110, "mmInputSection");
    capture->StopThread();
    return status;
  }
  input->pSourceM = source;
  if (input->pLiveCacheM) EvtPipeGraph::Connect(Control(), source.get(), input->pLiveCacheM.get());
  return 0;
}

// Builds switch, tag parser and sink, then connects them in that order. The numbers differ by kind
// and output: output 1 gets 257, 513 and 769. Output 0 alone passes true for the two flags of the
// sink's Setup.
void MediaManagerGuts::CreateOutputPipeline(int32_t out) {
  MMgrOutputSection* output = Output(out);
  ZelMempool* pool = output->Pool();
  output->pSwitchM = new (pool) ZelXfrmSwitch(Control(), "", 256 + out);
  output->pTagParserM = new (pool) ZelPresTagParser(Control(), output->pSwitchM.get(), "", 512 + out);
  ref<EvtPipeElem> element;
  CreateAvSink(&element, pool, Control());
  auto* sink = dynamic_cast<ZelSink*>(element.get());
  ZelStatus status = sink ? 0 : errMMgrNotFound;
  if (sink) {
    sink->SetUpstreamTransform(static_cast<ZelXfrm*>(output->pTagParserM.get()));
    status = sink->Setup(pDeviceManagerM.get(), out == 0, out == 0, 0x300 + out);
  }
  if (status) {
    // Ending the process here would only have the switcher start it again:
    // the output goes on without a sink.
    ZelLog(0, prierr, kIdent, "Could not setup sink: %x", static_cast<uint32_t>(status));
    // element is null if no sink was created at all. As pSinkM stays null in both cases, ToSink
    // drops whatever is sent to this output.
    if (element) element->StopSecondaryThread();
  } else {
    output->pSinkM = element;
  }
  EvtPipeGraph::Connect(Control(), output->pSwitchM.get(), output->pTagParserM.get());
  if (output->pSinkM) EvtPipeGraph::Connect(Control(), output->pTagParserM.get(), output->pSinkM.get());
}

// The order matters: counts, sections, the base class, the windows, then the pipelines, which need
// the device manager, and each live cache before the source that writes to it. A failed mapping or
// live cache returns early with fInitializedM still 0.
ZelStatus MediaManagerGuts::Initialize(ZelCoreArray* liveCacheFiles, const ZelTime& liveWindow) {
  tLiveWindowM = liveWindow;
  int32_t files = liveCacheFiles ? liveCacheFiles->Count() : 0;
  printf("Initialize with %d live caches\n", files);
  fflush(stdout);
  ref<ZelHwCap> hw = new (pPoolM) ZelHwCap();
  nOutputM = 2;
  int32_t type = hw->GetHardwareType();
  fBoardSwitchM = type == 4 || type == 5;
  nInputM = hw->GetDigitalTunerCount() + hw->GetAnalogTunerCount();
  // Each input needs a cache file, so the lower of the tuner and file counts wins, up to two.
  // Three tuners with two files give 2, with one file 1, with none 0.
  if (nInputM > files) nInputM = files;
  if (nInputM > kMaxSections) nInputM = kMaxSections;
  if (nInputM < 0) nInputM = 0;
  for (int32_t i = 0; i < nInputM; i++) pInputM[i] = new (pPoolM) MMgrInputSection(Control(), this, i);
  for (int32_t o = 0; o < nOutputM; o++) pOutputM[o] = new (pPoolM) MMgrOutputSection(Control(), this, o);
  // The constructor's zeros would read as both inputs linked to output 0; -1 stands for no link.
  idOutputOfInputM[0] = idOutputOfInputM[1] = -1;
  for (int32_t o = 0; o < nOutputM; o++) {
    ZelSpinGuard guard(&pOutputM[o]->lockReadersM);
    Empty(&pOutputM[o]->readersM);
  }
  ZelStatus status = MediaManagerCommon::Initialize(liveCacheFiles, liveWindow);
  for (int32_t i = 0; i < nInputM && status == 0; i++) status = MapAddressSpace(pInputM[i].get(), "/dev/mem", 1, 2);
  for (int32_t o = 0; o < nOutputM && status == 0; o++)
    status = MapAddressSpace(pOutputM[o].get(), "/dev/mem2", 4, 5);
  if (status) return status;

  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  if (globals) {
    // Output 0's window is handed over as the contiguous region, so the mappings have to be done
    // by now. The pool is asked for two per input, 4 with two inputs.
    globals->SetContiguousRegion(pOutputM[0]->pMapAddressM, pOutputM[0]->cbMapM);
    globals->StartThreadPool("ZelClipCache", 2 * nInputM);
  }
  pDeviceManagerM = new (pPoolM) ZelDeviceManager();
  for (int32_t o = 0; o < nOutputM; o++) CreateOutputPipeline(o);
  // The types Classify acts on are all in this list; a new case there needs its type here too.
  for (int32_t t : {18, 8, 32, 40, 7, 44, 22, 53, 65, 68, 60, 75, 78, 81}) Subscribe(t);

  for (int32_t i = 0; i < nInputM; i++) {
    // A live cache gets one file, the entry at its input's own index.
    ZelCoreArray one(pPoolM, kOwnerMom);
    one.Append(liveCacheFiles->Get(i).get());
    status = OpenLiveCache(&one, 0, 0, &pInputM[i]->pLiveCacheM);
    if (status) {
      LogFailure(status, 441, "mmguts");
      return status;
    }
    status = CreateInputSource(i);
    // An input whose source cannot be set up stays without one: the rest
    // of the box goes on.
    if (status) LogFailure(status, 444, "mmguts");
  }
  fInitializedM = 1;
  return status;
}

void MediaManagerGuts::StartOutputs() {
  for (int32_t o = 0; o < nOutputM; o++) ToSink(o, Ev(1));
}

// ---- shutdown ----

void MediaManagerGuts::StopSecondaryThread() { Shutdown(); }

// The flag goes up before teardown starts, so events that arrive meanwhile are consumed unused by
// Classify. The lock covers just the flag: TearDown sleeps for seconds, and Classify would spin
// all that time.
void MediaManagerGuts::Shutdown() {
  {
    ZelSpinGuard guard(&lockShutDownM);
    if (fShutDownM) return;
    fShutDownM = 1;
  }
  TearDown();
  pDeviceManagerM = nullptr;
  EvtPipeGraph::DisconnectAll(Control(), this);
  // The sections go after TearDown, which still reaches them through Input and Output.
  for (auto& in : pInputM) in = nullptr;
  for (auto& out : pOutputM) out = nullptr;
  pRecordingMonitorM = nullptr;
}

namespace {

void StopPause() {
  // Two seconds in 1/60-second ticks; a test may shorten it.
  const char* ms = getenv("KELU_MMGR_STOP_PAUSE_MS");
  // Text that is not a number reads as 0, which leaves out the pause.
  int64_t pause = ms ? atoll(ms) : 2000;
  ZelSleepTicks(ZelTime(pause * kNsPerMs).ToTicks());
}

void StopCache(ref<ZelMultiMpegCache>* cache) {
  if (*cache) (*cache)->StopSecondaryThread();
  *cache = nullptr;
}

}  // namespace

// Each output is stopped from the sink back: sink, linked source, then the shown transform, before
// caches and references go. This first loop clears pSourceM of the linked inputs, so the second
// loop stops the sources that no output was linked to.
void MediaManagerGuts::TearDown() {
  const EvtEvent stop = Ev(2);
  for (int32_t o = 0; o < nOutputM; o++) {
    MMgrOutputSection* output = Output(o);
    if (!output) continue;
    MMgrInputSection* input = Input(GetInputOfOutput(o));
    if (output->pSinkM) {
      EvtPipeGraph::SendTo(Control(), output->pSinkM.get(), stop);
      StopPause();
    }
    if (input && input->pSourceM) {
      EvtPipeGraph::SendTo(Control(), input->pSourceM.get(), stop);
      StopPause();
    }
    ref<ZelXfrm> shown;
    output->GetShown(&shown);
    if (shown) {
      EvtPipeGraph::SendTo(Control(), shown.get(), stop);
      // The stop event alone leaves a multi-clip transform's clips open
      // (their threads belong to the source's and would keep it from
      // ending): it is shut down here.
      shown->StopSecondaryThread();
      EvtPipeGraph::Disconnect(Control(), output->pSwitchM.get(), shown.get());
    }
    {
      ZelSpinGuard guard(&output->lockReadersM);
      Empty(&output->readersM);
    }
    if (input && input->pSourceM) {
      StopCache(&input->pLiveCacheM);
      StopCache(&input->pRecordTargetM);
      EvtPipeGraph::DisconnectAll(Control(), input->pSourceM.get());
      if (TvMomMediaSwitchSource* capture = AsCapture(input->pSourceM.get())) capture->StopThread();
      input->pSourceM = nullptr;
    }
    if (output->pSwitchM && output->pTagParserM)
      EvtPipeGraph::Disconnect(Control(), output->pSwitchM.get(), output->pTagParserM.get());
    if (output->pTagParserM && output->pSinkM)
      EvtPipeGraph::Disconnect(Control(), output->pTagParserM.get(), output->pSinkM.get());
    output->pSinkM = nullptr;
    output->pTagParserM = nullptr;
    output->pSwitchM = nullptr;
  }
  for (int32_t i = 0; i < nInputM; i++) {
    MMgrInputSection* input = Input(i);
    if (!input) continue;
    if (input->pSourceM) {
      EvtPipeGraph::SendTo(Control(), input->pSourceM.get(), stop);
      StopPause();
      // Asked for while pSourceM is still set, since without a source the answer is null.
      ZelMultiMpegCache* destination = input->CurrentDestination();
      if (destination) {
        EvtPipeGraph::SendTo(Control(), destination, stop);
        destination->StopSecondaryThread();
        EvtPipeGraph::Disconnect(Control(), input->pSourceM.get(), destination);
      }
      if (TvMomMediaSwitchSource* capture = AsCapture(input->pSourceM.get())) capture->StopThread();
      input->pSourceM = nullptr;
    }
    // For a linked input that had a source both are null by now. For a linked input without a
    // source, its caches are stopped here.
    StopCache(&input->pLiveCacheM);
    StopCache(&input->pRecordTargetM);
  }
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  if (globals) globals->StopThreadPool();
}

// ---- events ----

void MediaManagerGuts::Notify(int32_t kind, int32_t word2, int32_t word3) {
  // Without a receiver the notification is dropped, not kept for later.
  if (!pVideoGutsM) return;
  EvtEvent e = Ev(kEvtMediaNotify);
  e.SetWord(1, static_cast<uint32_t>(kind));
  e.SetWord(2, static_cast<uint32_t>(word2));
  e.SetWord(3, static_cast<uint32_t>(word3));
  EvtPipeGraph::SendTo(Control(), pVideoGutsM.get(), e);
}

int32_t MediaManagerGuts::Classify(EvtEvent event) {
  {
    // The lock is let go before the event is handled, so handlers do not run under it.
    ZelSpinGuard guard(&lockShutDownM);
    if (fShutDownM) return CONSUMED;
  }
  switch (event.Type()) {
    case 8:
      // Word 3 holds the address of the element that ended. EndOfClip compares it and does not
      // read through it.
      if (event.Word(2) == 0)
        EndOfClip(reinterpret_cast<EvtPipeElem*>(static_cast<uintptr_t>(event.Word(3))));
      break;
    case 18:
      OnClipDone(event);
      break;
    case 22:
      // Every fourth event of this type runs the live window check: the counter reaches 4, the
      // outputs are checked, and it starts again from 0.
      if (++nTickM > 3) {
        for (int32_t o = 0; o < nOutputM; o++) CheckLiveWindow(o);
        nTickM = 0;
      }
      break;
    case 32:
    case 44:
    case 75:
    case 78:
      if (pVideoGutsM) EvtPipeGraph::SendTo(pVideoGutsM->Control(), pVideoGutsM.get(), event);
      break;
    case 40:
      OnEndReached(event);
      break;
    case 53:
      OnClipSwitched(event);
      break;
    case 60: {
      // The top byte of word 1 is the input index: 0x01000000 addresses input 1. An index without
      // a section gives null and the event is dropped.
      MMgrInputSection* input = Input(static_cast<int32_t>(event.Word(1) >> 24));
      if (input && input->pSourceM) EvtPipeGraph::SendTo(Control(), input->pSourceM.get(), event);
      break;
    }
    case 65: {
      int32_t out = static_cast<int32_t>(event.Word(3) & 0xff);
      MMgrOutputSection* output = Output(out);
      if (!output) break;
      {
        // The inner block frees the lock before Notify, so a receiver that answers by calling
        // GetOutputStatusA does not spin on a lock held here.
        ZelSpinGuard guard(&output->lockStatusM);
        output->nStatusAM = static_cast<int32_t>(event.Word(1));
        output->nStatusBM = static_cast<int32_t>(event.Word(2));
      }
      Notify(kMMgrNotifyStatus, out, 0);
      break;
    }
    case 81:
      if (event.SubCode() == 3) {
        MMgrOutputSection* output = Output(static_cast<int32_t>(event.Word(3) & 0xff));
        if (!output) break;
        ZelSpinGuard guard(&output->lockStatusM);
        // Word 2 picks the stored mode as the selector of GetAudioMode does: nonzero for
        // nAudioMode1M, zero for nAudioMode0M.
        if (event.Word(2)) {
          output->nAudioMode1M = static_cast<int32_t>(event.Word(1));
        } else {
          output->nAudioMode0M = static_cast<int32_t>(event.Word(1));
        }
      }
      break;
    default:
      break;
  }
  return CONSUMED;
}

// Acts for a live output with a linked input. An active input goes on with whatever cache its
// source writes to now, which may not be the one shown so far; for an idle input a notification
// goes out instead.
void MediaManagerGuts::OnEndReached(const EvtEvent& event) {
  int32_t out = static_cast<int32_t>(event.Word(1) & 0xff);
  MMgrOutputSection* output = Output(out);
  if (!output || !output->fLiveM || event.SubCode() != 1) return;
  MMgrInputSection* input = Input(GetInputOfOutput(out));
  if (!input) return;
  if (!input->fIdleM) {
    SwitchTo(out, input->CurrentDestination(), 0, 1, 0);
  } else {
    Notify(tyNothingToSwitch, out, 0);
  }
}

// ---- links ----

int32_t MediaManagerGuts::GetOutputOfInput(int32_t in) {
  return in >= 0 && in < kMaxSections ? idOutputOfInputM[in] : -1;
}

// -1 means that no input feeds this output.
int32_t MediaManagerGuts::GetInputOfOutput(int32_t out) {
  for (int32_t i = 0; i < nInputM && i < kMaxSections; i++)
    if (idOutputOfInputM[i] == out) return i;
  return -1;
}

// Keeps links one to one by removing the old link on each side first. With 0 to 0 and 1 to 1,
// Link(0, 1) clears both, then joins input 0 to output 1; input 1 and output 0 end up unlinked.
void MediaManagerGuts::Link(int32_t in, int32_t out) {
  if (in < 0 || in >= nInputM) return;
  int32_t cur = GetOutputOfInput(in);
  int32_t other = GetInputOfOutput(out);
  if (cur == out) return;
  if (cur != -1) UnLink(in, cur);
  if (other != -1) UnLink(other, out);
  idOutputOfInputM[in] = out;
}

// Clears the link if it is the one named, so an outdated pair or an input of -1 changes nothing.
void MediaManagerGuts::UnLink(int32_t in, int32_t out) {
  if (in >= 0 && in < kMaxSections && idOutputOfInputM[in] == out) idOutputOfInputM[in] = -1;
}

void MediaManagerGuts::UnlinkOutput(int32_t out) { UnLink(GetInputOfOutput(out), out); }

void MediaManagerGuts::UnlinkInput(int32_t in) { UnLink(in, GetOutputOfInput(in)); }

// ---- inputs ----

void MediaManagerGuts::IdleInput(int32_t in) {
  MMgrInputSection* input = Input(in);
  if (!input) return;
  if (input->pSourceM) EvtPipeGraph::SendTo(Control(), input->pSourceM.get(), Run(0));
  input->fIdleM = 1;
}

void MediaManagerGuts::ActivateInput(int32_t in) {
  MMgrInputSection* input = Input(in);
  if (!input) return;
  if (input->pSourceM) EvtPipeGraph::SendTo(Control(), input->pSourceM.get(), Run(1));
  input->fIdleM = 0;
}

int32_t MediaManagerGuts::IsSourceLocked(int32_t in) {
  MMgrInputSection* input = Input(in);
  TvMomMediaSwitchSource* capture = input ? AsCapture(input->pSourceM.get()) : nullptr;
  return capture && capture->HasLock() ? 1 : 0;
}

// Swaps the reference and nothing more: connecting the new source and stopping the old one are
// left to the caller.
void MediaManagerGuts::SetInputSource(EvtPipeElem* source, int32_t in) {
  MMgrInputSection* input = Input(in);
  if (input) input->pSourceM = source;
}

ZelStatus MediaManagerGuts::PostToSource(int32_t in, const EvtEvent& event) {
  MMgrInputSection* input = Input(in);
  // The result is 0 even without a source, so it does not tell whether the event was sent.
  if (input && input->pSourceM) EvtPipeGraph::SendTo(input->pSourceM->Control(), input->pSourceM.get(), event);
  return 0;
}

ZelStatus MediaManagerGuts::PostToSourceDeferred(int32_t in, const EvtEvent& event) {
  MMgrInputSection* input = Input(in);
  // These two types wait for ConnectSource when their flag byte is set. With the byte zero, and
  // for other types, the event goes to the source at once.
  if (input && ((event.Type() == 21 && event.Byte(20)) || (event.Type() == 54 && event.Byte(26)))) {
    input->keptEventM = event;
    input->fEventKeptM = 1;
    return 0;
  }
  return PostToSource(in, event);
}

// ---- switching ----

void MediaManagerGuts::ToSink(int32_t out, const EvtEvent& event) {
  MMgrOutputSection* output = Output(out);
  // A missing output or sink drops the event, so callers need no test of their own.
  if (output && output->pSinkM) EvtPipeGraph::SendTo(Control(), output->pSinkM.get(), event);
}

void MediaManagerGuts::ToTransform(ZelXfrm* transform, const EvtEvent& event) {
  if (transform) EvtPipeGraph::SendTo(Control(), transform, event);
}

// Null is accepted as a target. The transform being left gets Run(1) first, so one that was paused
// does not stay halted. Step and fast-pause marks belong to the old picture and are cleared;
// nSpeedM is left alone, so a caller that wants another speed has to set it.
void MediaManagerGuts::SwitchTo(int32_t out, ZelXfrm* transform, int32_t pause, int32_t wake, int32_t jump) {
  MMgrOutputSection* output = Output(out);
  if (!output || !output->pSwitchM) return;
  if (!transform) ZelLog(0, priinfo, "MMgrOutputSection", "output %d asked to switch to NULL\n", out);
  // Raised before the switch is called, so code that runs because of the switch already sees the
  // mark.
  output->fSwitchingM = 1;
  ref<ZelXfrm> shown;
  output->GetShown(&shown);
  ToTransform(shown.get(), Run(1));
  output->fFrameStepM = 0;
  output->pSwitchM->SwitchTo(transform, pause, wake, jump);
  output->fFastPauseM = 0;
}

// The transform gets its start event before the switch is asked to show it.
void MediaManagerGuts::StartClip(int32_t out, ZelXfrm* transform, int32_t pause) {
  EvtEvent start = Ev(16);
  start.SetWord(1, 1);
  ToTransform(transform, start);
  SwitchTo(out, transform, pause, 0, 0);
}

void MediaManagerGuts::SetPlaylist(int32_t out, ZelCoreArray* readers, int32_t handle, int32_t pause, int32_t wake,
                                   int32_t startNew) {
  MMgrOutputSection* output = Output(out);
  int32_t n = readers->Count();
  // An empty list changes nothing: the shown clip, pLastStartedM and the handle stay as they were.
  if (!output || n == 0) return;
  // Gives null past the end, which is what ContinueWith receives as second argument when the list
  // has one reader.
  auto xfrm = [&](int32_t i) {
    return i < n ? static_cast<ZelXfrm*>(static_cast<ClipReader*>(readers->Get(i).get())->pXfrmM.get()) : nullptr;
  };
  int32_t next;
  // With readers 0, 1 and 2, a new start switches to 0 and queues 1 and 2; a continuation hands 0
  // and 1 over together and queues 2.
  if (startNew) {
    SwitchTo(out, xfrm(0), pause, wake, 0);
    next = 1;
  } else {
    output->pSwitchM->ContinueWith(xfrm(0), xfrm(1), pause, wake);
    next = 2;
  }
  for (int32_t i = next; i < n; i++) output->pSwitchM->QueueInput(xfrm(i), 0);
  // Holds the last transform of the list, not the one shown first, so it marks where the playlist
  // ends.
  output->pLastStartedM = xfrm(n - 1);
  output->nHandleWordM = handle;
}

// ---- speeds ----

void MediaManagerGuts::SetPriorityThread(ZelThread* thread) {
  // The reference is not counted: a thread that ends takes itself back.
  if (!thread) pPriorityThreadM = nullptr;
  else if (!pPriorityThreadM) pPriorityThreadM = thread;
}

void MediaManagerGuts::SetPriorityClass(int32_t rtClass) {
  // Without a registered thread the request is dropped; a thread registered later does not inherit
  // it.
  if (pPriorityThreadM) pPriorityThreadM->SetRealtimePriority(rtClass);
}

// One pass looks for the speed or a free place. Places fill from the front and are not freed
// again, so a match is met before a free one and no speed is stored twice.
ZelStatus MediaManagerGuts::SetOvershootCorrection(int32_t speed, int32_t milliseconds) {
  if (speed == 0) return errMMgrNotFound;
  for (auto& pair : overshootTableM)
    if (pair[0] == speed || pair[0] == 0) {
      pair[0] = speed;
      pair[1] = milliseconds;
      return 0;
    }
  return errMMgrNotFound;
}

// The match is exact: 1799 has no correction. On failure *milliseconds is left untouched, so the
// caller sets a default first.
ZelStatus MediaManagerGuts::GetOvershootCorrection(int32_t speed, int32_t* milliseconds) {
  if (speed != 0)
    for (const auto& pair : overshootTableM)
      if (pair[0] == speed) {
        *milliseconds = pair[1];
        return 0;
      }
  return errMMgrNotFound;
}

void MediaManagerGuts::GetReaderTimes(ZelXfrm* transform, ZelTime* begin, ZelTime* now, ZelTime* end) {
  transform->getTime(begin, kXfrmPosEarliest);
  transform->getTime(now, kXfrmPosCurrent);
  transform->getTime(end, kXfrmPosLatest);
}

// The sink's time counts if it lies within what the shown transform holds; otherwise the
// transform's own position is taken. With a range of 100 s to 200 s, a sink time of 150 s stands
// and 90 s gives way.
ZelTime MediaManagerGuts::GetPresentationTime(int32_t out) {
  MMgrOutputSection* output = Output(out);
  auto* sink = output ? dynamic_cast<ZelSink*>(output->pSinkM.get()) : nullptr;
  ZelTime t = sink ? sink->GetCurrentTime() : ZelTime();
  ref<ZelXfrm> shown;
  if (output) output->GetShown(&shown);
  if (shown) {
    ZelTime begin, now, end;
    GetReaderTimes(shown.get(), &begin, &now, &end);
    if (t.Value() < begin.Value() || t.Value() > end.Value()) t = now;
  }
  return t;
}

void MediaManagerGuts::SeekWithOvershoot(int32_t out, const ZelTime& correction, int32_t fromMoving) {
  // No correction means no seek at all, not a seek to the current time.
  if (correction.Value() == 0) return;
  MMgrOutputSection* output = Output(out);
  ref<ZelXfrm> shown;
  output->GetShown(&shown);
  if (!shown) return;
  ZelTime t = GetPresentationTime(out);
  ZelTime begin, now, end;
  GetReaderTimes(shown.get(), &begin, &now, &end);
  int64_t target = t.Value() + correction.Value();
  int64_t changed = output->tSpeedChangeM.Value();
  // A correction must not carry past the point where the old speed began. A rewind at -6000 that
  // began at 100 s and has reached 70 s aims for 70 + 41 = 111 s and is held to 100 s. After a
  // pause fromMoving is 0 and this limit does not apply.
  if (changed != 0 && fromMoving == 1) {
    if (correction.Value() > 0 && target > changed) target = changed;
    if (correction.Value() < 0 && target < changed) target = changed;
  }
  if (target < begin.Value()) {
    ZelLog(0, priinfo, kIdent, "clipping overshoot to begin (%ld[%ld:%ld])\n", static_cast<long>(target / 1000),
           static_cast<long>(begin.Value() / 1000), static_cast<long>(end.Value() / 1000));
    target = begin.Value();
  } else if (target > end.Value()) {
    ZelLog(0, priinfo, kIdent, "clipping overshoot to end (%ld [%ld:%ld])\n", static_cast<long>(target / 1000),
           static_cast<long>(begin.Value() / 1000), static_cast<long>(end.Value() / 1000));
    target = end.Value();
  }
  ToTransform(shown.get(), Position(kSetPosAbsolute, target));
}

// An unchanged speed or an output showing nothing returns without sending. Otherwise the
// correction is worked out while nSpeedM still holds the old speed, then the fields change and one
// branch sends the commands.
void MediaManagerGuts::SetPlaySpeed(int32_t speed, int32_t out) {
  MMgrOutputSection* output = Output(out);
  if (!output) return;
  ref<ZelXfrm> shown;
  output->GetShown(&shown);
  if (speed == output->nSpeedM || !shown) return;
  int64_t correction = 0;
  if (speed == 100) {
    int32_t ms = 0;
    // Setting the variable turns off the table's corrections but not the 30 ms step back below.
    if (!getenv("DISABLE_OVERSHOOTCORRECTION") && GetOvershootCorrection(output->nSpeedM, &ms) == 0)
      correction = static_cast<int64_t>(ms) * kNsPerMs;
    // Speed 0 has no table entry, so a resume from pause normally seeks nowhere. A pause made out
    // of fast motion is the exception.
    if (output->nSpeedM == 0 && output->fFastPauseM) {
      correction = -30 * kNsPerMs;
      output->fFastPauseM = 0;
    }
  }
  // The cast turns a negative speed into a huge number, so backward speeds pass too: -300 becomes
  // 4294966996. Speeds from 0 to 300 do not pass.
  if (speed == 0 && static_cast<uint32_t>(output->nSpeedM) > 300) output->fFastPauseM = 1;
  // Command 26 on leaving 300 pairs with command 25 on entering it, and has to go out before
  // nSpeedM is overwritten.
  if (output->nSpeedM == 300) ToTransform(shown.get(), Trick(26));
  int32_t previous = output->nSpeedM;
  output->nSpeedM = speed;
  output->fFrameStepM = output->fStepBackM = 0;
  if (speed == 0) {
    ToTransform(shown.get(), Run(0));
    ToSink(out, Run(0));
    SetPriorityClass(kRtViewer);
  } else if (speed == 100) {
    // The sink gets Run(1) last, once the transform runs and has been sent its seek.
    ToSink(out, Trick(2, 0));
    ToTransform(shown.get(), Run(1));
    ToTransform(shown.get(), Trick(20));
    SeekWithOvershoot(out, ZelTime(correction), previous != 0);
    ToSink(out, Run(1));
    SetPriorityClass(kRtViewer);
  } else if (speed == 300) {
    ToTransform(shown.get(), Run(1));
    ToTransform(shown.get(), Trick(20));
    ToTransform(shown.get(), Trick(25));
    ToSink(out, Run(1));
    ToSink(out, Trick(3));
    SetPriorityClass(kRtViewer);
  } else {
    SetPriorityClass(kRtPipeline);
    int32_t m = speed < 0 ? -speed : speed;
    if (m > 0 && m < 100) {
      ToSink(out, Run(1));
      ToTransform(shown.get(), Run(1));
      // Slow forward speeds map to 7 down to 0: 16 gives 90 / 12 = 7, 50 gives 56 / 12 = 4, 99
      // gives 7 / 12 = 0. Below 16 the value is fixed, as 10 would give 96 / 12 = 8.
      ToSink(out, Trick(2, m < 16 ? 7 : (106 - speed) / 12));
    } else if (speed <= -100) {
      ToTransform(shown.get(), Trick(21, 0, 7));
      // For -6000 the relative move is 60 * 2000 / 15 = 8000 ms back. The division by 100 comes
      // first and drops the rest, so -350 moves like -300, by 400 ms.
      int64_t ms = -(static_cast<int64_t>(m / 100) * 2000 / 15);
      ToTransform(shown.get(), Position(kSetPosRelative, ms * kNsPerMs, 12, 200));
    } else if (speed >= 100) {
      ToTransform(shown.get(), Trick(22, 0, 15));
      // The same sum forward: 1800 gives 18 * 2000 / 15 = 2400 ms.
      int64_t ms = static_cast<int64_t>(m / 100) * 2000 / 15;
      ToTransform(shown.get(), Position(kSetPosRelative, ms * kNsPerMs, 12));
    }
  }
  // Comes after the seek above, which still needs the time of the previous change.
  output->tSpeedChangeM = GetPresentationTime(out);
}

int32_t MediaManagerGuts::GetPlaySpeed(int32_t out) {
  MMgrOutputSection* output = Output(out);
  return output ? output->nSpeedM : 0;
}

// ---- positions and steps ----

void MediaManagerGuts::JumpToBeginning(int32_t out) {
  ref<ZelXfrm> shown;
  if (Output(out)) Output(out)->GetShown(&shown);
  // ToTransform drops the event on null, so an absent output or an empty switch needs no test.
  ToTransform(shown.get(), Position(kSetPosBeginning, 0));
}

void MediaManagerGuts::JumpToLive(int32_t out) {
  ref<ZelXfrm> shown;
  if (Output(out)) Output(out)->GetShown(&shown);
  ToTransform(shown.get(), Position(kSetPosEnd, 0));
}

void MediaManagerGuts::SkipBy(const ZelTime& offset, int32_t out) {
  ref<ZelXfrm> shown;
  if (Output(out)) Output(out)->GetShown(&shown);
  ToTransform(shown.get(), Position(kSetPosRelative, offset.Value(), 0, 100));
}

void MediaManagerGuts::JumpToTime(const ZelTime& position, int32_t out) {
  ref<ZelXfrm> shown;
  if (Output(out)) Output(out)->GetShown(&shown);
  if (!shown) return;
  ZelTime begin;
  shown->getTime(&begin, kXfrmPosEarliest);
  // position counts from the earliest time still held: 60 s with the earliest at 100 s seeks to
  // 160 s.
  ToTransform(shown.get(), Position(kSetPosAbsolute, position.Value() + begin.Value()));
}

void MediaManagerGuts::StepForward(int32_t out) {
  MMgrOutputSection* output = Output(out);
  ref<ZelXfrm> shown;
  if (output) output->GetShown(&shown);
  if (!shown) return;
  // Set directly, so the pause commands of SetPlaySpeed do not go out. A later SetPlaySpeed(100)
  // counts as a resume from pause, and SetPlaySpeed(0) does nothing.
  output->nSpeedM = 0;
  SetPriorityClass(kRtViewer);
  output->fStepBackM = 0;
  // The first step sets the transform running and sends 27; the steps after it send 28. SwitchTo,
  // SetPlaySpeed and StepBackward clear the mark, so the next step begins with 27 again.
  if (output->fFrameStepM) {
    ToSink(out, Trick(28));
    output->fFastPauseM = 0;
  } else {
    ToTransform(shown.get(), Run(1));
    ToSink(out, Trick(27));
    output->fFrameStepM = 1;
  }
}

void MediaManagerGuts::StepBackward(int32_t out) {
  MMgrOutputSection* output = Output(out);
  ref<ZelXfrm> shown;
  if (output) output->GetShown(&shown);
  if (!shown) return;
  output->nSpeedM = 0;
  SetPriorityClass(kRtViewer);
  output->fStepBackM = 1;
  output->fFrameStepM = 0;
  ToTransform(shown.get(), Trick(19));
  // The move is -1 ms, or -1000000 ns, carried as the words 0xffffffff and 0xfff0bdc0.
  ToTransform(shown.get(), Position(kSetPosRelative, -kNsPerMs, 0, 100));
}

void MediaManagerGuts::EndOfClip(EvtPipeElem* element) {
  // The event may name an output's sink or the transform it shows; sinks are tried first. An
  // element that is neither, such as a clip already switched away, is ignored.
  int32_t out = -1;
  for (int32_t o = 0; o < nOutputM && out < 0; o++)
    if (Output(o)->pSinkM.get() == element) out = o;
  for (int32_t o = 0; o < nOutputM && out < 0; o++) {
    ref<ZelXfrm> shown;
    Output(o)->GetShown(&shown);
    if (shown && shown.get() == element) out = o;
  }
  if (out < 0) return;
  MMgrOutputSection* output = Output(out);
  ref<ZelXfrm> shown;
  output->GetShown(&shown);
  if (!shown) return;
  MMgrInputSection* input = Input(GetInputOfOutput(out));
  // An output showing the linked input's record target counts as live even when fLiveM is 0.
  bool atLive = input && (output->fLiveM || shown.get() == input->pRecordTargetM.get());
  if (atLive) {
    ToTransform(shown.get(), Run(1));
    output->fFrameStepM = 0;
    // Fast forward that runs out goes to the end and rewind goes to the beginning; both then carry
    // on at normal speed.
    if (output->nSpeedM > 100) ToTransform(shown.get(), Position(kSetPosEnd, 0));
    if (output->nSpeedM < 0) ToTransform(shown.get(), Position(kSetPosBeginning, 0));
    output->nSpeedM = 100;
  } else if (output->nSpeedM <= 100) {
    // Away from live, an end met at up to normal speed, rewind included, starts the clip again
    // from the beginning. Faster forward play pauses instead.
    ToTransform(shown.get(), Run(1));
    output->fFrameStepM = 0;
    ToTransform(shown.get(), Position(kSetPosBeginning, 0));
    output->nSpeedM = 100;
  } else {
    SetPlaySpeed(0, out);
  }
  SetPriorityClass(kRtViewer);
  Notify(kMMgrNotifyPlayState, out, 0);
}

void MediaManagerGuts::CheckLiveWindow(int32_t out) {
  MMgrOutputSection* output = Output(out);
  if (!output) return;
  ref<ZelXfrm> shown;
  output->GetShown(&shown);
  if (!shown) return;
  for (int32_t i = 0; i < nInputM; i++) {
    MMgrInputSection* input = Input(i);
    // The window applies to the live cache of any input, linked to this output or not; other
    // transforms are left alone.
    if (!input->pLiveCacheM || shown.get() != input->pLiveCacheM.get()) continue;
    ZelMultiClipPositionReport report(pPoolM);
    input->pLiveCacheM->GetPositionReport(&report);
    int64_t newest = 0;
    bool have = false;
    for (int32_t c = report.aItemsM.Count() - 1; c >= 0 && !have; c--) {
      auto* item = static_cast<ZelMultiClipPositionInfoItem*>(report.aItemsM.Get(c).get());
      if (item->fWrittenM) {
        newest = item->tMaxM.Value();
        have = true;
      }
    }
    // With a window of 1800 s, a newest time of 3600 s and play at 1790 s, the gap is 1810 s, so
    // play moves to 3600 - 1800 + 2 = 1802 s. The extra 2 s keep the next check from reaching the
    // limit at once. Speed goes to 100, so a pause ends here too.
    if (have && newest - report.playTimeM.Value() >= tLiveWindowM.Value()) {
      ToTransform(shown.get(), Position(kSetPosAbsolute, newest - tLiveWindowM.Value() + 2 * kNsPerSec));
      SetPlaySpeed(100, out);
    }
    return;
  }
}

// ---- sink controls ----

void MediaManagerGuts::SetBlank(int32_t blank, int32_t force, int32_t mode, int32_t out) {
  // Unblanking is command 30 whatever the mode; blanking is 33 with a mode and 29 without. Word 4
  // reverses force: force 0 sends 1.
  EvtEvent e = Trick(blank == 0 ? 30 : mode ? 33 : 29);
  e.SetWord(4, force == 0 ? 1 : 0);
  ToSink(out, e);
}

void MediaManagerGuts::SendVideoCommand34(int32_t flag, int32_t second, int32_t out) {
  EvtEvent e = Trick(flag ? 34 : 35);
  e.SetWord(4, second == 0 ? 1 : 0);
  ToSink(out, e);
}

namespace {
// The value is not a plain flag: 0 turns captions on, 3 turns them off and 4 starts the test feed.
EvtEvent Captions(int32_t value) {
  EvtEvent e = EvtEvent::Make(39);
  e.SetWord(1, static_cast<uint32_t>(value));
  return e;
}
}  // namespace

void MediaManagerGuts::EnableCaptions(int32_t out) {
  if (!Output(out)) return;
  ToSink(out, Captions(0));
  Output(out)->fCaptionsM = 1;
}

void MediaManagerGuts::DisableCaptions(int32_t out) {
  if (!Output(out)) return;
  ToSink(out, Captions(3));
  Output(out)->fCaptionsM = 0;
}

void MediaManagerGuts::StartCaptionTestFeed(int32_t out) {
  if (!Output(out)) return;
  ToSink(out, Captions(4));
  // The test feed counts as captions off, so AreCaptionsEnabled answers 0 after it.
  Output(out)->fCaptionsM = 0;
}

int32_t MediaManagerGuts::AreCaptionsEnabled(int32_t out) { return Output(out) ? Output(out)->fCaptionsM : 0; }

ZelStatus MediaManagerGuts::SetAudioMode(int32_t mode, int32_t selector, int32_t out) {
  // The stored modes are not touched here; GetAudioMode changes when an event 81 with sub code 3
  // reaches Classify.
  EvtEvent e = Ev(81);
  e.SetWord(1, static_cast<uint32_t>(mode));
  e.SetWord(2, static_cast<uint32_t>(selector));
  ToSink(out, e);
  return 0;
}

int32_t MediaManagerGuts::GetAudioMode(int32_t selector, int32_t out) {
  MMgrOutputSection* output = Output(out);
  if (!output) return 0;
  ZelSpinGuard guard(&output->lockStatusM);
  return selector ? output->nAudioMode1M : output->nAudioMode0M;
}

int32_t MediaManagerGuts::GetOutputStatusA(int32_t out) {
  MMgrOutputSection* output = Output(out);
  if (!output) return 0;
  ZelSpinGuard guard(&output->lockStatusM);
  return output->nStatusAM;
}

int32_t MediaManagerGuts::GetOutputStatusB(int32_t out) {
  MMgrOutputSection* output = Output(out);
  if (!output) return 0;
  ZelSpinGuard guard(&output->lockStatusM);
  return output->nStatusBM;
}

void MediaManagerGuts::SetAspectMode(int32_t mode, int32_t out) {
  EvtEvent e = Ev(58);
  // Modes other than 0 and 1 are sent as 0.
  e.SetWord(1, mode == 0 || mode == 1 ? static_cast<uint32_t>(mode) : 0);
  ToSink(out, e);
}

void MediaManagerGuts::ResetTags(int32_t out) {
  MMgrOutputSection* output = Output(out);
  // The cast relies on CreateOutputPipeline, which puts a ZelPresTagParser in this field.
  if (output && output->pTagParserM) static_cast<ZelPresTagParser*>(output->pTagParserM.get())->ResetTags();
}

void MediaManagerGuts::SetRfChannel(int32_t channel, int32_t out) {
  EvtEvent e = Ev(74);
  e.SetWord(1, static_cast<uint32_t>(channel));
  ToSink(out, e);
}

void MediaManagerGuts::SetWideScreen(const int32_t* flag, int32_t out) {
  EvtEvent e = Ev(84);
  e.SetWord(1, flag ? static_cast<uint32_t>(*flag) : 0);
  ToSink(out, e);
}

int32_t MediaManagerGuts::GetTimeCodeFrames(int32_t out) {
  MMgrOutputSection* output = Output(out);
  auto* sink = output ? dynamic_cast<ZelSink*>(output->pSinkM.get()) : nullptr;
  return sink ? sink->GetTimeCodeFrames() : 0;
}

ZelStatus MediaManagerGuts::SetWindow(const MMgrRect& rectangle, int32_t, int32_t) {
  if (rectangle.right - rectangle.left <= 0 || rectangle.bottom - rectangle.top <= 0) {
    printf("Invalid width/height parameters\n");
    fflush(stdout);
  }
  return errMMgrNotFound;
}

void MediaManagerGuts::SetStandby(int32_t flag) {
  if (fBoardSwitchM) {
    int fd = KeluDevOpen("/dev/mswitch0", 2);
    if (fd >= 0) {
      // The driver reads the record's words big-endian, as the board's.
      uint32_t record[2] = {__builtin_bswap32(0x1004u), __builtin_bswap32(flag ? 0x10000000u : 0xefffffffu)};
      // The two masks are complements: standby sets bit 0x10000000, and leaving it ANDs with
      // 0xefffffff, which clears that bit and keeps the others.
      KeluDevIoctl(fd, flag ? MS_SET_REG_BITS : MS_AND_REG, reinterpret_cast<uintptr_t>(record));
      KeluDevClose(fd);
    }
  }
  EvtEvent e = Ev(48);
  e.SetByte(4, flag ? 1 : 0);
  // The sinks are told on other boards too, and also when the device could not be opened.
  for (int32_t o = 0; o < nOutputM; o++) ToSink(o, e);
}

namespace {
EvtEvent Device(uint16_t sub) {
  EvtEvent e = EvtEvent::Make(52, sub);
  e.SetWord(1, 0);
  return e;
}
}  // namespace

void MediaManagerGuts::MoveAudioToSecondOutput() {
  // A repeated call ends here, so the device events go out once per move. The output losing the
  // audio is told first with sub code 3, then the one gaining it with 2.
  if (fAudioOnSecondM) return;
  fAudioOnSecondM = 1;
  ToSink(0, Device(3));
  ToSink(1, Device(2));
}

void MediaManagerGuts::MoveAudioToFirstOutput() {
  if (!fAudioOnSecondM) return;
  fAudioOnSecondM = 0;
  ToSink(1, Device(3));
  ToSink(0, Device(2));
  // Output 1 is also switched to null, paused, and so lets go of its transform.
  SwitchTo(1, nullptr, 1, 0, 0);
}

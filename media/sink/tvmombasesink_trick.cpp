// Trick play (slow motion, scan, fast scan, trick-play buffers, the picture
// step after a repositioning) and closed captions of the decoder sink.
#include <fcntl.h>
#include <unistd.h>

#include "media/sink/tvmombasesink.h"
#include "platform/avdecoder.h"
#include "platform/kelupath.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"

namespace {

// The waiting loops compare the video buffer level with these: 131072 bytes for the fast scan,
// 196608 for trick play. They poll every 125 ms, so an interrupt is noticed after at most about
// one such sleep.
constexpr int32_t kFastScanWaitBytes = 0x20000;
constexpr int32_t kTrickPlayWaitBytes = 0x30000;
constexpr int32_t kLevelWaitMs = 125;
constexpr int32_t kStepSettleMs = 750;

// EIA-608 control codes, with their parity bits.
constexpr int32_t kCcEraseDisplayed = 0x942C;
constexpr int32_t kCcRollUp4 = 0x94A7;
constexpr int32_t kCcCarriageReturn = 0x94AD;
constexpr uint8_t kCcNull = 0x80;

const char kCaptionFeedPath[] = "/tvbin/ccData";

bool PictureStart(uint32_t kind) {
  return kind == kPesKindIPicture || kind == kPesKindPPicture || kind == kPesKindBPicture;
}

// Built at compile time; an entry is 1 when the byte has an odd number of one bits. 0x80 and 0x94
// are valid, 0x00 is not.
struct OddParityTable {
  uint8_t valid[256];
  constexpr OddParityTable() : valid() {
    for (int32_t b = 0; b < 256; b++) {
      int32_t ones = 0;
      for (int32_t v = b; v; v >>= 1) ones += v & 1;
      valid[b] = ones & 1;
    }
  }
};
constexpr OddParityTable kOddParity;

}  // namespace

// Drops the top bit and sets it again only when the other seven have an even number of ones: 'A'
// (0x41) becomes 0xC1, 'C' (0x43) stays as it is.
uint8_t TvMomBaseSink::ComputeOddParity(uint8_t character) {
  uint8_t low = character & 0x7f;
  return kOddParity.valid[low] ? low : static_cast<uint8_t>(low | 0x80);
}

// ---- the trick-play commands ----

void TvMomBaseSink::SetSlowMotion(int32_t factor) {
  if (factor) {
    VideoIoctl(kVidRepeat, factor);
    nPlayStateM = kSinkSlow;
    if (fAudioOpenM) StopAudio();
  } else if (nPlayStateM != kSinkNormal) {
    // Factor 0 ends slow motion, but also any other special state, through Play.
    Play();
  }
}

void TvMomBaseSink::StartFastScan() {
  nPlayStateM = kSinkFastScan;
  fFastScanM = 1;
  VideoIoctl(kVidAvSync, 0);
  if (fAudioOpenM) StopAudio();
  // Pictures queued beyond the scan's own level would first play out at
  // normal speed, seconds of them in a large buffer: the scan starts now.
  if (GetVideoBufferLevel() > kFastScanWaitBytes) FlushVideo();
}

void TvMomBaseSink::EnterScanMode() {
  if (nPlayStateM != kSinkScan) Play();
  nPlayStateM = kSinkScan;
  VideoIoctl(kVidScanMode);
  nResumeM = 1;
}

// CONSUMED ends the command here; QEVENT leaves it for the later stage, where TrickPlaySecondary
// handles blanking, slow motion and scans.
int32_t TvMomBaseSink::TrickPlayPrimary(const EvtEvent& event) {
  if (!fVideoOpenM) return CONSUMED;
  uint32_t command = event.Word(1);
  switch (command) {
    case 21:
    case 22:
      framesPerSecond = static_cast<int32_t>(event.Word(3));
      fStartAudioUsingVideo = 0;
      return CONSUMED;
    case 29:
    case 33:
      return QEVENT;
    case 30:
      // No buffer may come along while paused, so the unblank is given to the decoder at once; the
      // command is still passed on.
      if (nPlayStateM == kSinkPaused) {
        Log(priinfo, "Got an unblack while paused.  Guess we have to do an immediate unblack here!");
        if (fVideoOpenM) VideoIoctl(kVidUnblankAfter, 15);
      }
      return QEVENT;
    default:
      break;
  }
  // The commands that get this far need a running decoder, so video held for audio is started
  // first and its pending release dropped.
  fVideoReleasePendingM = 0;
  StartVideoDecode();
  if (HandleVideoCommand(event) == CONSUMED) return CONSUMED;
  if (command == 28) {
    VideoIoctl(kVidStep);
    return CONSUMED;
  }
  if (command == 27) {
    Enqueue(event);
    Wake();
    return CONSUMED;
  }
  return QEVENT;
}

int32_t TvMomBaseSink::TrickPlaySecondary(const EvtEvent& event) {
  if (!fVideoOpenM) return CONSUMED;
  uint32_t flag = event.Word(4);
  switch (event.Word(1)) {
    case 2:
      SetSlowMotion(static_cast<int32_t>(event.Word(2)));
      break;
    case 3:
      StartFastScan();
      break;
    case 27:
      EnterScanMode();
      break;
    case 29:
      if (flag == 1) {
        ZelSpinGuard guard(&nBlankLockM);
        // Clears a request not yet served, so that HandleBuffer does not undo this blank after its
        // current buffer.
        nBlankRequestM = 0;
        Blank(1, 0, 1);
      }
      break;
    case 30:
      if (flag == 1) {
        ZelSpinGuard guard(&nBlankLockM);
        Blank(0, 0, 1);
      } else if (flag == 0) {
        ZelSpinGuard guard(&nBlankLockM);
        // HandleBuffer acts on the value 1 only, so storing 2 does not by itself unblank after the
        // current buffer.
        nBlankRequestM = 2;
      }
      break;
    case 33: {
      ZelSpinGuard guard(&nBlankLockM);
      nBlankRequestM = 0;
      Blank(1, 0, 0);
      break;
    }
    default:
      return NOINTEREST;
  }
  return CONSUMED;
}

// ---- the gates of HandleBuffer ----

void TvMomBaseSink::TrickBufferEntry(ZelXfrmBufPes* buffer) {
  if (buffer->nEditStateM == 1 || buffer->nEditStateM == 2) {
    // The rate goes back to 30 after each trick-play buffer, so one that follows without a new
    // rate command skips this block and keeps the speed already set.
    if (framesPerSecond <= 15) {
      Resync();
      nPlayStateM = kSinkTrickPlay;
      // The repeat count fits 30 / (repeat + 1): 15 gives 1, 10 gives 2, and 7 gives 3, as 30 / 4
      // is 7.5.
      int32_t repeat = framesPerSecond == 15 ? 1 : framesPerSecond == 10 ? 2 : framesPerSecond == 7 ? 3 : 0;
      if (repeat) {
        VideoIoctl(kVidRepeat, repeat);
      } else {
        Log(prierr, "Invalid trickplay speed, maybe you forgot to set framesPerSecond in EVT_TRICKPLAY?");
      }
    }
    // A rate applies to the next trick-play buffer only.
    framesPerSecond = 30;
    // Without sync CheckAvSync leaves the clock alone and WriteAudio does not wait for a PTS.
    nSyncM = 0;
    if (fVideoOpenM) {
      VideoIoctl(kVidAvSync, 0);
      VideoIoctl(kVidRestart);
    }
  } else if (IsFreeRunning()) {
    if (nPlayStateM == kSinkTrickPlay) {
      framesPerSecond = 30;
      Play();
    }
    // Tested after the Play above, so the buffer that ends trick play can turn sync on again at
    // once.
    if (nPlayStateM == kSinkNormal) {
      VideoIoctl(kVidNewStream);
      nSyncM = 1;
    }
  }

  if (nPlayStateM == kSinkScan) {
    while (nPlayStateM == kSinkScan && GetVideoBufferLevel() > nScanThresholdM && !fInterruptM) SleepMs(kLevelWaitMs);
    // The scan uses up the interrupt here. The fast scan below leaves it set, so an ordinary
    // buffer is then abandoned at its first segment.
    fInterruptM = 0;
  }
  while (nPlayStateM == kSinkFastScan && GetVideoBufferLevel() > kFastScanWaitBytes && !fInterruptM) {
    SleepMs(kLevelWaitMs);
  }

  // Data made by a producer rather than read from a file ends a fast scan.
  if (fFastScanM && !buffer->DataInChunk()) {
    Play();
    fStartAudioUsingVideo = 0;
    if (Control()) {
      EvtEvent e = EvtEvent::Make(8);
      e.SetWord(3, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
      EvtPipeGraph::SendToMaster(Control(), e);
    }
  }
}

void TvMomBaseSink::TrickStepCheck(const ZelPesSegment& segment) {
  uint32_t kind = segment.Kind();
  switch (nStepM) {
    case 1:
      if (!PictureStart(kind)) return;
      VideoIoctl(kVidRestart);
      // The pause lets the decoder act on the restart before the picture is unblanked; the sink
      // thread handles no segment meanwhile.
      SleepMs(kStepSettleMs);
      nStepM = 0;
      nPlayStateM = kSinkPaused;
      if (!fBlankedM && fVideoOpenM) VideoIoctl(kVidUnblank);
      return;
    case 2:
    case 3:
      if (kind == kPesKindIPicture || kind == kPesKindPPicture) nStepM = nStepM - 1;
      return;
    case 4:
      if (kind == kPesKindIPicture && segment.Length()) nStepM = 3;
      return;
    default:
      return;
  }
}

int32_t TvMomBaseSink::TrickFastScanSkips(const ZelPesSegment& segment, int32_t* skipping) {
  if (!fFastScanM) {
    *skipping = 0;  // a skip left over from a scan that has ended
    return 0;
  }
  // A B picture starts the skip, which lasts until a segment with id 0xE0 that is not a
  // continuation and not itself a B picture. Everything in between is left out, audio too.
  if (segment.Kind() == kPesKindBPicture) {
    *skipping = 1;
  } else if (*skipping && segment.StreamId() == 0xE0 && segment.Kind() != kPesKindContinuation) {
    *skipping = 0;
  }
  return *skipping;
}

void TvMomBaseSink::TrickBufferExit() {
  while (nPlayStateM == kSinkSlow && GetVideoBufferLevel() > nSlowThresholdM && !fInterruptM) SleepMs(kLevelWaitMs);
  // The slow states wait here, after the buffer has been queued, while the scans wait at the entry
  // of the next buffer. The interrupt is left set.
  while (nPlayStateM == kSinkTrickPlay && GetVideoBufferLevel() > kTrickPlayWaitBytes && !fInterruptM) {
    SleepMs(kLevelWaitMs);
  }
  if (nResumeM == 2) {
    Play();
    nResumeM = 0;
  }
}

// ---- closed captions ----

int32_t TvMomBaseSink::CaptionPrimary(const EvtEvent& event) {
  uint32_t command = event.Word(1);
  // Commands 0 to 3 stop a running test feed before they do their own work.
  if (command <= 3) nCaptionFeedPassesM = 0;
  switch (command) {
    case 0: {
      ZelSpinGuard guard(&nBlankLockM);
      // While the screen is blanked only the saved setting changes.
      if (!fBlankedM) fCaptionsOnM = 1;
      fSavedCaptionsOnM = 1;
      return CONSUMED;
    }
    case 1:
    case 3:
    case 4: {
      // The captions are switched off as the feed starts, so SendCaptionField1 drops the stream's
      // own pairs while the feed writes straight to the decoder.
      if (command == 4) nCaptionFeedPassesM = 3;
      ZelSpinGuard guard(&nBlankLockM);
      fCaptionsOnM = fSavedCaptionsOnM = 0;
      return command == 3 ? QEVENT : CONSUMED;
    }
    case 2:
      return QEVENT;  // the sink thread erases them
    default:
      return CONSUMED;
  }
}

// Each pair goes out when the next arrives; a pair met twice in a row goes
// out twice at once.
void TvMomBaseSink::SendCaptionField1(uint8_t b1, uint8_t b2) {
  if (!fCaptionsOnM || !fVideoOpenM) return;
  // One byte with bad parity makes the whole pair null, since half a pair could be read as another
  // code.
  if (!kOddParity.valid[b1] || !kOddParity.valid[b2]) b1 = b2 = kCcNull;
  // Starting from null, the pairs A A B C run like this: A is held; the second A sends both and
  // leaves null; B is held; C sends B and is held.
  bool repeat = b1 == aPendingField1M[0] && b2 == aPendingField1M[1];
  if (aPendingField1M[0] != kCcNull || aPendingField1M[1] != kCcNull) {
    VideoIoctl(kVidCaptionField1, aPendingField1M[0] << 8 | aPendingField1M[1]);
  } else {
    // A held null pair is not sent, so it must not count as a repeat either; a run of nulls sends
    // nothing.
    repeat = false;
  }
  aPendingField1M[0] = b1;
  aPendingField1M[1] = b2;
  if (repeat) {
    VideoIoctl(kVidCaptionField1, b1 << 8 | b2);
    aPendingField1M[0] = aPendingField1M[1] = kCcNull;
  }
}

void TvMomBaseSink::SendCaptionField2(uint8_t b1, uint8_t b2) {
  if (!fVideoOpenM) return;
  // Field 2 pairs go out at once and do not depend on fCaptionsOnM. Of a run of null pairs only
  // the first is sent.
  bool null = b1 == kCcNull && b2 == kCcNull;
  if (null && aLastField2M[0] == kCcNull && aLastField2M[1] == kCcNull) return;
  VideoIoctl(kVidCaptionField2, b1 << 8 | b2);
  aLastField2M[0] = b1;
  aLastField2M[1] = b2;
}

void TvMomBaseSink::EraseCaptions() {
  if (nTvStandardM == 1) return;
  // Sent twice, as EIA-608 control codes are, so that one lost pair does not leave the text
  // standing.
  VideoIoctl(kVidCaptionField1, kCcEraseDisplayed);
  VideoIoctl(kVidCaptionField1, kCcEraseDisplayed);
}

// A diagnostic: the text of a file scrolled through the caption decoder,
// two characters a call, three passes over the file.
void TvMomBaseSink::FeedTestCaptions() {
  auto send = [this](int32_t code, int32_t times) {
    for (int32_t i = 0; i < times; i++) VideoIoctl(kVidCaptionField1, code);
  };
  auto end = [this] {
    nCaptionFeedPassesM = 0;
    fCaptionsOnM = 1;
  };
  // The value 0 stands for no open file, so a failed open puts it back to 0 and a later feed tries
  // again.
  if (nCaptionFeedFdM <= 0) {
    nCaptionFeedFdM = open(KeluPath(kCaptionFeedPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (nCaptionFeedFdM < 0) {
      nCaptionFeedFdM = 0;
      end();
      return;
    }
  }
  // Up to three pairs, or six characters, go out in one call.
  for (int32_t turn = 0; turn < 3; turn++) {
    if (nCaptionFeedBytesM <= 0 || nCaptionFeedPosM >= nCaptionFeedBytesM) {
      nCaptionFeedPosM = 0;
      send(kCcRollUp4, 2);
      ssize_t got = read(nCaptionFeedFdM, aCaptionFeedM, sizeof aCaptionFeedM);
      // The end of the file finishes a pass: the file is rewound and read again before the count
      // drops. From 3 passes, the third end of file stops the feed.
      if (got == 0) {
        lseek(nCaptionFeedFdM, 0, SEEK_SET);
        got = read(nCaptionFeedFdM, aCaptionFeedM, sizeof aCaptionFeedM);
        if (--nCaptionFeedPassesM <= 0) {
          nCaptionFeedBytesM = 0;
          end();
          return;
        }
        send(kCcRollUp4, 2);
        send(kCcCarriageReturn, 2);
      }
      // A failed read ends the feed as a missing file does: nothing read is
      // nothing to send.
      if (got < 0) {
        close(nCaptionFeedFdM);
        nCaptionFeedFdM = 0;
        nCaptionFeedBytesM = 0;
        end();
        return;
      }
      // Rounded down to an even count because the bytes are taken in pairs: 5 bytes read give 4,
      // and the odd one is not sent.
      nCaptionFeedBytesM = static_cast<int32_t>(got) & ~1;
      if (nCaptionFeedBytesM == 0) return;  // an empty file only uses up passes
    }
    uint8_t first = aCaptionFeedM[nCaptionFeedPosM++];
    uint8_t second = aCaptionFeedM[nCaptionFeedPosM++];
    // A line break in the first place is sent before the pair, one in the second place after it,
    // and a space fills the gap. The pair 'A' and newline thus shows the A, a space and then the
    // new line.
    if (first == '\n') {
      send(kCcCarriageReturn, 2);
      first = ' ';
    }
    VideoIoctl(kVidCaptionField1, ComputeOddParity(first) << 8 | ComputeOddParity(second == '\n' ? ' ' : second));
    if (second == '\n') send(kCcCarriageReturn, 2);
  }
}

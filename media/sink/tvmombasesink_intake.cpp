// The sink's intake of one PES buffer: routing its segments to the video
// and audio devices, keeping the decoder's clock on the stream's PTS,
// holding video until audio can start, deferring audio the decoder has no
// room for, the aspect votes and the drift windows.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "media/sink/tvmombasesink.h"
#include "media/tags/tvmomdatasegment.h"
#include "platform/avdecoder.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"

namespace {

constexpr int64_t kStcUnset = -1;
// The tick constants count a 90 kHz clock, as PTS values do: 324000000 is 3600 s, 15000 about 167
// ms, 135000 is 1.5 s, 120000 about 1.33 s and 90000 is 1 s.
constexpr int64_t kOneHourTicks = 324000000;
constexpr int64_t kStcSlackTicks = 15000;
constexpr int64_t kResyncWindowTicks = 135000;
constexpr int32_t kVideoDriftTicks = 120000;
constexpr int64_t kAudioDriftTicks = 90000;
constexpr int32_t kDriftLimit = 5;
constexpr int32_t kReleaseNoAudioBytes = 0x40000;
constexpr int32_t kReleaseBytes = 0x6a000;
constexpr int32_t kHeldNoAudio = 30;
constexpr int32_t kHeldMost = 45;
constexpr int32_t kNoWord = 0xffff;
constexpr int32_t kEvtAspect = 59;
constexpr int32_t kEvtAudioStream = 65;

bool PictureStart(uint32_t kind) {
  return kind == kPesKindIPicture || kind == kPesKindPPicture || kind == kPesKindBPicture;
}

// Joins the 33 bits of a PTS from its five bytes; the shifts drop the marker bits between the
// parts. Bytes 21 00 05 BF 21 (hex) give 2 << 15 = 65536, plus 191 << 7 = 24448, plus 16, which is
// 90000, or one second.
int64_t Pts(const uint8_t* p) {
  return static_cast<int64_t>((p[0] >> 1) & 7) << 30 | static_cast<int64_t>(p[1]) << 22 |
         static_cast<int64_t>(p[2] >> 1) << 15 | static_cast<int64_t>(p[3]) << 7 | p[4] >> 1;
}

// kbit/s by layer (I, II, III) and bit-rate index.
const uint16_t kMpegBitRates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
// AC-3 nominal kbit/s by frame-size code / 2.
const uint16_t kAc3BitRates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
// Twice the 19 entries of the table above, so code / 2 stays at 18 or less for each code below
// this limit.
constexpr int32_t kAc3FrameSizeCodes = 38;

// The wide-screen word as the aspect bits leave it.
int32_t AspectWord(int32_t aspect, int32_t word, int32_t wideScreen) {
  // Without a word the aspect bits go into an empty one; the bits of the 0xffff marker must not
  // pass as data.
  if (word == kNoWord) word = 0;
  // The aspect lands in bits 6 and 7. With word 0x08 and aspect 2 the result is 0x88, or 0xc8 with
  // both bits set when wideScreen is on.
  if (wideScreen && aspect == 2) return word | 0xc0;
  return (word & ~0xc0) | (aspect & 3) << 6;
}

}  // namespace

// Runs in a fixed order: the entry gate, one pass over the segments, BufferDone, a waiting
// unblank, the deferred audio, the exit gate and last the aspect work. An interrupt in the pass
// skips the rest of the segments, the deferred audio and the exit gate, but not the other steps.
void TvMomBaseSink::HandleBuffer(ZelXfrmBufPes* buffer) {
  cDeferredAudioM = 0;
  int32_t wss = kNoWord;
  int32_t aspect = 4;
  int32_t ratio = 0;
  int32_t aspectPresent = 0;
  int32_t edit = buffer->nEditStateM;

  TrickBufferEntry(buffer);

  // The collectors start empty for each buffer, so a PES header is joined across segments but not
  // across two buffers.
  cVideoPesFullnessM = cAudioPesFullnessM = nPendingStreamIdM = 0;
  // A skipped picture can run on into the next buffer, so the skip state is taken over here and
  // stored again at the end.
  int32_t skipping = fCarriedSkipM;
  fCarriedSkipM = 0;

  int32_t room = 0;
  // The room for audio is fixed once per buffer. Before audio starts it is what remains up to
  // maxAudioBufferLevelM, afterwards the free space up to nAudioMaxThresholdM, and 0 while audio
  // is closed.
  if (fAudioOpenM) {
    if (!fAudioStartedM) {
      room = maxAudioBufferLevelM - nAudioBytesWrittenM;
    } else {
      room = GetAudioBufferFree();
      if (room > nAudioMaxThresholdM) room = nAudioMaxThresholdM;
    }
  }

  int32_t audioMet = 0;
  int32_t written = 0;
  // While true, headers of that stream still go to CheckAvSync. Once its PTS state is above 1, one
  // header per buffer is enough for the drift count, and the flag drops.
  bool videoStarts = true;
  bool audioStarts = true;
  bool abandoned = false;
  for (int32_t i = 0; i < buffer->cSegmentsM; i++) {
    ZelPesSegment* s = buffer->Segment(i);
    CheckSegment(s);
    uint32_t kind = s->Kind();
    uint32_t id = s->StreamId();
    int32_t length = static_cast<int32_t>(s->Length());

    // The id byte holds the fields here: bit 5 says that an aspect is present, bits 3 and 4 give
    // it, and bits 0 to 2 give the ratio code, taken up to 4. Id 0x33 means aspect 2 and ratio 3.
    if (kind == 15) {
      aspectPresent = (id >> 5) & 1;
      if (aspectPresent) aspect = (id >> 3) & 3;
      if ((id & 7) <= 4) ratio = id & 7;
    }
    if (i == buffer->nITimeIndexM) tIndexTimeM = ZelTime(s->Time());
    TrickStepCheck(*s);
    // Buffers in edit state 1 or 2 are played through despite an interrupt, and the flag stays set
    // for a later test.
    if (fInterruptM && edit != 1 && edit != 2) {
      fInterruptM = 0;
      abandoned = true;
      break;
    }
    if (kind == kPesKindData && (edit == -1 || edit == 0)) {
      uint8_t b[2] = {};
      if ((id == 1 || id == 2 || id == 11) && UnpackBytes(s->aBytesM, b, 2, 0) == 2) {
        if (id == 11) {
          wss = b[0] << 8 | b[1];
        } else if (nTvStandardM == 0) {
          if (id == 1) SendCaptionField1(b[1], b[0]);
          else SendCaptionField2(b[1], b[0]);
        }
      }
    }
    // A header cut short in the previous segment goes on only if this one is a continuation with
    // the same id. Anything else in between drops the collected part, so bytes of two headers are
    // not mixed. CheckAvSync sets the id again if it still has too few bytes.
    if (nPendingStreamIdM) {
      uint32_t pending = static_cast<uint32_t>(nPendingStreamIdM);
      nPendingStreamIdM = 0;
      if (kind == kPesKindContinuation && id == pending) {
        CheckAvSync(s, 0);
      } else {
        cVideoPesFullnessM = cAudioPesFullnessM = 0;
      }
    }
    if (kind == kPesKindVideoHeader && length && videoStarts) {
      CheckAvSync(s, 0);
      if (videoPtsStateM > 1) {
        videoStarts = false;
      } else if (static_cast<uint32_t>(nPendingStreamIdM) != id) {
        // a header still being collected goes on in the next segment
        cVideoPesFullnessM = 0;
      }
    }
    if (fMeasureOvershootM && fMeasurePendingM && kind == kPesKindVideoHeader) {
      // Nanoseconds become 90 kHz ticks: 1000000000 * 9 / 100000 is 90000. A negative time gives
      // -1, which keeps the measurement pending until a header with a valid time arrives.
      int64_t pts = s->Time() < 0 ? -1 : s->Time() * 9 / 100000;
      ZelLog(pLoggerM ? pLoggerM->nLogIdM : 0, priinfo, "overshoot", "discontinuity = %d, new pts=%lld",
             buffer->fRepositionM, static_cast<long long>(pts));
      if (pts != -1) fMeasurePendingM = 0;
    }
    if ((kind == kPesKindAudioHeader || kind == 9) && audioStarts) {
      CheckAvSync(s, i == buffer->nITimeIndexM);
      if (audioPtsStateM > 1) {
        audioStarts = false;
      } else if (static_cast<uint32_t>(nPendingStreamIdM) != id) {
        cAudioPesFullnessM = 0;
      }
    }
    // Asked before the segment is routed, because the call also updates the skip state from
    // segments that have no device.
    int32_t skip = TrickFastScanSkips(*s, &skipping);

    ZelDevice* device = nullptr;
    // The top three bits of the stream id choose the device: 0xE0 gives 7, 0xC0 gives 6 and 0xBD
    // gives 5.
    if (!skip && kind != 0) device = GetDeviceForStream(static_cast<int32_t>(id >> 5 & 7));
    bool toAudio = device && device == pAudioDeviceM.get();
    bool toVideo = device && device == pVideoDeviceM.get();

    if (toAudio && fAudioOpenM) {
      // The total is compared before this length is added, so a segment that begins within the
      // room is still written. With room 4000 and segments of 3000 bytes, the first two go out and
      // the third is deferred. The total never shrinks, so all later audio of the buffer is
      // deferred too and keeps its order.
      bool defer = audioMet > room;
      audioMet += length;
      if (defer) {
        // The deferred segment leaves the loop before the release further down, so video still
        // waiting for it is started here.
        if (fVideoReleasePendingM) {
          StartVideoDecode();
          Unblank(1);
          fVideoReleasePendingM = 0;
        }
        if (cDeferredAudioM < kMaxDeferredAudio) {
          aDeferredAudioM[cDeferredAudioM++] = i;
        } else {
          Log(prierr, "Audio overflow, dropping frame!");
        }
        continue;
      }
    }
    if (!device || !length) continue;

    if (toAudio && fVideoReleasePendingM && fAudioOpenM && fAudioStartedM) {
      StartVideoDecode();
      Unblank(1);
      fVideoReleasePendingM = 0;
    }
    if (toVideo && fVideoOpenM && !fDecodeStartedM) {
      int32_t level = GetVideoBufferLevel();
      bool release = false;
      // Video is held until audio can start, but not without limit: 262144 bytes are enough when
      // no audio has been written, 434176 bytes in any case.
      if ((level > kReleaseNoAudioBytes && nAudioBytesWrittenM == 0) || level > kReleaseBytes) {
        // Stopped audio (a blank that keeps the sound muted) takes no PTS:
        // waiting for one would hold the picture, blanked, for good.
        if (fAudioOpenM && !fAudioStoppedM && videoPtsStateM <= 1) {
          Log(priinfo, "Releasing video, but we don't have PTS yet.  Flushing and trying again.");
          FlushVideo();
        } else {
          release = true;
        }
      }
      if (!release) {
        // A stream of small pictures may never reach the byte limits, so pictures are counted as
        // well: the 31st releases the video if no audio has been written, the 46th in any case.
        if (PictureStart(kind)) nPicturesHeldM++;
        if ((nPicturesHeldM > kHeldNoAudio && nAudioBytesWrittenM == 0) || nPicturesHeldM > kHeldMost) release = true;
      }
      if (release) {
        StartVideoDecode();
        Unblank(1);
        fVideoReleasePendingM = 0;
        // With nSyncM at 0 CheckAvSync stops before its clock work, and WriteAudio no longer waits
        // for an audio PTS.
        nSyncM = 0;
        fStillPictureM = 0;
        fStartAudioUsingVideo = 1;
        // State 3 means that video itself supplied nStcOffsetM. Otherwise the base is read from
        // the decoder, so that the clock matches the picture.
        if (videoPtsStateM != 3) {
          nStcOffsetM = ReadVideoPts();
          videoPtsStateM = 3;
        }
        SetStc(nStcOffsetM, 0);
      }
    }
    int32_t n = 0;
    if (toAudio) {
      n = WriteAudio(s->Data(), length);
    } else if (toVideo) {
      // Holding video for audio belongs to normal play; in the other play states the decoder must
      // run before it is fed.
      if (nPlayStateM != kSinkNormal && !fDecodeStartedM) StartVideoDecode();
      n = device->Write(s->Data(), length);
    }
    if (n > 0) written += n;
  }

  BufferDone(buffer);
  int32_t unblank = 0;
  {
    ZelSpinGuard guard(&nBlankLockM);
    // The request is tested and cleared under the lock, so one request unblanks once. Other values
    // are left alone.
    if (nBlankRequestM == 1) {
      nBlankRequestM = 0;
      unblank = 1;
    }
  }
  if (unblank) Blank(0, 0, fBlankKeepsAudioMutedM);

  if (!abandoned) {
    if (fAudioOpenM) {
      // WriteAudio may wait for space. The buffer's video is queued by now, so the wait no longer
      // holds it back. An interrupt drops the audio still on the list.
      for (int32_t k = 0; k < cDeferredAudioM; k++) {
        ZelPesSegment* s = buffer->Segment(aDeferredAudioM[k]);
        int32_t n = WriteAudio(s->Data(), static_cast<int32_t>(s->Length()));
        if (n > 0) written += n;
        if (fInterruptM) {
          fInterruptM = 0;
          break;
        }
      }
    }
    TrickBufferExit();
  }

  // A buffer that brought no ratio code votes with 0, so silence slowly moves the count towards
  // the default.
  VoteAspectRatio(ratio);
  if (aspectPresent) {
    SetAspectBits(aspect, wss);
    wss = AspectWord(aspect, wss, fWideScreenM);
  }
  SetWss(wss);
  if (nAspectM != nAnnouncedAspectM || nAspectCodeM != nAnnouncedAspectCodeM) {
    nAnnouncedAspectM = nAspectM;
    nAnnouncedAspectCodeM = nAspectCodeM;
    if (Control()) {
      EvtEvent e = EvtEvent::Make(kEvtAspect, 3);
      e.SetWord(1, static_cast<uint32_t>(nAspectM));
      e.SetWord(2, static_cast<uint32_t>(nAspectCodeM));
      e.SetWord(3, 0);
      EvtPipeGraph::SendToMaster(Control(), e);
    }
  }
  fCarriedSkipM = skipping;
  if (nCaptionFeedPassesM > 0 && fVideoOpenM) FeedTestCaptions();
  (void)written;  // the sink thread has no use for the count
}

// Collects the first bytes of a PES header, reads its PTS and then either sets the clock base or
// counts drift. The outcome is in the members, above all the two PTS states, nStcOffsetM and
// nPendingStreamIdM; the return value is 0 on each path.
int32_t TvMomBaseSink::CheckAvSync(ZelPesSegment* segment, int32_t isIndex) {
  (void)isIndex;
  int32_t length = static_cast<int32_t>(segment->Length());
  if (nPlayStateM != kSinkNormal || length == 0) return 0;
  uint32_t id = segment->StreamId();
  bool video = (id >> 4) == 0xE;
  if (!video && (id >> 4) != 0xC) {
    Log(prierr, "Bad STreamID: 0x%x", id);
    return 0;
  }
  uint8_t* collector = video ? aVideoPesM : aAudioPesM;
  int32_t& fullness = video ? cVideoPesFullnessM : cAudioPesFullnessM;
  // Must come before the copy: the space left is computed from this count, and a bad count would
  // make the copy run outside the collector.
  if (fullness > kPesCollectorBytes || fullness < 0) {
    if (video) {
      Log(prierr, "BAD cVideoPesFullnessM: %d!!", fullness);
    } else {
      Log(priinfo, "BAD cAudioPesFullnessM: %d!!", fullness);
    }
    fullness = 0;
    return 0;
  }
  int32_t take = kPesCollectorBytes - fullness;
  if (take > length) take = length;
  memcpy(collector + fullness, segment->Data(), static_cast<size_t>(take));
  fullness += take;

  int32_t needed = 16;
  // ParseAudioHeader reads up to byte 18 for content 1 and up to byte 13 for content 0, hence the
  // different minimum sizes.
  if (!video) needed = nAudioContentM == 0 ? 16 : nAudioContentM == 1 ? 20 : 0;
  if (fullness < needed) {
    nPendingStreamIdM = static_cast<int32_t>(id);
    return 0;
  }
  int32_t at = -1;
  // The start code need not be at the front: it is looked for at offsets 0 to 13, and all later
  // offsets count from where it was found.
  for (int32_t k = 0; k + 2 < 16 && k + 2 < fullness; k++) {
    if (collector[k] == 0 && collector[k + 1] == 0 && collector[k + 2] == 1) {
      at = k;
      break;
    }
  }
  if (at < 0 || at + 3 >= fullness) return 0;
  uint8_t sid = collector[at + 3];
  if (!((sid >> 4) == 0xC || (sid >> 4) == 0xE || sid == 0xBD)) return 0;
  // every byte read below lies within the 20 bytes after the start code
  if (fullness < at + (needed > 16 ? needed : 16)) return 0;
  const uint8_t* h = collector + at;

  int32_t streamClass = id == 0xC1 ? 4 : 0;
  int64_t pts = -1;
  // Two header layouts: in MPEG-1 the PTS starts at byte 6 with the top bits 001, in MPEG-2 bit 7
  // of byte 7 announces it and it starts at byte 9. The layout found also becomes the audio stream
  // type, which ParseAudioHeader uses to choose its offsets.
  if ((h[6] & 0xE0) == 0x20) {
    pts = Pts(h + 6);
    if (!video && segment->Kind() != 9) SetAudioStreamType(0, 0, streamClass);
  } else if (h[7] & 0x80) {
    pts = Pts(h + 9);
    if (!video) SetAudioStreamType(1, 0, streamClass);
  }
  int32_t audioLevel = 0;
  if (!video && fAudioOpenM) {
    // Done before the PTS test, so a header without a PTS still updates the bit rate, which the
    // drift sum below divides by.
    audioLevel = GetAudioBufferLevel();
    ParseAudioHeader(h, fullness - at);
  }
  // A header without a PTS says nothing about the clock.
  if (pts < 0) return 0;
  if (nSyncM == 0 || fAudioStoppedM) return 0;

  // In these states 3 marks the stream whose PTS gave nStcOffsetM and 2 a stream accepted against
  // that base. Below 2 the stream has not been accepted, and WriteAudio drops its audio while
  // nSyncM is set.
  int32_t& state = video ? videoPtsStateM : audioPtsStateM;
  int64_t preroll = nPtsPrerollM;
  if (nStcOffsetM == kStcUnset) {
    if (!fStartAudioUsingVideo) {
      if (nStepM == 0) StopVideoDecode();
      nPicturesHeldM = 0;
      // The base lies nPtsPrerollM before the first PTS but never below 0: with a preroll of
      // 20000, PTS 50000 gives 30000 and PTS 10000 gives 0.
      nStcOffsetM = pts > preroll ? pts - preroll : 0;
      state = 3;
      SetStcFromPts(nStcOffsetM);
    } else {
      int64_t offset = ReadVideoPts();
      int64_t stc = GetStc();
      // When the STC is over an hour ahead, the low 29 bits of the video PTS are kept and bits 29
      // to 31 come from the STC: offset 0x1000 with STC 0x20001000 becomes 0x20001000.
      if (stc - offset > kOneHourTicks) offset = (offset & 0x1fffffff) | (stc & 0xe0000000LL);
      nStcOffsetM = offset;
      if (offset - stc > kStcSlackTicks || stc - offset > kStcSlackTicks) SetStcFromPts(offset);
      videoPtsStateM = 3;
      // Audio from before the picture now shown stays unaccepted until its PTS reaches the base.
      if (!video && pts >= offset) audioPtsStateM = 2;
    }
  } else if (state < 2) {
    int64_t d = pts > preroll ? pts - preroll : 0;
    if (video) {
      // The earlier stream sets the base. If audio set 90000 and video then gives 80000, the base
      // drops to 80000, video goes to state 3 and audio back to 2.
      if (d >= nStcOffsetM) {
        videoPtsStateM = 2;
      } else {
        videoPtsStateM = 3;
        if (audioPtsStateM == 3) audioPtsStateM = 2;
        nStcOffsetM = d;
      }
    } else if (fStartAudioUsingVideo || d >= nStcOffsetM) {
      if (pts >= nStcOffsetM) audioPtsStateM = 2;
    } else {
      audioPtsStateM = 3;
      if (videoPtsStateM == 3) videoPtsStateM = 2;
      nStcOffsetM = d;
    }
  }

  if (!fAudioStartedM) {
    if (!fBlankedM && state > 1) {
      int64_t apart = pts - nStcOffsetM;
      // Before audio starts, three headers more than 1.5 s off the base are only counted and the
      // fourth in a row resyncs. One header inside the window clears the count.
      if (apart > kResyncWindowTicks || apart < -kResyncWindowTicks) {
        if (nResyncCountM >= 3) {
          Resync();
          nResyncCountM = 0;
        } else {
          nResyncCountM++;
        }
      } else {
        nResyncCountM = 0;
      }
    }
    return 0;
  }
  int64_t stc = fVideoOpenM ? GetStc() : 0;
  if (video) {
    int64_t shown = ReadVideoPts();
    // Only the low 28 bits are compared, so both values and their difference fit in 32 bits.
    int32_t diff = static_cast<int32_t>(stc & 0xfffffff) - static_cast<int32_t>(shown & 0xfffffff);
    if (diff < -kVideoDriftTicks) {
      nVideoDriftM--;
    } else if (diff > kVideoDriftTicks) {
      nVideoDriftM++;
    } else {
      nVideoDriftM = 0;
    }
    // Six headers in a row on the same side of the window are needed; one inside it starts the
    // count again.
    if (nVideoDriftM < -kDriftLimit || nVideoDriftM > kDriftLimit) {
      Resync();
      Log(priinfo, "Video out of A/V window. Resyncing, Diff=%d", diff);
      nVideoDriftM = 0;
    }
  } else {
    // The bit rate is in bytes per second, so 12000 bytes at 24000 are 45000 ticks. The clock plus
    // that time is when this audio will play, and e is how far that lies from its PTS.
    int64_t inBuffer = nAudioBitRateM ? static_cast<int64_t>(audioLevel) * 90000 / nAudioBitRateM : 0;
    int64_t e = stc + inBuffer - pts;
    if (e >= -kAudioDriftTicks && e <= kAudioDriftTicks) {
      // The count is compared before it is raised, so the seventh header in a row outside the
      // window resyncs.
      nAudioDriftM = 0;
    } else if (nAudioDriftM++ > kDriftLimit) {
      Log(priinfo, "Audio out of A/V sync.  Flushing and resyncing.   Diff=%d abuf=%d", static_cast<int32_t>(e),
          audioLevel);
      Log(priinfo, "  pts=%lld, videoSTC=%lld", static_cast<long long>(pts), static_cast<long long>(stc));
      Log(priinfo, "  timeInBuffer=%lld, bitrate=%d", static_cast<long long>(inBuffer),
          static_cast<int32_t>(nAudioBitRateM));
      Resync();
      nAudioDriftM = 0;
    }
  }
  return 0;
}

// Returns length when the data went to the device and 0 when it was dropped. A stop request is
// served before a start request, so with both set audio ends up started.
int32_t TvMomBaseSink::WriteAudio(const uint8_t* data, int32_t length) {
  if (nAudioStopRequestM) StopAudio();
  if (nAudioStartRequestM) StartAudio();
  if (fAudioStoppedM || !fAudioOpenM || !pAudioDeviceM) return 0;
  if (fBlankKeepsAudioMutedM && !fStillPictureM) {
    StopAudio();
    return 0;
  }
  if ((nSyncM == 0 || audioPtsStateM > 1) && nPlayStateM == kSinkNormal && WaitForAudioSpace(length) >= 0) {
    pAudioDeviceM->Write(data, length);
    if (!fAudioStartedM) {
      nAudioBytesWrittenM += length;
      // Bytes are counted only until audio starts. The return to 0 matters to HandleBuffer, which
      // reads 0 as no audio written.
      if (nAudioBytesWrittenM >= nAudioStartThresholdM) {
        fAudioStartedM = 1;
        StartAudioWithVideo();
        nAudioBytesWrittenM = 0;
      }
    }
    return length;
  }
  return 0;
}

void TvMomBaseSink::SetAudioStreamType(int32_t type, int32_t content, int32_t streamClass) {
  // Called for each audio header with a PTS, so an unchanged type must end here, before the mode
  // is set and an event is sent.
  if (type == nAudioStreamTypeM && content == nAudioContentM && streamClass == nAudioStreamClassM) return;
  nAudioStreamTypeM = type;
  nAudioContentM = content;
  nAudioStreamClassM = streamClass;
  SetAudioMode(streamClass == 4 ? nAudioOutputModeAc3M : nAudioOutputModeMpegM);
  if (!Control()) return;
  EvtEvent e = EvtEvent::Make(kEvtAudioStream);
  e.SetWord(1, content == 0 ? 0u : content == 1 ? 2u : static_cast<uint32_t>(content));
  e.SetWord(2, static_cast<uint32_t>(streamClass));
  e.SetWord(3, static_cast<uint32_t>(nOwnerCookieM));
  EvtPipeGraph::SendToMaster(Control(), e);
}

int32_t TvMomBaseSink::ParseAudioHeader(const uint8_t* header, int32_t length) {
  if (length < 16) return 0;
  uint32_t rate = 0;
  // With a five-byte PTS and no further header bytes the audio frame starts at byte 11. Bytes FD
  // C4 (hex) at 12 and 13 mean layer 2, index 12 and 48 kHz: 256 kbit/s * 125 = 32000 bytes per
  // second.
  if (nAudioStreamTypeM == 0) {
    static const uint8_t kLayers[4] = {0, 3, 2, 1};
    static const uint16_t kRates[4] = {441, 48, 32, 0};
    int32_t layer = kLayers[header[12] >> 1 & 3];
    int32_t index = header[13] >> 4;
    rate = layer == 0 || index == 15 ? 0 : kMpegBitRates[layer - 1][index] * 125u;
    nAudioLayerM = static_cast<uint8_t>(layer);
    nAudioSampleRateCodeM = kRates[header[13] >> 2 & 3];
  } else if (nAudioStreamTypeM == 1 && nAudioContentM == 1) {
    static const uint16_t kRates[4] = {48, 441, 32, 0};
    if (length < 20) return 0;
    // Here the frame starts at byte 14, which puts the AC-3 rate byte at 18. Value 0x1C is code
    // 28, entry 14: 384 kbit/s, or 48000 bytes per second.
    int32_t code = header[18] & 0x3f;
    nAudioSampleRateCodeM = kRates[header[18] >> 6];
    nAudioLayerM = 0;
    // the reserved frame-size codes keep the rate already known
    rate = code < kAc3FrameSizeCodes ? kAc3BitRates[code / 2] * 125u : nAudioBitRateM;
  } else if (nAudioStreamTypeM == 1 && nAudioContentM == 0) {
    nAudioLayerM = 2;
    rate = 24000;
    nAudioSampleRateCodeM = 48;
  } else {
    Log(prierr, "Unhandled stream and content type: stream=%d content=%d", nAudioStreamTypeM, nAudioContentM);
    return 0;
  }
  // The limits equal 32 and 640 kbit/s. They also turn the rate 0 of an unknown layer or index
  // into 4000, so the rate stored is never 0.
  if (rate < 4000) rate = 4000;
  if (rate > 80000) rate = 80000;
  if (rate != nAudioBitRateM) {
    nAudioBitRateM = rate;
    AudioParamsChanged();
  }
  return 0;
}

// All counters lose 1 down to -5, then the voted one gains 2 up to 5. With the old code at 5 and
// the new one at -5, the new one leads after five votes with 1 to 0, and switches on the sixth
// with 2. Single odd codes thus change nothing.
void TvMomBaseSink::VoteAspectRatio(int32_t code) {
  static const int32_t kMapped[kAspectCodes] = {0, 1, 1, 2, 3};
  if (!fVideoOpenM || code < 0 || code >= kAspectCodes) return;
  for (int32_t& v : aAspectVotesM) {
    if (v > -5) v--;
  }
  // Codes 1 and 2 map to the same aspect, so they share a counter and do not split the vote.
  int32_t& counter = aAspectVotesM[code == 1 ? 2 : code];
  counter = counter + 2 > 5 ? 5 : counter + 2;
  int32_t winner = 0;
  for (int32_t k = 1; k < kAspectCodes; k++) {
    if (aAspectVotesM[k] > aAspectVotesM[winner]) winner = k;
  }
  int32_t mapped = kMapped[winner];
  if (aAspectVotesM[winner] > 1 && mapped != nAspectM) {
    if (mapped == 0) {
      VideoIoctl(kVidDefaultAspect);
    } else {
      VideoIoctl(kVidAspect, mapped);
    }
    nAspectM = mapped;
  }
}

void TvMomBaseSink::SetAspectBits(int32_t aspect, int32_t word) {
  (void)word;  // the caller takes the word with the bits from AspectWord
  nAspectCodeM = aspect;
}

void TvMomBaseSink::SetWss(int32_t word) {
  // A buffer without a word leaves the last one in force.
  if (word == kNoWord && nWssWordM != kNoWord) return;
  if (word == nWssWordM) return;
  int32_t noWord = word == kNoWord;
  if (fVideoOpenM && pVideoDeviceM) {
    KeluDecoderWss block{static_cast<uint16_t>(noWord), static_cast<uint16_t>(word)};
    pVideoDeviceM->IoctlPointer(kVidWss, &block);
  }
  nWssWordM = word;
  fWssNoWordM = noWord;
}

ZelTime TvMomBaseSink::GetCurrentTime() {
  if (!fVideoOpenM || !pVideoDeviceM) return ZelTime();
  KeluDecoderTimeCode code{};
  pVideoDeviceM->IoctlPointer(kVidTimeCode, &code);
  if (fMeasureOvershootM) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long ms = static_cast<unsigned long>(now.tv_sec) * 1000UL + static_cast<unsigned long>(now.tv_nsec / 1000000);
    long long ticks = code.frames * 3003LL + code.seconds * 90000LL + code.minutes * 5400000LL + code.hours * 324000000LL;
    ZelLog(pLoggerM ? pLoggerM->nLogIdM : 0, priinfo, "overshoot", "at sink: now=%lu ms, pts = %lld", ms, ticks);
  }
  // A frame counts as 33 ms: 1 minute, 2 seconds and 10 frames are 62330 ms, then made into
  // nanoseconds.
  int64_t ms = code.frames * 33LL + code.seconds * 1000LL + code.minutes * 60000LL + code.hours * 3600000LL;
  ZelTime shown(ms * 1000000);
  // A decoder time over 1000 s away from the time of the last index segment is not believed, and
  // the index time is returned.
  int64_t apart = shown.Value() / ZelTime::kNsPerSec - tIndexTimeM.Value() / ZelTime::kNsPerSec;
  return apart > 1000 || apart < -1000 ? tIndexTimeM : shown;
}

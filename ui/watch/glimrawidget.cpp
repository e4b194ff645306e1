// The preview tag over video.
#include "ui/watch/glimrawidget.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dblinktag.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "events/evtevent.h"
#include "graphics/imagecache.h"
#include "input/tvkeycode.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zeltask.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/previewquery.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/watchusage.h"
#include "video/videoproxy.h"

namespace {

constexpr int32_t kScreenWidth = 720;
constexpr int32_t kScreenHeight = 480;
// The limit itself is refused: a duration of 14 is dropped and 15 is the first one taken.
constexpr int32_t kShortDuration = 14;
constexpr uint16_t kKindIgnore = 4093;
constexpr uint16_t kKindClip = 4094;

// These are the values nActionM takes besides 0. RunAction hands the record and the showcase value
// to the task callback unchanged, so they must stay equal to the task ids the screen expects.
constexpr int32_t kActionRecord = GLIMRA_RECORD_TASK;
constexpr int32_t kActionClip = GLIMRA_JUMP_TO_CLIP_TASK;
constexpr int32_t kActionShowcase = GLIMRA_JUMP_TO_SHOWCASE_TASK;

// Look-up kinds handed to StartPreviewQuery.
constexpr int32_t kQueryProgram = 1;
constexpr int32_t kQueryClip = 2;
constexpr int32_t kQueryReference = 3;

constexpr WidgetKeySet kGlimraKeys =
    WidgetKeyBit(TVKEY_SELECT) | WidgetKeyBit(TVKEY_THUMBSUP) | WidgetKeyBit(TVKEY_THUMBSDOWN);

}  // namespace

// Reads the big-endian record by fixed offsets. Bytes 19, 22 and 23 belong to no field and are
// skipped. EncodePreviewTag must keep the same offsets, since the retry path stores a tag encoded
// and decodes it again.
PreviewTag DecodePreviewTag(const uint8_t* b) {
  PreviewTag t;
  t.id = ZelGetBe32(b);
  // The cast restores the sign: the bytes FF FF become -1, the mark for the default place, and not
  // 65535.
  t.x = static_cast<int16_t>(ZelGetBe16(b + 4));
  t.y = static_cast<int16_t>(ZelGetBe16(b + 6));
  t.duration = ZelGetBe16(b + 8);
  t.kind = ZelGetBe16(b + 10);
  t.letters[0] = b[12];
  t.letters[1] = b[13];
  t.clipStyle = b[14];
  t.ref2 = b[15];
  t.sequence = b[16];
  t.show = b[17];
  t.ref1 = b[18];
  t.kindWord = ZelGetBe16(b + 20);
  return t;
}

void EncodePreviewTag(const PreviewTag& t, uint8_t* b) {
  // Clears the bytes no field covers, so equal tags give equal records.
  memset(b, 0, kPreviewTagBytes);
  ZelPutBe32(b, t.id);
  ZelPutBe16(b + 4, static_cast<uint16_t>(t.x));
  ZelPutBe16(b + 6, static_cast<uint16_t>(t.y));
  ZelPutBe16(b + 8, t.duration);
  ZelPutBe16(b + 10, t.kind);
  b[12] = t.letters[0];
  b[13] = t.letters[1];
  b[14] = t.clipStyle;
  b[15] = t.ref2;
  b[16] = t.sequence;
  b[17] = t.show;
  b[18] = t.ref1;
  ZelPutBe16(b + 20, t.kindWord);
}

int32_t PreviewReferenceNumber(uint8_t first, uint8_t second) {
  // A second character below the printable range would give a number of
  // another code's (or a negative one).
  if (first < 33 || first > 118 || second < 32) return -1;
  // A pair of characters read as a two-digit number: 40 and 40 give 7 * 96 + 8 = 680, and the
  // lowest pair, 33 and 32, gives 0. Zero is therefore a valid number, and callers test for below
  // 0.
  return (first - 33) * 96 + (second - 32);
}

// The far end of the scale lands on the screen's edge: 511 gives 720, and 10 gives 7200 / 511 =
// 14. The result is not limited here; ShowPictureAt moves the picture inside the screen.
int32_t PreviewScaleX(int32_t x) { return x * kScreenWidth / 511; }

int32_t PreviewScaleY(int32_t y) { return y * kScreenHeight / 255; }

void PreviewPictureSet(int32_t set, RmId* normal, RmId* alternate) {
  switch (set) {
    case 2: *normal = 0x2A001F, *alternate = 0x2A0020; break;
    case 3: *normal = 0x2A001D, *alternate = 0x2A001E; break;
    default: *normal = 0x2A0018, *alternate = 0x2A0019; break;
  }
}

GlimraWidget::GlimraWidget(VxOsdRegion* region)
    : BaseWidget(Rect{0, 0, 0, 0}, region),
      nXM(0),
      nYM(0),
      nPackedIdM(0),
      nStateM(kGlimraIdle),
      fSelectPendingM(0),
      nActionM(0),
      nBlinkCountdownM(kBlinkMs),
      nBlinkPhaseM(0),
      nWidthM(-1),
      nHeightM(-1),
      nNormalIdM(0),
      nAlternateIdM(0),
      nLastSequenceM(0),
      nLastIdM(0),
      nKindWordM(0),
      fReferenceTagsM(1),
      fAuthoringM(0),
      aLettersM{' ', ' '},
      showcaseShowingM(DbNullObjId),
      fRetryM(0),
      aSavedTagM{},
      nRetryCountM(0),
      nResultsReadM(0),
      nPreviousContextM(0),
      pCallbackM(nullptr),
      nCallbackArgM(0) {
  SetPriority(WIDGET_PRI_GLIMRA);
  SetRequiredKeys(kGlimraKeys);
  SetClaimedKeys(kGlimraKeys);
  SetBackgroundKeys(WidgetKeyBit(TVKEY_CLEAR));
  // The picture ids start as 0, so this first call differs from them and loads the images. It has
  // to follow the initializers for that reason.
  SetPictures(1);
}

// Cancels and releases without going through Reset, so no hide event is posted from here.
GlimraWidget::~GlimraWidget() {
  // Nobody reads a look-up left running after this.
  if (pQueryM) GlimraWidget::StopPreviewQuery(pQueryM.get());
  pQueryM = nullptr;
  ClearResults();
  pNormalM = pAlternateM = nullptr;
  pAuthoringTextM = nullptr;
  pVideoSessionM = nullptr;
  pClipM = nullptr;
  pCachedRecordingM = nullptr;
  pCachedShowingM = nullptr;
}

void GlimraWidget::SetPicturesById(RmId normal, RmId alternate) {
  // Reset asks for set 1 with each new tag; the test spares loading the same two images again.
  if (normal == nNormalIdM && alternate == nAlternateIdM) return;
  nNormalIdM = normal;
  nAlternateIdM = alternate;
  pNormalM = RmGetImage(normal);
  pAlternateM = RmGetImage(alternate);
}

void GlimraWidget::SetPictures(int32_t set) {
  RmId normal, alternate;
  PreviewPictureSet(set, &normal, &alternate);
  SetPicturesById(normal, alternate);
}

// Run before a new look-up starts, so that a showing or showcase of the previous tag cannot be
// taken for the new one's. State, action and packed id are left to the caller.
void GlimraWidget::ClearResults() {
  pShowingM = nullptr;
  pChannelM = nullptr;
  pShowcaseM = nullptr;
  showcaseShowingM = DbNullObjId;
  pShowcaseShowingsM = nullptr;
}

void GlimraWidget::DefaultPosition(int32_t* x, int32_t* y) {
  *x = ReadInteger(kDefaultXResource);
  *y = ReadInteger(kDefaultYResource);
}

// Without a proxy, reference tags are not looked up: FindPreviewRef answers -1 and the tag goes on
// as a clip or program, with no retry noted.
void GlimraWidget::SetWatchProxy(TvVideoWatchProxy* proxy) { pVideoSessionM = proxy; }

// The clip is only passed along with the activity events; it plays no part in the look-up.
void GlimraWidget::SetClip(ZelCore* clip) { pClipM = clip; }

void GlimraWidget::OnTag(intptr_t event) {
  const auto* e = reinterpret_cast<const EvtEvent*>(event);
  if (!e || e->SubCode() != 1) return;
  OnStreamTag(DecodePreviewTag(e->Bytes() + 4));
}

// Takes a tag from the stream or, replayed, from the heartbeat. A tag that is shown and long
// enough ends the previous one through Reset, then is tried as a reference, and failing that as a
// clip or a program. The same tag sent twice is not recognised as a repeat; its look-up starts
// over.
void GlimraWidget::OnStreamTag(const PreviewTag& tag) {
  nKindWordM = tag.kindWord;
  // A withdrawal counts only for the tag last taken: after sequence 1, id 77, one for id 78
  // changes nothing.
  if (!tag.show && (tag.sequence != nLastSequenceM || tag.id != nLastIdM)) return;
  aLettersM[0] = tag.letters[0];
  aLettersM[1] = tag.letters[1];
  nLastSequenceM = tag.sequence;
  nLastIdM = tag.id;
  // Has to come before Reset below, which sets the letters back to blanks.
  if (fAuthoringM) RenewAuthoringText();
  if (!tag.show) {
    Reset(0);
    nLastSequenceM = 0;
    nLastIdM = 0;
    return;
  }
  // Refused ahead of Reset, so a picture already standing or a look-up under way goes on.
  if (tag.duration <= kShortDuration) {
    ZelLog(0, 4, "GlimraWidget", "Received glimraTag with short duration :%d", tag.duration);
    return;
  }
  // Only x decides; with x at -1 the tag's y is ignored too.
  if (tag.x == -1) {
    DefaultPosition(&nXM, &nYM);
  } else {
    nXM = PreviewScaleX(tag.x);
    nYM = PreviewScaleY(tag.y);
  }
  // Reset zeroes state, action and packed id, so these are set after it. The position survives it
  // and may be set before.
  Reset(0);
  // A reference that is found wins over the tag's kind. One not yet found lets the tag go on
  // below, so a tag of kind 4093 can still show a picture once a retry finds its reference.
  if (HandleReferenceTag(tag)) return;
  if (tag.kind == kKindIgnore) return;
  if (tag.kind == kKindClip) {
    nStateM = kGlimraQuerying;
    ClearResults();
    nActionM = kActionClip;
    StartQuery(tag, kQueryClip, nullptr);
    // The clip styles and the picture sets are crossed: style 1 takes set 3, style 2 takes set 2,
    // others set 1.
    SetPictures(tag.clipStyle == 1 ? 3 : tag.clipStyle == 2 ? 2 : 1);
    return;
  }
  // The sequence is widened before the shift, as shifting a promoted 8-bit value by 32 would be
  // undefined. Sequence 1 with id 77 gives 4294967373.
  nPackedIdM = TvDbUtil::PackTagProgramId(static_cast<char>(tag.letters[0]), static_cast<char>(tag.letters[1]),
                                          static_cast<uint64_t>(tag.sequence) << 32 | tag.id);
  // A SELECT waiting from an earlier tag must not start a recording of this program.
  fSelectPendingM = 0;
  nStateM = kGlimraQuerying;
  ClearResults();
  nActionM = kActionRecord;
  StartQuery(tag, kQueryProgram, nullptr);
  SetPictures(1);
}

// 1 when the tag named a reference the proxy found (the look-up is then running).
int32_t GlimraWidget::HandleReferenceTag(const PreviewTag& tag) {
  int32_t number = PreviewReferenceNumber(tag.ref1, tag.ref2);
  if (!fReferenceTagsM || number < 0) return 0;
  ref<ZelCore> object;
  int32_t x = -1, y = -1, style = 1;
  uint64_t packed = 0;
  int32_t looked = FindPreviewRef(number, &object, &x, &y, &style, &packed);
  // No proxy, so there is nothing to try again later either.
  if (looked < 0) return 0;
  // The reference is not there yet. The whole tag is kept for OnHeartbeat to replay, and 0 lets
  // the caller treat it as an ordinary tag meanwhile.
  if (looked == 0) {
    EncodePreviewTag(tag, aSavedTagM);
    fRetryM = 1;
    nRetryCountM++;
    return 0;
  }
  // An answer ends the retries, and the next failing reference starts counting from 0.
  fRetryM = 0;
  nRetryCountM = 0;
  if (!object) return 0;
  if (packed) nPackedIdM = packed;
  nStateM = kGlimraQuerying;
  ClearResults();
  nActionM = kActionShowcase;
  // The reference's own place replaces the one set from the tag. Half a place counts as none and
  // leads to the default.
  if (x != -1 && y != -1) {
    nXM = PreviewScaleX(x);
    nYM = PreviewScaleY(y);
  } else {
    DefaultPosition(&nXM, &nYM);
  }
  StartQuery(tag, kQueryReference, object.get());
  SetPictures(style);
  return 1;
}

// The count of results read is an index into the stages of one look-up, so it restarts with each.
// A look-up that could not be started leaves pQueryM null, and OnQuery then answers 0.
void GlimraWidget::StartQuery(const PreviewTag& tag, int32_t kind, ZelCore* reference) {
  nResultsReadM = 0;
  pQueryM = StartPreviewQuery(tag, kind, reference);
}

int32_t GlimraWidget::OnQuery(int32_t subtype, int32_t queryId) {
  // Comparing serials drops late events of a look-up that was cancelled or replaced, which may
  // still arrive after Reset.
  if (!pQueryM || static_cast<uint32_t>(queryId) != pQueryM->nSerialM) return 0;
  if (subtype == 2) {
    PreviewQueryResult r;
    if (ReadPreviewResult(&r) == kZelOk) {
      // A reference can turn out to point at a program. SELECT then has to record it, not jump to
      // a showcase.
      if (r.kind == 1 || r.kind == 2)
        if (nActionM == kActionShowcase) nActionM = kActionRecord;
      switch (r.kind) {
        case 1:
          if (r.status == 2) SetPictures(1);
          if (r.found) {
            // Set to hidden first, since ShowPictureAt returns at once for a picture already shown
            // at the same place. This way the shown event is posted and the blinking starts anew.
            nStateM = kGlimraHidden;
            ShowPictureAt(nXM, nYM);
            pChannelM = r.channel;
          } else {
            PostPreviewEvent(2);
            SetDirty(1);
            nStateM = kGlimraIdle;
            // Letting go of the look-up makes its remaining events fail the serial test above.
            pQueryM = nullptr;
          }
          break;
        case 2: pShowingM = r.showing; break;
        case 3:
          if (r.found) {
            nStateM = kGlimraHidden;
            ShowPictureAt(nXM, nYM);
            pShowcaseM = r.showcase;
          } else {
            SetDirty(1);
          }
          break;
        case 4:
          if (r.status == 1) {
            showcaseShowingM = r.showcaseShowing;
            pShowcaseShowingsM = r.showings;
            nStateM = kGlimraHidden;
            ShowPictureAt(nXM, nYM);
          } else {
            PostPreviewEvent(22);
            SetDirty(1);
          }
          break;
        default: break;
      }
      // A SELECT made before the details came in is carried out now. Kind 1 is left out because it
      // brings the channel but no showing yet. The flag is cleared first so that the next result
      // does not run the action again.
      if (r.kind >= 2 && r.kind <= 4 && fSelectPendingM) {
        fSelectPendingM = 0;
        RunAction();
      }
    }
  } else if (subtype == 0) {
    // The look-up has ended. A channel alone does not count as a find, so a picture put up by a
    // kind 1 result goes away again if no showing or showcase followed.
    if (!fSelectPendingM && !pShowingM && !pShowcaseM && !HasShowcaseShowing()) {
      Reset(1);
      SetDirty(1);
    }
    pQueryM = nullptr;
  }
  if (fAuthoringM) RenewAuthoringText();
  return 1;
}

void GlimraWidget::ShowPictureAt(int32_t x, int32_t y) {
  if (nStateM == kGlimraShown && x == nXM && y == nYM) return;
  // A picture standing elsewhere is taken down with its own event first. That leaves the state
  // hidden, so the shown event below is posted for the new place.
  HidePicture(1);
  nXM = x;
  nYM = y;
  // The size is read from the resources once, at the first showing; -1 means not read yet.
  if (nWidthM < 0) {
    nWidthM = std::max(0, ReadInteger(kWidthResource));
    nHeightM = std::max(0, ReadInteger(kHeightResource));
  }
  // With a width of 64, a tag at x 511 scales to 720 and is moved to 656. The inner max keeps the
  // upper bound from falling below 0, which std::clamp requires, so a picture wider than the
  // screen starts at 0.
  int32_t left = std::clamp(x, 0, std::max(0, kScreenWidth - nWidthM));
  int32_t top = std::clamp(y, 0, std::max(0, kScreenHeight - nHeightM));
  Rect r{left, top, left + nWidthM, top + nHeightM};
  nBlinkPhaseM = 0;
  nBlinkCountdownM = kBlinkMs;
  if (nStateM != kGlimraShown) {
    PostPreviewEvent(nActionM == kActionShowcase ? 19 : 0);
    nStateM = kGlimraShown;
  }
  SetRequestedRect(r);
  SetRect(r);
  SetWantShown(1);
  SetDirty(1);
}

// Shrinks the rectangle to nothing at its corner but leaves the wish to be shown set. That is how
// CLEAR differs from Reset: after CLEAR, SELECT still works and brings the picture back.
void GlimraWidget::HidePicture(int32_t withEvent) {
  if (nStateM != kGlimraShown) return;
  if (withEvent) PostPreviewEvent(nActionM == kActionShowcase ? 20 : 8);
  nStateM = kGlimraHidden;
  Rect r{GetRect().left, GetRect().top, GetRect().left, GetRect().top};
  SetRequestedRect(r);
  SetRect(r);
  if (GetManager()) GetManager()->MarkChanged();
}

void GlimraWidget::RunAction() {
  if (!GetWantShown()) return;
  if (pCallbackM) {
    if (nActionM == kActionRecord) {
      ShowBusyIndicator();
      PostPreviewEvent(1);
      pCallbackM(kActionRecord, nCallbackArgM);
    } else if (nActionM == kActionShowcase) {
      PostPreviewEvent(21);
      // The showcase may be found before its showing is resolved; until then there is nothing to
      // jump to.
      if (HasShowcaseShowing())
        pCallbackM(kActionShowcase, nCallbackArgM);
      else
        Bonk();
    }
  }
  // Tested after the callback: if that led to a Reset the state is idle and the picture stays
  // away, while one hidden by CLEAR returns.
  if (nStateM == kGlimraHidden) ShowPictureAt(nXM, nYM);
}

void GlimraWidget::HandleRemoteKeyEvent(int32_t key) {
  switch (key) {
    case TVKEY_SELECT:
    case TVKEY_THUMBSUP: RunAction(); break;
    case TVKEY_THUMBSDOWN: Bonk(); break;
    case TVKEY_CLEAR: HidePicture(1); break;
    default: break;
  }
}

void GlimraWidget::OnHeartbeat(int32_t elapsedMs) {
  if (FPreviewDebug() && !fAuthoringM) SetAuthoringMode(1);
  if (nStateM == kGlimraShown) {
    nBlinkCountdownM -= elapsedMs;
    // Time beyond the end is dropped: a heartbeat of 5000 ms flips the picture once and a full
    // 2000 ms starts again.
    if (nBlinkCountdownM <= 0) {
      nBlinkPhaseM = !nBlinkPhaseM;
      nBlinkCountdownM = kBlinkMs;
      SetWantShown(1);
      SetDirty(1);
    }
  }
  if (fRetryM) {
    // The first failure sets the count to 1. Five heartbeats replay the tag and raise it to 6, and
    // the next one gives up and clears both fields. A failing tag from the stream adds to the same
    // count.
    if (nRetryCountM < kMaxRetries) {
      OnStreamTag(DecodePreviewTag(aSavedTagM));
    } else {
      fRetryM = 0;
      nRetryCountM = 0;
    }
  }
}

// Placed from the default position, not the tag's. With a default of 100, 100 and a width of 64 it
// is 300 by 80 at 174, 0.
Rect GlimraWidget::AuthoringRect() {
  int32_t x, y;
  DefaultPosition(&x, &y);
  int32_t width = nWidthM > 0 ? nWidthM : 0;
  Rect r;
  r.SetXYWH(x + width + 10, y - 100, 300, 80);
  return r;
}

void GlimraWidget::Draw() {
  const Rect& r = GetRect();
  // The rectangle is empty while the picture is hidden, so nothing is painted then.
  if (r.Width() > 0 && r.Height() > 0) {
    ImageCacheItem* image = nBlinkPhaseM ? pAlternateM.get() : pNormalM.get();
    if (image) UiDrawImage(GetDrawRegion(), image, r.left, r.top, 1);
  }
  if (fAuthoringM && pAuthoringTextM) {
    if (OsdRegion* osd = GetOsdRegion()) osd->FillRect(AuthoringRect(), 13);
    pAuthoringTextM->Draw();
  } else if (pAuthoringTextM) {
    // SetAuthoringMode leaves the text control in place when the mode ends; it is invalidated and
    // released here, at the next drawing.
    pAuthoringTextM->Invalidate();
    pAuthoringTextM = nullptr;
  }
}

void GlimraWidget::FormatAuthoringText(char* out, size_t size) const {
  int64_t id = static_cast<int64_t>(static_cast<uint64_t>(nLastSequenceM) << 32 | nLastIdM);
  int32_t sc = pShowingM ? 1 : 0;
  snprintf(out, size, "Glimra Authoring Mode\nID = %c%c%" PRId64 " \nS/C: %d / %d ", aLettersM[0], aLettersM[1], id,
           sc, sc);
}

void GlimraWidget::RenewAuthoringText() {
  if (!pAuthoringTextM) return;
  // The longest text is 55 characters: the sequence and id together reach 13 digits at most.
  char text[128];
  FormatAuthoringText(text, sizeof text);
  pAuthoringTextM->SetTextCStr(text);
  SetDirty(1);
}

void GlimraWidget::SetAuthoringMode(int32_t flag) {
  fAuthoringM = flag;
  if (flag) {
    if (!pAuthoringTextM) {
      pAuthoringTextM = new (Pool()) TextControl(AuthoringRect(), GetDrawRegion(), nullptr, kTextFontFranklin, 22);
      pAuthoringTextM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
      pAuthoringTextM->SetWordWrap(1);
      RenewAuthoringText();
    }
  } else {
    aLettersM[0] = aLettersM[1] = ' ';
    // Without this the next heartbeat would find the debug switch still on and enter the mode
    // again.
    ClearPreviewDebug();
  }
  SetDirty(1);
}

void GlimraWidget::Reset(int32_t authoringOff) {
  if (GetManager()) GetManager()->MarkChanged();
  SetDirty(1);
  SetWantShown(0);
  // Comes before ClearTag because the hide event reads the action and the packed id, which
  // ClearTag zeroes.
  HidePicture(1);
  if (pQueryM) {
    StopPreviewQuery(pQueryM.get());
    pQueryM = nullptr;
  }
  ClearTag(authoringOff);
}

// Drops the look-up without cancelling it, so one still running must be stopped first, as Reset
// does. The retry fields are left alone on purpose: a replay from the heartbeat passes through
// here, and clearing the count would keep it from reaching its limit.
void GlimraWidget::ClearTag(int32_t authoringOff) {
  aLettersM[0] = aLettersM[1] = ' ';
  nStateM = kGlimraIdle;
  nActionM = 0;
  SetWantShown(0);
  pShowingM = nullptr;
  pChannelM = nullptr;
  pQueryM = nullptr;
  nPackedIdM = 0;
  nBlinkPhaseM = 0;
  SetPictures(1);
  if (authoringOff) {
    if (fAuthoringM && pAuthoringTextM) pAuthoringTextM->Invalidate();
    SetAuthoringMode(0);
  }
}

void GlimraWidget::SetCachedRecording(DbRecording* recording) {
  pCachedRecordingM = recording;
  // Dropped before the read, so that after a failure the events fall back to the proxy's showing
  // and do not name the previous recording's.
  pCachedShowingM = nullptr;
  if (!recording) return;
  ref<DbShowing> showing;
  ZelStatus s = DbRetryJob(Pool(), [&]() { return recording->GetShowingObject(&showing); });
  if (s != kZelOk) {
    ZelLog(0, 3, "GlimraWidget", "WARNING: SetCachedRecording: error %s from pRecording->GetShowing()!",
           ZelErrorName(s));
    return;
  }
  pCachedShowingM = showing;
}

void GlimraWidget::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("tagState", nStateM);
  dumper->DumpInt("x", nXM);
  dumper->DumpInt("y", nYM);
  dumper->DumpInt("action", nActionM);
  dumper->DumpField("packedProgramId", "%" PRIu64, nPackedIdM);
  dumper->DumpBool("fSelectPending", fSelectPendingM);
  dumper->DumpBool("fAuthoring", fAuthoringM);
  dumper->DumpInt("retryCount", nRetryCountM);
}

// A tag (program or clip) or the found reference object, looked up on the
// object cache's task manager; its events come to the context manager,
// which hands them to the screen and so back here.
ref<ZelTask> GlimraWidget::StartPreviewQuery(const PreviewTag& tag, int32_t kind, ZelCore* reference) {
  // The query holds its receiver; the widget does not (the context
  // manager holds the screens, and so this widget).
  ref<EvtPipeElem> target = GetContextManager();
  ref<PreviewQuery> query;
  if (kind == kQueryReference) {
    auto* link = dynamic_cast<DbLinkTag*>(reference);
    // A reference of another type, or none, starts no look-up.
    if (!link) return nullptr;
    query = new (Pool()) PreviewQuery(target.get(), link);
  } else {
    uint8_t bytes[kPreviewTagBytes];
    EncodePreviewTag(tag, bytes);
    query = new (Pool()) PreviewQuery(target.get(), bytes);
  }
  if (!query->Start()) {
    ZelLog(0, 4, "GlimraWidget", "WARNING: GlimraWidget::StartPreviewQuery: no task manager");
    return nullptr;
  }
  return query;
}

// Only the flag: the task manager lets the query go at its next run.
void GlimraWidget::StopPreviewQuery(ZelTask* task) {
  if (auto* query = dynamic_cast<PreviewQuery*>(task)) query->Cancel();
}

// The next result of the running look-up. The events carry no stage, but
// they arrive in the order posted and the query keeps that order; each
// stage's fields are final once its event is sent.
ZelStatus GlimraWidget::ReadPreviewResult(PreviewQueryResult* out) {
  auto* query = dynamic_cast<PreviewQuery*>(pQueryM.get());
  if (!query) return errDbNotFound;
  const int32_t stage = query->PostedStage(nResultsReadM);
  // Nothing new was posted; the count stays, so the same index is asked for at the next event.
  if (!stage) return errDbNotFound;
  nResultsReadM++;
  *out = PreviewQueryResult{};
  out->kind = stage;
  out->status = query->GetResultKind();
  switch (stage) {
    case kPreviewStageShowing:
      out->found = query->FFound();
      out->channel = query->GetChannelResult();
      break;
    case kPreviewStageDetails:
      out->showing = query->GetShowingResult();
      out->found = out->showing ? 1 : 0;
      break;
    case kPreviewStageShowcase:
      out->found = query->FShowcaseFound();
      out->showcase = query->GetShowcase();
      break;
    case kPreviewStageLink:
      out->found = query->FLinkResolved();
      out->showcaseShowing = query->GetResultRef();
      out->showings = ref<ZelCore>(query->GetShowings().get());
      break;
    default: return errDbNotFound;
  }
  return kZelOk;
}

// The stored tag the proxy's picture carries under number.
int32_t GlimraWidget::FindPreviewRef(int32_t number, ref<ZelCore>* out, int32_t* x, int32_t* y, int32_t* style,
                                     uint64_t* packedId) {
  if (!pVideoSessionM) return -1;
  ref<DbLinkTag> link;
  // An error and a missing tag are answered alike, and both make the caller retry.
  if (pVideoSessionM->GetTagAtPosition(number, &link) != 0 || !link) return 0;
  *out = link.get();
  *x = link->HasLocationX() ? link->GetLocationX() : -1;
  *y = link->HasLocationY() ? link->GetLocationY() : -1;
  *style = link->GetIconType();
  ref<ZelString> key;
  if (link->HasTmsId()) link->GetTmsId(&key);
  *packedId = TvDbUtil::PackTmsId(key ? key->Utf8() : nullptr);
  return 1;
}

void GlimraWidget::PostPreviewEvent(int32_t subCode) {
  // The showing shown: the cached recording's, else what the proxy plays.
  ref<DbShowing> showing = pCachedShowingM;
  if (!showing && pVideoSessionM) showing = pVideoSessionM->GetCurrentShowing();
  TagWatch watch = ReadWatch();
  // Sub-codes 19 to 22 are the showcase's shown, hidden, selected and not resolved, and carry its
  // showing id; the others carry the packed program id and the tag's kind word. The leading colons
  // call the free functions; without them the member names would be found first.
  if (subCode >= 19 && subCode <= 22)
    ::PostPreviewShowingEvent(watch, showing.get(), pClipM.get(), nPreviousContextM, subCode, showcaseShowingM);
  else
    ::PostPreviewEvent(watch, showing.get(), pClipM.get(), nPreviousContextM, subCode, nPackedIdM, nKindWordM);
}

TagWatch GlimraWidget::ReadWatch() { return ReadTagWatch(pVideoSessionM.get(), pCachedRecordingM.get()); }

int32_t GlimraWidget::ReadInteger(RmId id) { return RmGetInteger(id); }

void GlimraWidget::Bonk() { ::Bonk(); }

void GlimraWidget::ShowBusyIndicator() {
  if (ContextManager* manager = GetContextManager()) manager->ShowBusyIndicator(-1, -1);
}

int32_t GlimraWidget::FPreviewDebug() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  return globals ? globals->FPreviewTagDebug() : 0;
}

void GlimraWidget::ClearPreviewDebug() {
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetPreviewTagDebug(0);
}

// The signal meter.
#include "ui/satellite/setupsignalstrength.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/meter.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/optionlists.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/satellite/setupdishdirection.h"
#include "ui/satellite/stelvixutils.h"
#include "ui/setup/resourceformat.h"
#include "video/satvideomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

// Texts.
constexpr RmId kTitle = 0x220013;
constexpr RmId kInfoSingle = 0x220032;
constexpr RmId kInfoMulti = 0x220033;
constexpr RmId kDirection = 0x220034;
constexpr RmId kDirectionTilt = 0x220035;
constexpr RmId kSatelliteLabel = 0x220019;
constexpr RmId kTransponderLabel = 0x22003A;
constexpr RmId kDoneLabel = 0x22003B;
constexpr RmId kSatellites[3] = {0x22001E, 0x220021, 0x220020};
constexpr RmId kSingleSatellite = 0x22001A;
constexpr RmId kTunerLine = 0x22003D;
constexpr RmId kNotLocked = 0x220036;
constexpr RmId kLocked = 0x220037;
constexpr RmId kBest = 0x220038;
constexpr RmId kCurrent = 0x220039;
constexpr RmId kNoteOther = 0x22003E;
constexpr RmId kNoteOneOrThree = 0x22003F;
constexpr RmId kNoteTwo = 0x220040;
constexpr RmId kDegreeCode = 0x180046;

// Pictures.
constexpr RmId kLockedSign = 0x28001D;
constexpr RmId kNotLockedSign = 0x28001E;
constexpr RmId kMeterPicture = 0x28001F;
constexpr RmId kFrameTop = 0x280017;
constexpr RmId kFrameMiddle = 0x280018;
constexpr RmId kFrameBottom = 0x280019;
constexpr RmId kTroughLeft = 0x28001A;
constexpr RmId kTroughCap = 0x28001B;
constexpr RmId kTroughRight = 0x28001C;
constexpr RmId kBackground = 0x2C0011;

constexpr uint32_t kClearColour = 118;
// Distance from one tuner's rows to the next. DrawMeterFrames builds its frame from 14 pieces of 4
// for each tuner, which is exactly 56, so the two have to change together.
constexpr int32_t kRowPitch = 56;
// Top of the meter's scale. ShowSignal clamps to it, so a reported 120 is shown, and remembered as
// best, as 100.
constexpr int32_t kMaxStrength = 100;

// Sounds and key sequence action.
constexpr int32_t kSoundHeld = 13;
constexpr int32_t kSoundLeaving = 14;
constexpr int32_t kDigitAction = 0;

// Setup session codes.
constexpr int32_t kSessionGranted = kCodeExclusiveGranted;
constexpr int32_t kSessionLost = kCodeExclusiveEnded;
constexpr int32_t kSessionRefused = kCodeExclusiveRefused;
constexpr int32_t kSessionTuned = kCodeTuneEnd;

ref<ZelString> Empty(ZelMempool* pool) { return new (pool) ZelString(""); }

// Lets a string that was not found go into a format as empty text, since an s argument needs a
// valid pointer.
const char* Utf8(const ref<ZelString>& s) { return s ? s->Utf8() : ""; }

// The braces zero the fields that are not set here, so no style starts with leftover values.
TextStyle Style(int32_t x, int32_t y, int32_t width, int32_t height, int32_t size, int32_t wrap) {
  TextStyle style{};
  style.rect.SetXYWH(x, y, width, height);
  style.font = kTextFontFranklin;
  style.size = size;
  style.wordWrap = wrap;
  style.hAlign = kTextAlignLeft;
  style.vAlign = kTextVAlignTop;
  return style;
}

// The card tunes the input through the satellite video manager.
void TuneTransponder(TvVideoSetupProxy* proxy, int32_t tuner, int32_t satellite, int32_t transponder) {
  // Without a proxy or its video object there is nothing to tune, and the request is dropped
  // without a status to the caller.
  if (!proxy || !proxy->pGutsM) return;
  // Tuning by transponder exists only on this kind of video object; for another kind the cast
  // gives null and the request is dropped.
  auto* guts = dynamic_cast<TvVideoStelvixGuts*>(proxy->pGutsM);
  if (!guts) return;
  // A named local, so it lasts until the function returns and spans the tune request.
  TvVideoLocker hold(guts);
  guts->TuneTransponder(tuner, static_cast<uint32_t>(satellite), transponder);
}

}  // namespace

// The final 0 ends the list. Initialize registers the sequence under kDigitAction, the action to
// which OnBackDoor answers by enabling the digit keys.
const char16_t SetupSignalStrength::kDigitSequence[] = {kKeyThumbsDown, kKeyThumbsDown, kKeyThumbsUp, kKeyThumbsUp, 0};

// In the row indexes -1 means that the row does not exist; in iOnlyTunerM it means that no single
// tuner is picked and all are tuned.
SetupSignalStrength::SetupSignalStrength(const ContextRow* row)
    : SetupBaseContext(row),
      lineCtrlsM(Pool(), kOwnerOsd),
      peakCtrlsM(Pool(), kOwnerOsd),
      valueCtrlsM(Pool(), kOwnerOsd),
      meterCtrlsM(Pool(), kOwnerOsd),
      peaksM(Pool(), kOwnerOsd),
      nTickM(0),
      locksM(Pool(), kOwnerOsd),
      fAcceptSignalM(0),
      fPausedGuideM(0),
      fMaySelectM(0),
      fMultiSatM(0),
      iSatRowM(-1),
      iTpRowM(-1),
      iDoneRowM(-1),
      nQueryM(0),
      fHeldM(0),
      nTunersM(1),
      nGrantedM(0),
      fDigitsM(0),
      iOnlyTunerM(-1),
      nDishTypeM(1),
      iLoudMeterM(-1) {}

SetupSignalStrength::~SetupSignalStrength() = default;

ZelStatus SetupSignalStrength::Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupSignalStrength(row);
  return 0;
}

ZelStatus MakeSetupSignalStrength(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  return SetupSignalStrength::Create(out, pool, row);
}

ZelStatus SetupSignalStrength::Initialize() {
  ref<ZelString> title = RmGetString(kTitle);
  if (!title) title = Empty(Pool());
  if (ZelStatus status = SetUp(title.get())) return status;
  nTunersM = 1;
  nGrantedM = 0, nTickM = 0, fPausedGuideM = 0, fMaySelectM = 0;
  AddKeySequence(kDigitSequence, kDigitAction);
  fDigitsM = 0;
  iOnlyTunerM = -1;
  nIdleTimeoutM = kIdleSeconds;
  pProxyM = nullptr;
  return 0;
}

// The session's proxy is given the context manager as its target, not this page itself.
EvtPipeElem* SetupSignalStrength::SessionTarget() { return pContextsM; }

void SetupSignalStrength::HoldTone(int32_t on) { HoldToneSound(on); }

NavigationMgr* SetupSignalStrength::Navigation() const {
  return pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
}

void SetupSignalStrength::GoNext() {
  if (NavigationMgr* navigation = Navigation()) navigation->GotoMenuItem(-1, nullptr);
}

void SetupSignalStrength::GoBack() {
  if (NavigationMgr* navigation = Navigation()) navigation->PopEntry(1);
}

// Builds the sign from a character code kept as an integer resource. A failure gives an empty
// string instead of null, so the sign can go into any of the formats.
ref<ZelString> SetupSignalStrength::Degree() const {
  ref<ZelString> degree;
  MakeCharString(&degree, Pool(), static_cast<uint32_t>(RmGetInteger(kDegreeCode)));
  return degree ? degree : Empty(Pool());
}

// Prepares the texts and asks for the tuners, but builds no meters: BuildMeterScreen does that
// once the last tuner has been granted. Until then the page has just its background.
void SetupSignalStrength::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  nTunersM = 0;
  // The number found here fixes how many grants HandleVideoSessionEvent waits for and how many
  // rows are built. It is read again on each entry, replacing the 1 from Initialize.
  if (TvVideoGuts* guts = TvVideoGuts::GetVideoGuts())
    if (ref<TvVideoManager::VideoStatus> status = guts->GetVideoStatus(Pool())) nTunersM = status->nTunerM;
  nGrantedM = 0;
  InstallConflictHandler(1);
  peaksM.Remove(0, peaksM.Count());
  locksM.Remove(0, locksM.Count());
  // One entry for each tuner, so that the index is the tuner's number. The lists were emptied
  // above, as entries left from an earlier visit would shift the numbering.
  for (int32_t i = 0; i < nTunersM; i++) peaksM.Append(0), locksM.Append(0);

  fPausedGuideM = 0, fDigitsM = 0, iOnlyTunerM = -1;
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  // A guide boot under way is paused for the length of the visit. The tuners are then not asked
  // for at the end of Enter but in OnApgStatusFilter, and fPausedGuideM reminds Exit that it owes
  // the machine a Continue.
  if (machine && machine->FBooting()) {
    fPausedGuideM = 1;
    fMaySelectM = 0;
    machine->Pause();
  } else {
    fMaySelectM = 1;
  }

  satChoicesM = Empty(Pool());
  tpChoicesM = Empty(Pool());
  nDishTypeM = GetDishTypeName(nullptr);
  // Dish type 1 is the case of one satellite: it gets no satellite row and no tilt in its
  // direction text. Any other number counts as several satellites.
  fMultiSatM = nDishTypeM != 1;
  ref<ZelString> degree = Degree();
  int32_t code = 0;
  // A postal code that cannot be read is looked up as 0. If no direction can be computed, the text
  // simply stays empty and the page goes on.
  if (GetPostalCodeNumber(Pool(), &code) != 0) code = 0;
  DishDirectionRecord record{};
  ref<ZelString> direction = Empty(Pool());
  if (ComputeDishDirection(Pool(), static_cast<uint32_t>(code), &record) == 0) {
    // The tilt is a piece of the direction text and so has to be ready first; with one satellite
    // it stays empty and adds nothing to the line.
    ref<ZelString> tilt = Empty(Pool());
    if (fMultiSatM) RmFormatChecked(&tilt, Pool(), kDirectionTilt, "ds", static_cast<int>(record.tilt), Utf8(degree));
    RmFormatChecked(&direction, Pool(), kDirection, "dsdss", static_cast<int>(record.azimuth), Utf8(degree),
                    static_cast<int>(record.elevation), Utf8(degree), Utf8(tilt));
  }
  ref<ZelString> info;
  if (fMultiSatM)
    RmFormatChecked(&info, Pool(), kInfoMulti, "s", Utf8(direction));
  else
    RmFormatChecked(&info, Pool(), kInfoSingle, "ss", Utf8(degree), Utf8(direction));

  if (VxOsdRegion* region = GetMainRegion()) {
    pInfoCtrlM = new (Pool()) TextControl(region, SignalStrengthTitleStyle, info.get());
    // The note stays empty for now because it depends on the satellite chosen; ResetTunerRows sets
    // it.
    pNoteCtrlM = new (Pool()) TextControl(region, SignalStrengthNoteStyle, Empty(Pool()).get());
  }
  fAcceptSignalM = 1;

  PlayLeadIn(args);
  DrawBackground();
  const int32_t guided = FSetupNotComplete(1);
  // The proxy is made even when the guide had to be paused, because the later call of
  // SelectTunerInput from OnApgStatusFilter relies on it.
  pProxyM = CreateSetupProxy(guided ? kSessionGuidedSetup : kSessionSetup, SessionTarget());
  if (!fPausedGuideM) SelectTunerInput();
}

void SetupSignalStrength::DrawBackground() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  // This call supplies the picture's size and the next one uses it to centre the picture on 720 by
  // 480: one of 640 by 400 would be placed at 40, 40.
  const Rect size = UiDrawResourceImage(region, kBackground, 0, 0, 0, 1);
  UiDrawResourceImage(region, kBackground, (720 - size.Width()) / 2, (480 - size.Height()) / 2, 0);
  if (drawingM) drawingM->Update();
}

void SetupSignalStrength::SelectTunerInput() {
  // Cleared before asking, so the keys and the heartbeat treat the tuners as not held until the
  // grants are in.
  fHeldM = 0;
  if (pProxyM) pProxyM->SelectInput();
}

void SetupSignalStrength::OnApgStatusFilter(const EvtEvent& event) {
  SetupBaseContext::OnApgStatusFilter(event);
  if (event.SubCode() != kApgStatusProgress) {
    // Besides refusing new choices this stops the heartbeat's queries; tuners already held stay
    // held.
    fMaySelectM = 0;
    return;
  }
  // Other progress states leave fMaySelectM as it was; only state 0 allows choosing.
  if (event.Byte(kApgProgressStateByte) != 0) return;
  fMaySelectM = 1;
  // Held tuners are not asked for again: the grants would count past the
  // tuners and the meters would never come back.
  if (!fHeldM) SelectTunerInput();
}

void SetupSignalStrength::OnEvent73(const EvtEvent& event) {
  if (!conflictHandlerM) return;
  // The local reference keeps the handler alive through the call, even if the event makes the page
  // leave and Exit drops conflictHandlerM.
  ref<VideoConflictHandler> handler = conflictHandlerM;
  handler->HandleVideoSessionEvent(event, nullptr, nullptr);
}

void SetupSignalStrength::HandleVideoSessionEvent(const EvtEvent& event) {
  // Events of other sessions are ignored, and so is one that arrives after Exit has cleared
  // pProxyM.
  if (!pProxyM || static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != pProxyM->GetSessionId())
    return;
  switch (event.SubCode()) {
    case kSessionGranted:
      // Each tuner is granted by an event of its own: with two tuners the first grant returns
      // below and the second builds the screen.
      nGrantedM++;
      if (nGrantedM != nTunersM) return;
      // Has to be set before the screen is built, because DisplayEverything draws nothing while it
      // is 0.
      fHeldM = 1;
      BuildMeterScreen();
      // Without the tone loaded the effect, and the meter's pitch, are silent.
      HoldTone(1);
      PlaySound(kSoundHeld);
      return;
    case kSessionLost:
      fHeldM = 0;
      return GoNext();
    case kSessionRefused:
      // A refusal leaves the page forwards, just as a lost session does; the user is not kept on a
      // page without meters.
      fHeldM = 0;
      ZelLog(0, 3, "Vismora", "WARNING: DENINED TUNER LOCK in Sig Strength\n");
      return GoNext();
    case kSessionTuned:
      // Ends the pause in accepting reports that TuneTuners began.
      fAcceptSignalM = 1;
      return;
    default:
      return;
  }
}

// The defaults, satellite 0 and transponder 1, are written first and stand whenever the current
// channel is missing or leads to no known transponder.
void SetupSignalStrength::StartingChoice(int32_t* satellite, int32_t* transponder) {
  *satellite = 0;
  *transponder = 1;
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  ref<DbChannelListItem> channel = guts ? guts->GetCurrentChannel() : nullptr;
  if (!channel) return;
  int32_t network = 0, index = 0;
  const DbObjId channelRef = channel->GetChannelRef();
  // The two row references are local to the job, so a repeated run begins with fresh ones; only
  // the two numbers leave it.
  const ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbApgChannel> guideChannel;
    ref<DbApgChannelDefinition> definition;
    if (ZelStatus status = GetApgChannelDefinition(&channelRef, &guideChannel, &definition)) return status;
    return GetChannelTunability(Pool(), guideChannel.get(), definition.get(), &network, &index);
  });
  // A failed job may have written one of the numbers already, so both go back to 0 before the
  // lookup.
  if (s != 0) network = 0, index = 0;
  const int32_t number = FindTransponder(static_cast<uint32_t>(network), index);
  // Zero means not found, and the outputs keep their defaults together instead of mixing a found
  // satellite with a default transponder.
  if (number == 0) return;
  *satellite = network;
  *transponder = number;
}

// The order matters: the option rows come first because TuneTuners reads the chosen values from
// them, and the tuner rows come before ResetTunerRows because that writes into their controls.
// Drawing is last, when all texts are set.
void SetupSignalStrength::BuildMeterScreen() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  pOptionsM = new (Pool()) OptionsControl(GetDrawingScreen(), region,
                                          fMultiSatM ? SignalStrengthThreeRowLayout : SignalStrengthTwoRowLayout, 185,
                                          24, kTextFontFranklin);
  pOptionsM->SetKeySounds(fKeySoundsM);
  // Choices stop at either end: the key is refused there.
  pOptionsM->SetWrap(0, -1);
  pOptionsM->SetRedrawAllRows(1);
  // The note stands right of the rows: the arrows stay on the rows' side.
  pOptionsM->SetArrowsInList(1);
  // Both references name the same object, so Exit clears them together.
  listBehaviorM = pOptionsM.get();
  nQueryM = 0;

  int32_t satellite = 0, transponder = 1;
  StartingChoice(&satellite, &transponder);
  iSatRowM = iTpRowM = iDoneRowM = -1;
  if (fMultiSatM) {
    iSatRowM = 0;
    FillSatelliteRow(satellite);
  }
  // With a satellite row the rows are numbered 0, 1 and 2; without it the transponder is row 0 and
  // the closing row is 1. Code elsewhere has to compare with these members, not with fixed
  // numbers.
  iTpRowM = fMultiSatM ? 1 : 0;
  FillTransponderRow(satellite, transponder);
  iDoneRowM = iTpRowM + 1;
  ref<ZelString> done = RmGetString(kDoneLabel);
  pOptionsM->SetRowLabel(iDoneRowM, done.get(), iDoneRowM);
  pOptionsM->SetItemCount(pOptionsM->GetRowCount());
  // The closing row is selected at the start, so RIGHT or SELECT leads on at once when the current
  // channel's transponder will do.
  pOptionsM->SetSelection(iDoneRowM);

  UpdateData();
  BuildTunerRows();
  TuneTuners();
  ResetTunerRows();
  DisplayEverything(0, 0, 1);
  fDisplayedM = 1;
  if (drawingM) drawingM->Update();
}

// A single tuner stands lower, at 117; two tuners stand at 87 and 143.
int32_t SetupSignalStrength::RowY(int32_t tuner) const { return (nTunersM == 1 ? 117 : 87) + kRowPitch * tuner; }

// Appends one control of each sort for each tuner, so the position in a list is the tuner's
// number. The lists have to be empty beforehand, which Exit sees to.
void SetupSignalStrength::BuildTunerRows() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  for (int32_t i = 0; i < nTunersM; i++) {
    const int32_t y = RowY(i);
    // ShowSignal clears these same rectangles by number before it draws new text. A control moved
    // or widened here needs the matching Clear changed, or remains of the old text stay on the
    // screen.
    ref<TextControl> line = new (Pool()) TextControl(region, Style(127, y + 4, 400, 23, 18, 1), nullptr);
    ref<TextControl> peak = new (Pool()) TextControl(region, Style(526, y + 25, 100, 29, 22, 0), nullptr);
    ref<TextControl> value = new (Pool()) TextControl(region, Style(471, y + 25, 45, 29, 22, 0), nullptr);
    Rect bar;
    bar.SetXYWH(112, y + 32, 329, 14);
    ref<MeterControl> meter = new (Pool()) MeterControl(region, bar, 30, 1, 0, kMaxStrength, 0, 0);
    meter->SetImage(kMeterPicture);
    lineCtrlsM.Append(line.get());
    peakCtrlsM.Append(peak.get());
    valueCtrlsM.Append(value.get());
    meterCtrlsM.Append(meter.get());
  }
}

void SetupSignalStrength::FillSatelliteRow(int32_t current) {
  if (iSatRowM < 0 || !pOptionsM) return;
  ref<ZelString> label = RmGetString(kSatelliteLabel);
  pOptionsM->SetRowLabel(iSatRowM, label.get(), iSatRowM);
  ref<ZelString> degree = Degree();
  std::string choices;
  for (int32_t i = 0; i < 3; i++) {
    // Offers as many satellites as the dish type's number, up to three, and the first one in any
    // case: type 2 gives two choices, type 0 still gives one.
    if (i >= nDishTypeM && i > 0) break;
    ref<ZelString> text;
    RmFormatChecked(&text, Pool(), kSatellites[i], "s", Utf8(degree));
    if (i > 0) choices += "|";
    choices += Utf8(text);
  }
  choices += "|";
  // Kept as a member because SatelliteValue and SatelliteName look up the current option in this
  // very string.
  satChoicesM = new (Pool()) ZelString(choices.c_str());
  pOptionsM->SetRowOptions(iSatRowM, nullptr);
  pOptionsM->FillOptions(iSatRowM, satChoicesM.get(), current);
}

void SetupSignalStrength::FillTransponderRow(int32_t satellite, int32_t current) {
  if (iTpRowM < 0 || !pOptionsM) return;
  pOptionsM->SetRowOptions(iTpRowM, nullptr);
  ref<ZelString> label = RmGetString(kTransponderLabel);
  pOptionsM->SetRowLabel(iTpRowM, label.get(), iTpRowM);
  const SatSatelliteInfo& info = GetSatelliteInfo(static_cast<uint32_t>(satellite));
  std::string choices;
  for (int32_t t = info.firstTransponder; t <= info.lastTransponder; t++) {
    // A frequency with all bits set marks a number without a transponder. Leaving it out means
    // that an option's position need not match its number, so TransponderValue reads the number
    // from the string.
    if (GetTransponderInfo(static_cast<uint32_t>(satellite), t).frequency == 0xFFFFFFFFu) continue;
    // Room enough for any numbers: at most six spaces, two numbers of up to eleven characters, two
    // bars and the terminator make 31.
    char pair[32];
    // Each entry is a padded label followed by its value, both one above the table's number. The
    // sixth space lines up single digits: t of 8 gives 9 behind six spaces, t of 9 gives 10 behind
    // five.
    snprintf(pair, sizeof pair, t + 1 < 10 ? "      %d|%d|" : "     %d|%d|", t + 1, t + 1);
    choices += pair;
  }
  tpChoicesM = new (Pool()) ZelString(choices.c_str());
  pOptionsM->FillOptions(iTpRowM, tpChoicesM.get(), current);
}

// Gives 0 when there is no satellite row or its option cannot be read, so a dish for one satellite
// is treated as satellite 0.
int32_t SetupSignalStrength::SatelliteValue() const {
  int32_t value = 0;
  if (iSatRowM < 0 || !pOptionsM) return 0;
  if (!GetOptionValue(satChoicesM.get(), pOptionsM->GetCurrentOption(iSatRowM), &value)) return 0;
  return value;
}

// Falls back on 1, the same default as in StartingChoice, because the numbers offered are one
// above the table's.
int32_t SetupSignalStrength::TransponderValue() const {
  int32_t value = 1;
  if (iTpRowM < 0 || !pOptionsM) return 1;
  if (!GetOptionValue(tpChoicesM.get(), pOptionsM->GetCurrentOption(iTpRowM), &value)) return 1;
  return value;
}

// With several satellites the name is the chosen option's own text; otherwise it is formatted from
// a fixed one. The result may be null, so callers pass it through Utf8.
ref<ZelString> SetupSignalStrength::SatelliteName() const {
  if (fMultiSatM && pOptionsM && iSatRowM >= 0)
    return GetOptionText(Pool(), satChoicesM.get(), pOptionsM->GetCurrentOption(iSatRowM));
  ref<ZelString> name;
  RmFormatChecked(&name, Pool(), kSingleSatellite, "s", Utf8(Degree()));
  return name;
}

void SetupSignalStrength::TuneTuners() {
  // Reports are ignored from here until the session announces the end of tuning. A late one for
  // the former transponder would otherwise set a best value that the new one never reached.
  fAcceptSignalM = 0;
  const int32_t satellite = fMultiSatM ? SatelliteValue() : 0;
  const int32_t transponder = TransponderValue();
  // With iOnlyTunerM at 1 only tuner 1 is sent the new choice, and tuner 0 is left as it is.
  for (int32_t i = 0; i < nTunersM; i++)
    if (iOnlyTunerM == -1 || iOnlyTunerM == i) TuneTransponder(pProxyM.get(), i, satellite, transponder);
}

// The note's rectangle is one line high, its texts take two or three at its
// width: it grows down, into the free space beside the option rows, to the
// lines its text needs, with room for the letters that hang below the last
// line, and no further than the region's bottom.
void SetupSignalStrength::FitNote() {
  Rect rect = SignalStrengthNoteStyle.rect;
  // The rectangle is set back first, since a longer note may have stretched it, and the height is
  // then measured from the same start each time.
  pNoteCtrlM->SetRect(rect);
  const int32_t height = pNoteCtrlM->Layout(1);
  if (height > rect.Height()) rect.bottom = rect.top + height + SignalStrengthNoteStyle.size / 3;
  if (VxOsdRegion* region = GetMainRegion()) rect.bottom = std::min(rect.bottom, region->GetOsdRegion()->GetHeight());
  pNoteCtrlM->SetRect(rect);
}

// Brings each row back to no signal after a change of tuning, and picks the note that goes with
// the satellite. It reads the option rows, so they have to be filled already.
void SetupSignalStrength::ResetTunerRows() {
  const int32_t satellite = SatelliteValue();
  const RmId note = satellite == 1 || satellite == 3 ? kNoteOneOrThree : satellite == 2 ? kNoteTwo : kNoteOther;
  if (pNoteCtrlM) {
    pNoteCtrlM->SetText(RmGetString(note).get());
    FitNote();
  }
  ref<ZelString> name = SatelliteName();
  ref<ZelString> word = RmGetString(kNotLocked);
  // Also bounded by the meters that exist, because the tuner count is known before the rows are
  // built.
  for (int32_t i = 0; i < nTunersM && i < meterCtrlsM.Count(); i++) {
    // With the best value at 0 the first report above 0 becomes the new best; an old maximum would
    // hide it.
    peaksM.Set(i, 0);
    locksM.Set(i, 0);
    MeterControl* meter = GetMeter(i);
    meter->Reset();
    meter->SetValue(0);
    if (!FLinesOf(i)) continue;
    ref<ZelString> text;
    RmFormatChecked(&text, Pool(), kTunerLine, "dsds", i + 1, Utf8(name), TransponderValue(), Utf8(word));
    GetLine(i)->SetText(text.get());
    RmFormatChecked(&text, Pool(), kBest, "d", 0);
    GetPeakText(i)->SetText(text.get());
    RmFormatChecked(&text, Pool(), kCurrent, "d", static_cast<int>(meter->GetTarget()));
    GetValueText(i)->SetText(text.get());
  }
  // Zero is divisible by 4, so the next heartbeat that gets that far asks for a signal without
  // waiting out the old count.
  nTickM = 0;
}

void SetupSignalStrength::OnHeartbeat() {
  if (!fMaySelectM) return;
  if (ConflictHandlerHeartbeat()) DrawBackground();
  if (!fHeldM) return;
  // Asks on every fourth beat and takes the tuners in turn: with two tuners, beats 0, 4 and 8 ask
  // tuners 0, 1 and 0. The test for at least one tuner also keeps the remainder below from
  // dividing by zero.
  if (nTickM % 4 == 0 && nTunersM > 0) {
    ref<Cam> cam;
    GetCamGlobalsCam(&cam);
    if (cam) {
      ref<QuerySignalStrength> query = new (Pool()) QuerySignalStrength();
      cam->SendMessage(nQueryM % nTunersM, query.get());
      // Advances only after a query was sent, so no tuner loses its turn while the card is absent.
      nQueryM++;
    }
  }
  nTickM++;
  VxContext::OnHeartbeat();
}

int32_t SetupSignalStrength::OnCamMessage(CamMsg* message) {
  if (!message) return 0;
  // The command is what makes the static cast below valid, so the test has to stay ahead of it.
  const int32_t report = message->GetCommand() == kCamSignalStrengthReport ? 1 : 0;
  const int32_t tuner = message->GetFlag() ? 1 : 0;
  // The card names the input; one the screen does not hold has no meter.
  if (report && fAcceptSignalM && fHeldM && tuner < nTunersM && FRowsBuilt()) {
    auto* signal = static_cast<SignalStrengthReport*>(message);
    ShowSignal(signal->GetSignalStrength(), signal->IsLocked() ? 1 : 0, tuner);
  }
  // The base call stands first in the expression so that it runs for strength reports too. Such a
  // report counts as handled even when it was not shown.
  return SetupBaseContext::OnCamMessage(message) || report;
}

// Wipes the place of a text before it is drawn anew, so a shorter text such as 9 leaves no digit
// of an earlier 85.
void SetupSignalStrength::Clear(int32_t x, int32_t y, int32_t width, int32_t height) {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  Rect r;
  r.SetXYWH(x, y, width, height);
  region->GetOsdRegion()->FillRect(r, kClearColour);
}

// Value and meter are redrawn on every report, the best value and the lock line only when they
// change. The caller has already checked that the tuner has a row, and the controls are used here
// without a further test.
void SetupSignalStrength::ShowSignal(int32_t strength, int32_t locked, int32_t tuner) {
  const int32_t y = RowY(tuner);
  const int32_t value = strength > kMaxStrength ? kMaxStrength : strength;
  ref<ZelString> text;
  RmFormatChecked(&text, Pool(), kCurrent, "d", value);
  GetValueText(tuner)->SetText(text.get());
  MeterControl* meter = GetMeter(tuner);
  meter->SetValue(static_cast<uint32_t>(value));
  // Only a strictly higher value counts: after a best of 60, reports of 55 and 60 leave the text
  // alone, and 72 replaces it.
  if (value > static_cast<int32_t>(peaksM.Get(tuner))) {
    peaksM.Set(tuner, static_cast<uint32_t>(value));
    Clear(526, y + 25, 100, 29);
    RmFormatChecked(&text, Pool(), kBest, "d", value);
    GetPeakText(tuner)->SetText(text.get());
    GetPeakText(tuner)->Draw();
  }
  // Compared with the remembered state so that the sign and the line are drawn again only when the
  // lock is gained or lost.
  if (locked != static_cast<int32_t>(locksM.Get(tuner))) {
    Clear(127, y + 4, 400, 23);
    locksM.Set(tuner, static_cast<uint32_t>(locked));
    if (VxOsdRegion* region = GetMainRegion())
      UiDrawResourceImage(region, locked ? kLockedSign : kNotLockedSign, 111, y + 10, 1);
    if (FLinesOf(tuner)) {
      ref<ZelString> word = RmGetString(locked ? kLocked : kNotLocked);
      RmFormatChecked(&text, Pool(), kTunerLine, "dsds", tuner + 1, Utf8(SatelliteName()), TransponderValue(),
                      Utf8(word));
      GetLine(tuner)->SetText(text.get());
    }
    GetLine(tuner)->Draw();
  }
  Clear(471, y + 25, 45, 29);
  GetValueText(tuner)->Draw();
  // The strongest meter carries the tone: the first on a tie, tuner 0 when
  // none shows anything.
  iLoudMeterM = 0;
  for (int32_t i = 1; i < meterCtrlsM.Count(); i++)
    if (GetMeter(i)->GetTarget() > GetMeter(iLoudMeterM)->GetTarget()) iLoudMeterM = i;
  // Set on all meters, so the former carrier loses the tone when another takes over: with targets
  // of 40 and 65 tuner 1 has it and tuner 0 is told to be silent.
  for (int32_t i = 0; i < meterCtrlsM.Count(); i++) GetMeter(i)->SetTone(i == iLoudMeterM);
  meter->Draw();
  if (drawingM) drawingM->Update();
}

void SetupSignalStrength::OnUpDown(int32_t down) {
  if (!fHeldM || !pOptionsM) return;
  pOptionsM->MoveLine(down);
}

void SetupSignalStrength::OnLeftRight(int32_t right) {
  // Before the tuners are held there are no rows to work on, so the keys just lead on or back.
  if (!fHeldM) return right ? GoNext() : GoBack();
  if (!fMaySelectM || !pOptionsM) return;
  const int32_t row = pOptionsM->GetSelection();
  if (row == iDoneRowM) return right ? GoNext() : GoBack();
  // A step refused at either end changes nothing, so the tuners are not tuned again and the best
  // values survive.
  if (pOptionsM->StepOption(right) != OptionsControl::kStepMoved) return;
  // Each satellite has its own transponders, so the row is filled again, starting from 1, before
  // TuneTuners reads it.
  if (row == iSatRowM) FillTransponderRow(SatelliteValue(), 1);
  TuneTuners();
  ResetTunerRows();
  DisplayEverything(0, 0, 0);
  if (drawingM) drawingM->Update();
}

// On an option row the key only jumps to the closing row; it takes a second press to leave the
// page.
void SetupSignalStrength::OnSelect() {
  if (!fMaySelectM || !fHeldM || !pOptionsM) return PlayBonk();
  if (pOptionsM->GetSelection() == iDoneRowM) return GoNext();
  pOptionsM->SetSelection(iDoneRowM);
  pOptionsM->RedrawAll();
  if (drawingM) drawingM->Update();
}

// Digits work only after the key sequence. Nothing is tuned here: the pick takes effect when
// TuneTuners next runs, so pressing 1 and then changing the transponder moves tuner 1 alone.
void SetupSignalStrength::OnNumber(int32_t digit) {
  if (!fDigitsM) return;
  if (digit == 0 || digit == 1) iOnlyTunerM = digit;
  if (digit == 2) iOnlyTunerM = -1;
}

int32_t SetupSignalStrength::OnBackDoor(int32_t action) {
  if (action != kDigitAction) return 0;
  // Stays on until the next Enter clears it.
  fDigitsM = 1;
  return 1;
}

void SetupSignalStrength::DrawMeterFrames() {
  VxOsdRegion* region = GetMainRegion();
  if (!region) return;
  // Six above the first row that RowY gives: 111 against 117, and 81 against 87.
  const int32_t top = nTunersM == 1 ? 111 : 81;
  UiDrawResourceImage(region, kFrameTop, 100, top, 1);
  // The pieces follow each other at steps of 4 from 10 below the top. Two tuners take 28 of them,
  // which ends at top + 122, just where the bottom piece is placed.
  for (int32_t k = 0; k < 14 * nTunersM; k++) UiDrawResourceImage(region, kFrameMiddle, 100, top + 10 + 4 * k, 1);
  UiDrawResourceImage(region, kFrameBottom, 100, top + 10 + kRowPitch * nTunersM, 1);
  OsdRegion* osd = region->GetOsdRegion();
  for (int32_t i = 0; i < nTunersM; i++) {
    const int32_t e = (nTunersM == 1 ? 146 : 116) + kRowPitch * i;
    UiDrawResourceImage(region, kTroughLeft, 109, e, 1);
    UiDrawResourceImage(region, kTroughCap, 114, e, 1);
    // Each line copies the colour found at x 113 across to 459, so the left pieces have to be
    // drawn before it. The right end comes afterwards because the lines run past its start at 453.
    for (int32_t y = e - 2; y <= e + 29; y++) osd->DrawLine(113, y, 459, y, osd->GetPixel(113, y));
    UiDrawResourceImage(region, kTroughRight, 453, e, 1);
  }
}

void SetupSignalStrength::DisplayEverything(int32_t, int32_t, int32_t) {
  VxOsdRegion* region = GetMainRegion();
  // Needs the tuners held and the rows built, so a call while the grants are still coming in draws
  // nothing and leaves the background alone.
  if (!fHeldM || !FRowsBuilt() || !region) return;
  region->GetOsdRegion()->FillClip(0);
  // The frames go first, as they would cover the texts and meters that stand inside them.
  DrawMeterFrames();
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (pInfoCtrlM) pInfoCtrlM->Draw();
  if (pNoteCtrlM) pNoteCtrlM->Draw();
  for (int32_t i = 0; i < nTunersM; i++) {
    GetPeakText(i)->Draw();
    GetLine(i)->Draw();
    GetValueText(i)->Draw();
    // The sign is drawn as not locked without looking at locksM, so the rows have to be reset
    // before this call. ShowSignal then changes the sign as soon as a report differs.
    UiDrawResourceImage(region, kNotLockedSign, 111, RowY(i) + 10, 1);
    GetMeter(i)->Draw();
  }
  if (pOptionsM) pOptionsM->RedrawAll();
  DrawSetupProgress(0);
}

void SetupSignalStrength::Exit(ContextArgs* args) {
  // Played while the tone is still held, as the effect is silent without it.
  PlaySound(kSoundLeaving);
  HoldTone(0);
  lineCtrlsM.Remove(0, lineCtrlsM.Count());
  peakCtrlsM.Remove(0, peakCtrlsM.Count());
  valueCtrlsM.Remove(0, valueCtrlsM.Count());
  meterCtrlsM.Remove(0, meterCtrlsM.Count());
  peaksM.Remove(0, peaksM.Count());
  locksM.Remove(0, locksM.Count());
  listBehaviorM = nullptr;
  pOptionsM = nullptr;
  iSatRowM = iTpRowM = iDoneRowM = -1;
  // From here on the keys and late reports find no held tuners and do not reach for the controls
  // removed above.
  fHeldM = 0;
  DropConflictHandler();
  if (pProxyM) {
    pProxyM->Close();
    pProxyM = nullptr;
  }
  // Only a boot that this page paused is resumed, and only after the proxy is closed. The flag is
  // cleared so that it is resumed once.
  if (fPausedGuideM) {
    ref<VxApgStateMachine> machine;
    VxApgStateMachine::Get(&machine);
    if (machine) machine->Continue();
    fPausedGuideM = 0;
  }
  FillSegmentList(args);
  SetupBaseContext::Exit(args);
}

// Gives null for a number without a row, which includes every number before BuildTunerRows and
// after Exit. The cast relies on BuildTunerRows putting nothing but text controls into this list.
TextControl* SetupSignalStrength::GetLine(int32_t tuner) const {
  return tuner >= 0 && tuner < lineCtrlsM.Count() ? static_cast<TextControl*>(lineCtrlsM.Get(tuner).get()) : nullptr;
}
TextControl* SetupSignalStrength::GetPeakText(int32_t tuner) const {
  return tuner >= 0 && tuner < peakCtrlsM.Count() ? static_cast<TextControl*>(peakCtrlsM.Get(tuner).get()) : nullptr;
}
TextControl* SetupSignalStrength::GetValueText(int32_t tuner) const {
  return tuner >= 0 && tuner < valueCtrlsM.Count() ? static_cast<TextControl*>(valueCtrlsM.Get(tuner).get())
                                                   : nullptr;
}
MeterControl* SetupSignalStrength::GetMeter(int32_t tuner) const {
  return tuner >= 0 && tuner < meterCtrlsM.Count() ? static_cast<MeterControl*>(meterCtrlsM.Get(tuner).get())
                                                   : nullptr;
}
// Here -1 means that there is no such tuner, as against 0 for one that has shown no signal yet.
int32_t SetupSignalStrength::GetPeak(int32_t tuner) const {
  return tuner >= 0 && tuner < peaksM.Count() ? static_cast<int32_t>(peaksM.Get(tuner)) : -1;
}
int32_t SetupSignalStrength::GetLock(int32_t tuner) const {
  return tuner >= 0 && tuner < locksM.Count() ? static_cast<int32_t>(locksM.Get(tuner)) : -1;
}

void SetupSignalStrength::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pInfoCtrlM", pInfoCtrlM.get());
  // Each tuner's line, best and current value: what the meter shows, for
  // a box whose screen cannot be looked at.
  for (int32_t i = 0; i < nTunersM; i++) {
    BaseControl::DumpNamedControl(dumper, "pLineCtrlM", GetLine(i));
    BaseControl::DumpNamedControl(dumper, "pPeakCtrlM", GetPeakText(i));
    BaseControl::DumpNamedControl(dumper, "pValueCtrlM", GetValueText(i));
  }
}

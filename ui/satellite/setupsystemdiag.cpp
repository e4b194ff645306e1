// The satellite receiver's diagnostics screen.
#include "ui/satellite/setupsystemdiag.h"

#include <cstdlib>
#include <cstring>

#include "db/config/dbsetupphoneconfig.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsg.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/satellite/setupstelvixemail.h"
#include "ui/satellite/stelvixutils.h"
#include "ui/setup/resourceformat.h"
#include "ui/setup/setupgeneralpages.h"
#include "video/videomanager.h"

namespace {

// Fills two parallel lists, labels and values, which one scroll behavior moves together.
// UpdateData empties both and gathers every row again, and AddPair keeps them level by adding to
// both at once. Entry, card messages, every twentieth heartbeat and the return from the test-data
// dialog all run UpdateData and then DisplayEverything. The rows for each input come from
// RunCardTest, which sends a request to the card and waits, so a refill takes as long as those
// exchanges. A hidden mode, set by OnBackDoor and cleared by Enter, changes only how the number
// keys respond.
constexpr int32_t kRowTextSize = 20;
constexpr RmId kTitle = 0x220065;
constexpr RmId kNoValue = 0x20226;
constexpr RmId kCardTestLabel = 0x220066;
constexpr RmId kCardTestValue = 0x220068;
constexpr RmId kPromLabel = 0x100219;
constexpr RmId kTunerStatusLabel = 0x220062;
constexpr RmId kTunerStatusGood = 0x220063;
constexpr RmId kTunerStatusBad = 0x220064;
constexpr RmId kTunerSignalFormat = 0x220070;  // "%d"
constexpr RmId kFixedLabelA = 0x100217;
constexpr RmId kFixedLabelB = 0x100218;
constexpr RmId kFixedValue = 0x100112;
constexpr RmId kPrefixLabel = 0x10021F;
constexpr RmId kNoPrefix = 0x1000E2;
constexpr RmId kTestDataTitle = 0x220067;
constexpr RmId kNoTestData = 0x220069;
constexpr RmId kOk = 0x200B7;
constexpr uint16_t kTestTunerStatus = 3;
constexpr uint16_t kTestDataBlock = 16;
constexpr int32_t kDataBlockBytes = 257;
constexpr int32_t kSignalMax = 100;
constexpr int32_t kPromVersionMax = 10;
constexpr int32_t kDialogTextWidth = 510;
constexpr uint16_t kCardInserted = 0x080E;
constexpr uint16_t kCardRemoved = 0x080F;
constexpr int32_t kItemCentral = 2;
constexpr int32_t kItemSystemInfo = 18;
constexpr int32_t kDigitSound = 5;

// The hidden mode's keys: nothing a viewer presses by chance on this page.
const std::u16string kHiddenKeys{kKeyThumbsDown, kKeyThumbsUp, kKeyThumbsDown, kKeyThumbsUp};

Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

// A null value is shown as the kNoValue text and not left out, because a missing item would pair
// every later label with the wrong value.
void AddPair(ListControl* labels, ListControl* values, ZelString* label, ZelString* value) {
  // Declared outside the if so that the string stays referenced while its raw pointer is passed on
  // below.
  ref<ZelString> none;
  if (!value) none = RmGetString(kNoValue);
  if (labels) labels->AddTextItem(label, nullptr, -1, kRowTextSize, 0, 0, 0);
  if (values) values->AddTextItem(value ? value : none.get(), nullptr, -1, kRowTextSize, 0, 0, 0);
}

void AddPair(ListControl* labels, ListControl* values, RmId label, ZelString* value) {
  ref<ZelString> text = RmGetString(label);
  AddPair(labels, values, text.get(), value);
}

}  // namespace

// Mask 0x02 is bit 1. When it is clear, value is left untouched, so callers must test the return
// before reading it.
bool CardTestAnswer::GetResult1(uint8_t* value) const {
  if (!(GetResultMask() & 0x02)) return false;
  *value = Get8(16);
  return true;
}

// Mask 0x08 is bit 3: an answer with mask 0x0A carries both results, one with 0x02 only the
// signal.
bool CardTestAnswer::GetResult3(uint8_t* value) const {
  if (!(GetResultMask() & 0x08)) return false;
  *value = Get8(21);
  return true;
}

// Looks up the Cam on each call and blocks until the exchange ends. Without a Cam it returns
// before touching the answer, so callers should pass a newly made one, as those here do.
bool RunCardTest(ZelMempool* pool, int32_t input, uint16_t test, CardTestAnswer* answer) {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!cam || !answer) return false;
  ref<ExecuteTest> request = new (pool) ExecuteTest(test);
  if (cam->SendAndWait(input, request.get(), answer)) return true;
  // A failed exchange may have left part of an answer: read it as none.
  ref<CardTestAnswer> empty = new (pool) CardTestAnswer();
  // Copies a new answer's bytes over the old ones, limited to the smaller of the two buffers so
  // that neither is overrun. The result mask then reads as it does in an unused answer.
  memcpy(answer->GetBuffer(), empty->GetBuffer(), answer->BufferSize() < empty->BufferSize() ? answer->BufferSize()
                                                                                              : empty->BufferSize());
  return false;
}

std::string PromVersionText(const char* value) {
  if (!value) return "? ";
  const char* word = strstr(value, "version");
  if (!word) return "? ";
  // The search starts at the match, so spaces before "version" do not count, and any letters
  // joined to the word are passed over: "versions 3" gives "3".
  const char* space = strchr(word, ' ');
  if (!space) return "? ";
  std::string out;
  for (const char* p = space + 1; *p && *p != ' ' && *p != '\n' && *p != '\r'; p++) {
    if (static_cast<int32_t>(out.size()) >= kPromVersionMax) break;
    out += *p;
  }
  return out;
}

SetupSystemDiagContext::SetupSystemDiagContext(const ContextRow* row)
    : SetupBaseContext(row), nHeartbeatsM(0), fHiddenM(0) {}

SetupSystemDiagContext::~SetupSystemDiagContext() = default;

ZelStatus SetupSystemDiagContext::Initialize() {
  ref<ZelString> title = RmGetString(kTitle);
  if (ZelStatus status = SetUp(title.get())) return status;
  VxOsdRegion* main = GetMainRegion();
  // Without a main region the lists, the arrows and the scroll behavior are never made, which is
  // why the other methods test these pointers before use.
  if (!main) return 0;
  pSystemLabelsM = new (Pool()) ListControl(main, SystemDiagLabelLayout);
  pSystemValuesM = new (Pool()) ListControl(main, SystemDiagValueLayout);
  pSystemLabelsM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
  pSystemValuesM->SetAlignment(kTextAlignLeft, kTextVAlignTop);
  pSystemValuesM->SetArrowsFlag(1);
  if (pTextCtrlM) pTextCtrlM->SetRect(XYWH(120, 0, 600, 60));
  pArrowCtrlM = new (Pool()) ArrowControl(MenuSelectorRect, main, 1, 1);
  auto* scroll = new (Pool()) ScrollListBehavior(0, kVisibleRows, nTextListOffsetM);
  // scrollM keeps the behavior as a plain ZelCore, and the other methods cast it back with
  // static_cast, which checks nothing at run time. Only a ScrollListBehavior may be stored in it.
  scrollM = scroll;
  scroll->AddRow(pSystemLabelsM.get());
  scroll->AddRow(pSystemValuesM.get());
  scroll->SetArrows(1, 1, 1, 1);
  AddKeySequence(kHiddenKeys, 0);
  return 0;
}

// Rows are appended, so both lists are emptied first; otherwise each refill would add the whole
// page again. The order of the calls is the order on screen.
void SetupSystemDiagContext::UpdateData() {
  ListControl* labels = pSystemLabelsM.get();
  ListControl* values = pSystemValuesM.get();
  if (labels) labels->RemoveAll();
  if (values) values->RemoveAll();

  ref<ZelString> cardTest = RmGetString(kCardTestValue);
  AddPair(labels, values, kCardTestLabel, cardTest.get());
  ref<ZelString> subscriber;
  GetSubscriberInfoText(&subscriber, Pool(), nullptr);
  SystemInfoRows::AddSubscriberInfo(labels, values, subscriber.get());
  SystemInfoRows::AddIrdSerialNumber(labels, values);
  SystemInfoRows::AddSoftwareVersion(labels, values);
  // getenv gives null when the variable is not set, and PromVersionText turns that into "? ".
  ref<ZelString> prom = new (Pool()) ZelString(PromVersionText(getenv("PROMVERSION")).c_str());
  AddPair(labels, values, kPromLabel, prom.get());

  const int32_t inputs = InputCount();
  for (int32_t input = 0; input < inputs; input++) {
    ref<CardTestAnswer> answer = new (Pool()) CardTestAnswer();
    // One exchange serves two rows for input 0: result 3 gives the tuner status and result 1 the
    // signal. Later inputs add only a signal row.
    const bool answered = RunCardTest(Pool(), input, kTestTunerStatus, answer.get());
    uint8_t v = 0;
    if (input == 0) {
      ref<ZelString> status;
      // Only 0 and 1 have a text. Any other value, like a missing result, leaves status null, and
      // AddPair then shows kNoValue.
      if (answered && answer->GetResult3(&v) && v <= 1) status = RmGetString(v == 0 ? kTunerStatusGood : kTunerStatusBad);
      AddPair(labels, values, kTunerStatusLabel, status.get());
    }
    // Without an answer the row is still this input's.
    const int32_t tuner = answered ? answer->GetTunerBit() : input;
    ref<ZelString> label;
    // Tuners count from 0 in the answer and from 1 on screen, so input 1 without an answer is
    // labelled 2.
    RmFormatChecked(&label, Pool(), kTunerSignalFormat, "d", tuner + 1);
    ref<ZelString> signal;
    if (answered && answer->GetResult1(&v)) {
      char text[16];
      // The result is a byte and can reach 255, so it is capped: 180 is shown as 100.
      snprintf(text, sizeof text, "%d", v > kSignalMax ? kSignalMax : v);
      signal = new (Pool()) ZelString(text);
    }
    AddPair(labels, values, label.get(), signal.get());
  }

  ref<ZelString> fixed = RmGetString(kFixedValue);
  AddPair(labels, values, kFixedLabelA, fixed.get());
  AddPair(labels, values, kFixedLabelB, fixed.get());
  ref<ZelString> dial;
  ref<ZelString> waiting;
  GetDialPrefix(Pool(), &dial);
  GetCallWaitingPrefix(Pool(), &waiting);
  // Either prefix may be null and then counts as empty. With "9," and "*70," the row shows
  // "9,*70,"; only when both are empty does it show kNoPrefix.
  std::string prefix = std::string(dial ? dial->Utf8() : "") + (waiting ? waiting->Utf8() : "");
  ref<ZelString> prefixText =
      prefix.empty() ? RmGetString(kNoPrefix) : ref<ZelString>(new (Pool()) ZelString(prefix.c_str()));
  AddPair(labels, values, kPrefixLabel, prefixText.get());

  // The count is set after the last row is added. The labels' count serves both lists, since each
  // row went to both.
  if (auto* scroll = static_cast<ScrollListBehavior*>(scrollM.get()))
    scroll->SetItemCount(labels ? labels->GetItemCount() : 0);
}

// With a count of 0 the loop in UpdateData does not run, so the page has no tuner rows at all, the
// status row included.
int32_t SetupSystemDiagContext::InputCount() {
  ref<TvVideoManager> video = GetVideoManager();
  ref<TvVideoManager::VideoStatus> status = video ? video->GetVideoStatus(Pool()) : nullptr;
  return status ? status->nInputM : 0;
}

// Clears the region on every call, whatever the first argument, because after a scroll the rows
// are drawn where other rows stood.
void SetupSystemDiagContext::DisplayEverything(int32_t, int32_t, int32_t slideIn) {
  VxOsdRegion* main = GetMainRegion();
  if (main) main->GetOsdRegion()->FillClip(0);
  if (main) {
    if (pSystemLabelsM) pSystemLabelsM->Draw();
    if (pSystemValuesM) pSystemValuesM->Draw();
  }
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (slideIn) SlideIn(0);
  if (pArrowCtrlM) pArrowCtrlM->Draw();
  if (drawingM) drawingM->Update();
}

void SetupSystemDiagContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  SetupBaseContext::Enter(args, previousId, previous);
  // Hidden mode lasts for one visit only, and the heartbeat count restarts, so the first timed
  // refill comes 20 heartbeats after entry.
  fHiddenM = 0;
  nHeartbeatsM = 0;
  UpdateData();
  if (auto* scroll = static_cast<ScrollListBehavior*>(scrollM.get())) scroll->SetTopIndex(0);
  PlayLeadIn(args);
  // A list to read, not to choose from: only the page arrows.
  if (pArrowCtrlM) pArrowCtrlM->SetArrowState(7, 1, 1, 1, 1, 1);
  DisplayEverything(1, 0, 1);
}

void SetupSystemDiagContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  SetupBaseContext::Exit(args);
}

// OnSurf takes the opposite sense, so down 1 becomes up 0; both kinds of key then scroll by the
// same amount.
void SetupSystemDiagContext::OnUpDown(int32_t down) { OnSurf(down ? 0 : 1); }

void SetupSystemDiagContext::OnSurf(int32_t up) {
  auto* scroll = static_cast<ScrollListBehavior*>(scrollM.get());
  // At either end of the list the page bonks and is not redrawn.
  if (!scroll || scroll->AtLimit(up)) return PlayBonk();
  if (up)
    scroll->ScrollUp(1, kVisibleRows);
  else
    scroll->ScrollDown(1, kVisibleRows);
  DisplayEverything(0, 0, 0);
}

// LEFT and RIGHT do the same: they reset navigation to kItemCentral and open kItemSystemInfo from
// there, so the destination does not depend on how this page was reached.
void SetupSystemDiagContext::OnLeftRight(int32_t) {
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : pNavigationM;
  if (!navigation) return;
  navigation->ResetTo(kItemCentral);
  navigation->GotoMenuItem(kItemSystemInfo, nullptr);
}

// In hidden mode 0 and 1 play a sound and the other digits do nothing; outside it every digit
// bonks.
void SetupSystemDiagContext::OnNumber(int32_t digit) {
  if (!fHiddenM) return PlayBonk();
  if (digit == 0 || digit == 1) PlaySound(kDigitSound);
}

int32_t SetupSystemDiagContext::OnBackDoor(int32_t) {
  fHiddenM = 1;
  return 1;
}

void SetupSystemDiagContext::OnHeartbeat() {
  nHeartbeatsM++;
  // Comes before the early return so that the base handler runs on each heartbeat, not just on
  // those that refill, such as 20, 40 and 60.
  VxContext::OnHeartbeat();
  if (nHeartbeatsM % kRefillHeartbeats != 0) return;
  UpdateData();
  DisplayEverything(1, 0, 0);
}

int32_t SetupSystemDiagContext::OnCamMessage(CamMsg* message) {
  const uint16_t command = message ? message->GetCommand() : 0;
  int32_t handled = 0;
  if (command == kCardInserted || command == kCardRemoved) {
    UpdateData();
    DisplayEverything(1, 0, 0);
    handled = 1;
  }
  // The base call stands first in the expression so that it also runs for insertion and removal;
  // written the other way round, the || would skip it once handled is 1.
  return SetupBaseContext::OnCamMessage(message) || handled;
}

// Asks for input 0 only. A failed exchange and an answer without a full data block both end in the
// kNoTestData text.
std::string SetupSystemDiagContext::TestDataText() {
  ref<CardTestAnswer> answer = new (Pool()) CardTestAnswer();
  uint8_t block[kDataBlockBytes];
  if (!RunCardTest(Pool(), 0, kTestDataBlock, answer.get()) || !answer->GetDataBlock(block, kDataBlockBytes))
    return RmGetString(kNoTestData)->Utf8();
  std::string text;
  for (int32_t i = 0; i < kDataBlockBytes; i++) {
    // The card's bytes go to the font as text: only printable ones.
    const uint8_t c = block[i];
    // Zero bytes become dots too, so the c_str() in ShowTestData does not cut the text short.
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    // Sets the bytes in groups of four: 257 bytes make 64 full groups and one byte over, 321
    // characters with the spaces.
    if (i % 4 == 3) text += ' ';
  }
  return text;
}

void SetupSystemDiagContext::ShowTestData(const std::string& text) {
  VxOsdRegion* main = GetMainRegion();
  // The font is set on the region before BreakTextToWidth is given that region, so that the lines
  // are measured in the size chosen here.
  if (main && main->GetOsdRegion()) main->GetOsdRegion()->SetFont(kTextFontFranklin, 20, 0, 0, 0);
  const std::string body = BreakTextToWidth(main, text.c_str(), kDialogTextWidth);
  ref<ZelString> title = RmGetString(kTestDataTitle);
  const RmId choices[1] = {kOk};
  RunSatelliteMessageDialog(pDialogsM, Rect(0, 0, 664, 72), title.get(), body, choices, 1);
}

void SetupSystemDiagContext::OnSelect() {
  ShowTestData(TestDataText());
  // Once ShowTestData returns, the page is gathered afresh and drawn over whatever the dialog left
  // on the region.
  UpdateData();
  DisplayEverything(1, 0, 0);
}

void SetupSystemDiagContext::DumpState(ZelDumper* dumper) {
  SetupBaseContext::DumpState(dumper);
  dumper->DumpInt("nHeartbeatsM", nHeartbeatsM);
  dumper->DumpInt("fHiddenM", fHiddenM);
  // Each list is dumped within its own Begin and End, and only if Initialize made it.
  if (pSystemLabelsM) {
    dumper->Begin("pSystemLabelsM");
    pSystemLabelsM->DumpState(dumper);
    dumper->End();
  }
  if (pSystemValuesM) {
    dumper->Begin("pSystemValuesM");
    pSystemValuesM->DumpState(dumper);
    dumper->End();
  }
}

ZelStatus MakeSetupSystemDiagContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SetupSystemDiagContext(row);
  return 0;
}

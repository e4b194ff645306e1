// The error screen: what failed, and the way back.
#include "ui/guide/errorcontext.h"

#include "graphics/vxosdscreen.h"
#include "runtime/backtrace.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/recordingtexts.h"

namespace {

// Shows the title, text and detail of the error record held by the context manager, and on SELECT
// or RIGHT goes to the context that the record names. Initialize builds the controls once; each
// Enter logs, sounds the alarm and has DisplayEverything fill them afresh from the record.
// ReturnId checks the record's target before OnSelect uses it.
const UiResourceText kTexts[] = {
    {ErrorContext::kDefaultTitle, "Error"},
    {ErrorContext::kBottomLine, "Press SELECT to continue."},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr int32_t kBacktraceDepth = 8;

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

}  // namespace

ErrorContext::ErrorContext(const ContextRow* row) : VxContext(row) {}

ErrorContext::~ErrorContext() = default;

ZelStatus ErrorContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  VxOsdRegion* front = GetMainRegion();
  // Falls back to the main region when there is no background region, so the title has somewhere
  // to be drawn.
  VxOsdRegion* back = GetBackgroundRegion() ? GetBackgroundRegion() : front;
  const OsdColor amber(218, 149, 73, 255);
  if (back) back->SetColorRamp(amber, amber, 0, 0);
  TextStyle title{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
  pTitleTextM = new (Pool()) TextControl(back, title);
  pTitleTextM->SetShadow(2, 5);
  pErrortitleTextM = new (Pool()) TextControl(XYWH(111, 55, 480, 40), front, nullptr, kTextFontFranklin, 24);
  pDescTextM = new (Pool()) TextControl(XYWH(111, 100, 464, 178), front, nullptr, kTextFontFranklin, 22);
  pDescTextM->SetWordWrap(1);
  pBottomTextM = new (Pool()) TextControl(XYWH(111, 280, 488, 40), front, nullptr, kTextFontFranklin, 22);
  selectorM = new (Pool()) SelectorControl(XYWH(0, 276, 500, 40), front);
  selectorM->SetImages(MenuSelectorImages);
  return 0;
}

void ErrorContext::Enter(ContextArgs* args, int32_t, BaseContext*) {
  ref<ZelString> trace;
  // The call path is logged on entry because the record on screen doesn't tell which code led
  // here.
  ZelBacktraceString(&trace, Pool(), kBacktraceDepth, 0);
  ZelLog(0, 5, "error", "Entered ERROR context: %s", trace ? trace->Utf8() : "");
  PlayLeadIn(args);
  PlaySound(kErrorSound);
  // Keys pressed before the screen came up are dropped, or a waiting SELECT would dismiss the
  // error before it could be read.
  if (pContextsM) pContextsM->FlushInputEvents();
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
}

void ErrorContext::Exit(ContextArgs* args) {
  FillSegmentList(args);
  VxContext::Exit(args);
}

// The code must have a context row and be above 1: a record left at 0 leads to the main menu, as
// does a number that no row has.
int32_t ErrorContext::ReturnId() const {
  int32_t id = pContextsM ? pContextsM->GetErrorCode() : 0;
  // A record without a way back must not strand the viewer here.
  return FindContextRow(id) && id > 1 ? id : kContextMainMenu;
}

// RIGHT counts as SELECT; LEFT is refused, since the record gives only one way on.
void ErrorContext::OnLeftRight(int32_t right) {
  if (!right) return PlayBonk();
  OnSelect();
}

void ErrorContext::OnSelect() {
  if (!pContextsM) return;
  int32_t id = ReturnId();
  // Logged only when the main menu was put in place of the record's own target.
  if (id != pContextsM->GetErrorCode())
    ZelLog(0, 4, "error", "ErrorContext: error record returns to %d, going to %d", pContextsM->GetErrorCode(), id);
  pContextsM->GotoContext(id, 0, nullptr);
}

// Does nothing before Initialize has made the controls. Without a context manager it still shows
// the default title over blank texts.
void ErrorContext::DisplayEverything(int32_t, int32_t, int32_t) {
  if (!pTitleTextM) return;
  ref<ZelString> title, text, detail;
  if (pContextsM) {
    title = pContextsM->GetErrorTitle();
    text = pContextsM->GetErrorText();
    detail = pContextsM->GetErrorDetail();
  }
  if (!title) title = RmGetString(kDefaultTitle);
  TextControl* controls[] = {pTitleTextM.get(), pErrortitleTextM.get(), pDescTextM.get()};
  ZelString* texts[] = {title.get(), text.get(), detail.get()};
  // The controls outlive a visit, so a part missing from this record is set to an empty string;
  // skipping it would leave the words of the previous error standing.
  for (int32_t i = 0; i < 3; i++) {
    controls[i]->Invalidate();
    if (texts[i]) controls[i]->SetText(texts[i]);
    else controls[i]->SetTextCStr("");
  }
  pBottomTextM->Invalidate();
  pBottomTextM->SetText(RmGetString(kBottomLine).get());
  pTitleTextM->Draw();
  pErrortitleTextM->Draw();
  pDescTextM->Draw();
  // The selector's area overlaps the bottom line, so it is drawn first and the text goes on top.
  selectorM->Draw();
  pBottomTextM->Draw();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ErrorContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTitleTextM", pTitleTextM.get());
  BaseControl::DumpNamedControl(dumper, "pErrortitleTextM", pErrortitleTextM.get());
  BaseControl::DumpNamedControl(dumper, "pDescTextM", pDescTextM.get());
  BaseControl::DumpNamedControl(dumper, "pBottomTextM", pBottomTextM.get());
}

ZelStatus MakeErrorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ErrorContext(row);
  return 0;
}

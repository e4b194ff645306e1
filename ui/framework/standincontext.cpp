// Stand-in screens for registry rows whose screens come later.
#include "ui/framework/standincontext.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "graphics/vxosdscreen.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/textcontrol.h"

namespace {

constexpr int32_t kTextSize = 20;
constexpr int32_t kLineHeight = 30;

// A null string reads as the empty text, so callers can pass an unset error field straight
// through.
const char* TextOf(const ref<ZelString>& s) { return s ? s->Utf8() : ""; }

}  // namespace

std::string StandInTitle(const char* className) {
  std::string name = className ? className : "";
  // Only a trailing "Context" is cut, and not when it is the whole name: "Context" alone keeps its
  // word instead of becoming an empty title.
  size_t at = name.rfind("Context");
  if (at != std::string::npos && at > 0 && at + 7 == name.size()) name.erase(at);
  std::string words;
  for (size_t i = 0; i < name.size(); i++) {
    bool upper = isupper(static_cast<unsigned char>(name[i])) != 0;
    bool nextLower = i + 1 < name.size() && islower(static_cast<unsigned char>(name[i + 1])) != 0;
    bool prevLower = i > 0 && islower(static_cast<unsigned char>(name[i - 1])) != 0;
    // A capital opens a new word after a small letter or before one, so a run of capitals stays
    // together: "TVGuide" becomes "TV Guide", with the break at the G and none at the V.
    if (i > 0 && upper && (prevLower || nextLower)) words += ' ';
    words += name[i];
  }
  return words;
}

StandInContext::StandInContext(const ContextRow* row) : VxContext(row) {}

StandInContext::~StandInContext() = default;

void StandInContext::DrawLine(int32_t line, const char* text) {
  // Checked before linesM is indexed. Without a main region there is nothing to parent the control
  // to, so the call does nothing.
  if (line < 0 || line >= kLines || !GetMainRegion()) return;
  if (!linesM[line]) {
    Rect rect(60, 10 + line * kLineHeight, 660, 10 + (line + 1) * kLineHeight);
    linesM[line] = new (Pool()) TextControl(rect, GetMainRegion(), nullptr, kTextFontFranklin, kTextSize);
  }
  linesM[line]->Invalidate();
  linesM[line]->SetTextCStr(text);
  linesM[line]->Draw();
}

void StandInContext::Enter(ContextArgs*, int32_t, BaseContext*) {
  DrawLine(0, StandInTitle(ClassName()).c_str());
  if (drawingM) drawingM->Update();
}

void StandInContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpCString("class", ClassName());
}

void ErrorStandInContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  if (pContextsM) {
    DrawLine(1, TextOf(pContextsM->GetErrorTitle()));
    DrawLine(2, TextOf(pContextsM->GetErrorText()));
    DrawLine(3, TextOf(pContextsM->GetErrorDetail()));
  }
  StandInContext::Enter(args, previousId, previous);
}

void ErrorStandInContext::DumpState(ZelDumper* dumper) {
  StandInContext::DumpState(dumper);
  if (!pContextsM) return;
  dumper->DumpString("title", pContextsM->GetErrorTitle().get());
  dumper->DumpString("text", pContextsM->GetErrorText().get());
  dumper->DumpString("detail", pContextsM->GetErrorDetail().get());
  dumper->DumpInt("returnId", pContextsM->GetErrorCode());
}

ZelStatus MakeStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) StandInContext(row);
  return 0;
}

ZelStatus MakeErrorStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ErrorStandInContext(row);
  return 0;
}

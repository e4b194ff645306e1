// The message box widget.
#include "ui/framework/messagecontrol.h"

#include "graphics/resourcemanager.h"
#include "runtime/zelthread.h"

MessageControl::MessageControl(VxOsdRegion* region, const Rect& rect, uint32_t pictureId, const Rect& textRect,
                               int32_t priority, int32_t movable, const TextStyle* style)
    : BaseWidget(rect, region),
      regionCopyM(region),
      nPictureM(pictureId),
      textRectM(textRect),
      nCountDownM{-1, -1},
      fAbsoluteTextM(0) {
  ZelMempool* pool = ZelThread::CurrentPool();
  if (style) {
    textM = new (pool) TextControl(region, *style, nullptr);
    textM->SetShadow(2, 13);
  } else {
    textM = new (pool) TextControl(rect, region, nullptr, kTextFontFranklin, 20);
    textM->SetWordWrap(0);
    textM->SetAlignment(kTextAlignCenter, kTextVAlignCenter);
    textM->SetShadow(-1, 0);
  }
  SetPriority(priority);
  SetMovable(movable);
}

MessageControl::~MessageControl() = default;

void MessageControl::SetText(ZelString* text) {
  textM->SetText(text);
  SetDirty(1);
}

void MessageControl::SetTextId(uint32_t id) {
  ref<ZelString> text = RmGetString(id);
  SetText(text.get());
}

void MessageControl::SetTextRect(const Rect& rect) {
  textRectM = rect;
  SetDirty(1);
}

void MessageControl::SetPicture(uint32_t id) {
  nPictureM = id;
  SetDirty(1);
}

int32_t MessageControl::CountDown() {
  int32_t value = nCountDownM[0];
  nCountDownM[0] = value > 0 ? value - 1 : -1;
  return value;
}

void MessageControl::Draw() {
  Invalidate();
  Rect r = textRectM;
  if (!fAbsoluteTextM) r.Offset(rectM.left, rectM.top);
  textM->SetRect(r);
  if (nPictureM) UiDrawResourceImage(regionM.get(), nPictureM, rectM.left, rectM.top, 1);
  textM->Draw();
}

// A box the manager does not show has nothing on screen: its text is
// dumped only while shown, as a person would read it.
void MessageControl::DumpState(ZelDumper* dumper) {
  if (GetShown()) textM->DumpState(dumper);
}

#pragma once
// The message box over video: an optional picture and a text in a widget.
// The viewing screens' lost-signal and on-screen message boxes derive from
// it and use its two count-downs.
#include <cstdint>

#include "ui/framework/basewidget.h"
#include "ui/framework/textcontrol.h"

class MessageControl : public BaseWidget {
 public:
  // REQUIRES: made by operator new (size, pool); region not null. Without
  // a style the text fills the widget's rectangle, size 20, centred both
  // ways, without shadow; a given style gets shadow 2 in colour 13. The
  // text rectangle is relative to the widget unless set absolute.
  MessageControl(VxOsdRegion* region, const Rect& rect, uint32_t pictureId, const Rect& textRect,
                 int32_t priority, int32_t movable, const TextStyle* style);
  ~MessageControl() override;
  void Draw() override;
  // The text control's dump.
  void DumpState(ZelDumper* dumper) override;

  void SetText(ZelString* text);
  void SetTextId(uint32_t id);
  void SetTextRect(const Rect& rect);
  void SetAbsoluteTextRect(int32_t flag) { fAbsoluteTextM = flag; }
  void SetPicture(uint32_t id);
  // The first counter's value; stores one less while above 0, else -1.
  int32_t CountDown();
  void SetCountDown(int32_t value) { nCountDownM[0] = value; }
  void SetSecondCountDown(int32_t value) { nCountDownM[1] = value; }
  int32_t GetSecondCountDown() const { return nCountDownM[1]; }
  void ResetCountDowns() { nCountDownM[0] = nCountDownM[1] = -1; }
  TextControl* GetTextControl() const { return textM.get(); }

 private:
  ref<TextControl> textM;
  ref<VxOsdRegion> regionCopyM;
  uint32_t nPictureM;
  Rect textRectM;
  Rect secondRectM;
  int32_t nCountDownM[2];
  int32_t fAbsoluteTextM;
};

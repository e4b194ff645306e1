// uigallery: one of each toolkit control on the box's on-screen display.
//
//   uigallery
//
// Attaches to the OSD device of the box under "KELU_ROOT" (made by mkosd),
// loads the built-in faces from "KELU_ROOT/tvlib/font" and draws, in two
// regions of one screen: a list with its arrows, highlight and separator,
// column text with position marks, a two-part channel number, a masked
// code row, a meter, a progress bar, a thermometer and the letter grid on
// the left; a message box over a code entry dialog on the right. The
// screen is pushed to the device, which tools/osdsnap saves as a PNG.
// Pictures and texts with resource ids come from the box's resource groups;
// without a box database they are left out (ids shown).
// Exit status 1 when the OSD cannot be attached.
#include <cstdio>
#include <initializer_list>

#include "graphics/osd.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/tvkeycode.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/dialogcontrol.h"
#include "ui/framework/digitcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/messagecontrol.h"
#include "ui/framework/meter.h"
#include "ui/framework/textcontrol.h"

namespace {

const OsdColor kWhite(235, 235, 235, 255);
const OsdColor kPanel(40, 48, 96, 255);

void DrawList(ZelMempool* pool, VxOsdRegion* region) {
  ListLayout layout{Rect(20, 30, 330, 150), 25, 4, 5};
  ref<ListControl> list = new (pool) ListControl(region, layout);
  for (const char* s : {"Evening News", "Weather", "Late Movie", "Sports Desk", "Cartoons", "Documentary"})
    list->AddTextItemCStr(s, nullptr, -1, 20);
  list->GetBehavior()->SetItemCount(list->GetItemCount());
  list->SetTopIndex(1);
  list->SetSelection(2);
  list->SetHighlight(1, 4);
  list->SetArrowsFlag(1);
  list->SetArrowOffsets(300, 0, 0);
  list->AddSeparator(1);
  list->Draw();
}

void DrawColumns(ZelMempool* pool, VxOsdRegion* region) {
  ref<ZelString> text = new (pool) ZelString("Evening News\t<200>18:00\nA very long film title indeed\t<200>20:15");
  ref<TextControl> t = new (pool) TextControl(Rect(20, 160, 340, 205), region, text.get(), kTextFontFranklin, 20);
  t->SetColumnMode(1);
  t->Draw();
}

void DrawChannel(ZelMempool* pool, VxOsdRegion* region) {
  ref<ChannelTextControl> c = new (pool) ChannelTextControl(Rect(20, 215, 110, 250), region, nullptr,
                                                            kTextFontFranklin, 32);
  c->SetSatellite(1);  // two-part numbers, and no lineup to read
  c->PrimeChannelNum(static_cast<int32_t>(0x80000000u | 3u << 16 | 5u));
  c->Draw();
}

void DrawDigits(ZelMempool* pool, VxOsdRegion* region) {
  ref<DigitControl> d = new (pool) DigitControl(region, Rect(110, 210, 340, 280), 4, 1, 0, 0, -1, -1);
  d->SetSatellite(1);
  d->SetDigits("12");
  d->Draw();
}

void DrawMeters(ZelMempool* pool, VxOsdRegion* region) {
  ref<MeterControl> m = new (pool) MeterControl(region, Rect(20, 285, 340, 300), 10, 2, 0, 100, 0, 0);
  m->SetValue(70);
  m->Draw();
  ref<ProgressControl> p = new (pool) ProgressControl(Rect(20, 305, 340, 320), region);
  p->SetPercent(60);
  p->Draw();
  ListLayout layout{Rect(20, 325, 340, 345), 10, 1, 2};
  ref<ThermometerControl> t = new (pool) ThermometerControl(region, layout, 1, 70, 0, 2);
  t->Draw();
}

// The letters six to a row: the screens' own grid is 4 x 10 cells of 26
// pixels or more, taller than the gallery's corner; each cell here is as
// wide and as high as its 22-point text ("DEL" starts 16 pixels in).
const uint8_t kGalleryLetters[6 * 5] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
                                        'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '0', 32, 12, 8};

void DrawGrid(ZelMempool* pool, VxOsdRegion* region) {
  ref<TextGridControl> letters = new (pool) TextGridControl(Rect(20, 346, 340, 478), region);
  letters->SetLayout(kGalleryLetters, 6, 5);
  letters->Draw();
}

// The message box above the dialog, in the dialog's region.
void DrawMessage(ZelMempool* pool, VxOsdRegion* region) {
  TextStyle style{Rect(0, 0, 300, 90), kTextFontFranklin, 18, 1, 0, kTextAlignCenter, kTextVAlignCenter, nullptr};
  ref<MessageControl> message = new (pool) MessageControl(region, Rect(20, 10, 320, 100), 0, Rect(0, 0, 300, 90),
                                                          WIDGET_PRI_BANNER, 0, &style);
  ref<ZelString> text = new (pool) ZelString("The recording has started.");
  message->SetText(text.get());
  message->Draw();
}

// The code entry as the unlock dialog shows it, two digits typed: the
// prompt, the boxes (masked) and the left arrow beside them. The tour's
// screens show the choice dialogs; a code entry needs a lock code set.
void DrawCodeEntry(ZelMempool* pool, VxOsdRegion* region) {
  TextStyle title{Rect(20, 120, 340, 150), kTextFontFranklin, 24, 0, 0, kTextAlignLeft, kTextVAlignTop,
                  "Enter your code"};
  TextStyle desc{Rect(20, 160, 340, 290), kTextFontFranklin, 18, 1, 0, kTextAlignLeft, kTextVAlignTop,
                 "This channel is locked. Enter the four-digit code to watch it."};
  ref<DialogControl> d = new (pool) DialogControl(Rect(0, 0, 360, 464), 4, region, region, nullptr, &title, &desc,
                                                  nullptr, nullptr, 0, DialogControl::kKindCode, 1, 1, nullptr);
  d->GetDigits()->SetSatellite(1);  // masked as "*": the mask character is a resource
  int32_t redraw = 0;
  for (int32_t key : {TVKEY_NUM1, TVKEY_NUM2}) d->HandleDigitKey(key, &redraw);
  d->Draw();
  // The dialog leaves its background clear for the video under it; the
  // gallery has none, so it stands on black as over a dark picture.
  region->GetOsdRegion()->SetColor(0, OsdColor(0, 0, 0, 255));
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    fprintf(stderr, "usage: uigallery\n");
    return 2;
  }
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("uigallery", 8 * 1024 * 1024, nullptr, &pool) != 0) {
    fprintf(stderr, "uigallery: no memory pool\n");
    return 1;
  }
  ZelThread* main = ZelThread::CreateMainThread(pool, "uigallery");
  (void)main;
  OsdManager::Create(pool);
  if (Osd::Create(pool) != 0 || CreateUiLibGlobals() != 0) {
    fprintf(stderr, "uigallery: no OSD under the box root (run mkosd first)\n");
    return 1;
  }
  VxOsdManager::Create(pool);
  if (TvFontManagerInit(pool) != 0) fprintf(stderr, "uigallery: no font manager; texts are left out\n");

  ref<VxOsdScreen> screen = new (pool) VxOsdScreen();
  ref<VxOsdRegion> left = screen->CreateRegion(0, 0, 360, 480);
  ref<VxOsdRegion> right = screen->CreateRegion(360, 0, 360, 480);
  left->SetColorRamp(kWhite, kPanel, 0, 0);
  left->GetOsdRegion()->SetColor(3, OsdColor(200, 200, 80, 255));
  left->GetOsdRegion()->SetColor(4, OsdColor(230, 160, 60, 255));
  left->GetOsdRegion()->SetColor(9, kPanel);
  left->GetOsdRegion()->FillRect(Rect(0, 0, 360, 480), 9);
  DrawList(pool, left.get());
  DrawColumns(pool, left.get());
  DrawChannel(pool, left.get());
  DrawDigits(pool, left.get());
  DrawMeters(pool, left.get());
  DrawGrid(pool, left.get());
  DrawCodeEntry(pool, right.get());
  DrawMessage(pool, right.get());
  screen->Update();
  printf("uigallery: list, column text, channel number, masked code row, meter, progress bar, thermometer, "
         "letter grid, message box, code entry dialog\n");
  return 0;
}

// List rows: text with an optional icon, images of three kinds, and option
// rows whose current value steps with or without wrapping.
#include "ui/framework/listitem.h"

#include <cstdio>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbchannellist.h"
#include "graphics/imagecache.h"
#include "graphics/resourcemanager.h"
#include "graphics/osdregion.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "ui/framework/textcontrol.h"

namespace {

constexpr int32_t kIconGap = 3;

void CopyFont(char* out, size_t size, const char* font) { snprintf(out, size, "%s", font ? font : kTextFontFranklin); }

// One text drawn in a rectangle by a text control that erases nothing.
void DrawTextIn(VxOsdRegion* region, const Rect& rect, ZelString* text, const char* font, int32_t size,
                int32_t hAlign, int32_t vAlign, int32_t columnMode, int32_t ellipsis) {
  if (!text) return;
  ref<TextControl> t = new (region->Pool()) TextControl(rect, region, text, font, size);
  t->SetTransparent(1);
  t->SetAlignment(hAlign, vAlign);
  t->SetWordWrap(0);
  t->SetEllipsis(ellipsis);
  t->SetColumnMode(columnMode);
  t->Draw();
}

}  // namespace

// --- ListItem ---

ListItem::ListItem() : ZelCore(kOwnerOsd), nXOffsetM(0), nYOffsetM(0), fPreDrawM(0), nValueM(0), nWordM(0) {}

ListItem::~ListItem() = default;

void ListItem::PreDraw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) {
  (void)region;
  (void)row;
  (void)drawArgument;
  (void)selected;
}

void ListItem::DumpState(ZelDumper* dumper) { (void)dumper; }

// --- TextListItem ---

TextListItem::TextListItem(ZelString* text, int32_t size, const char* font, int32_t hAlign, int32_t vAlign,
                           int32_t columnMode, int32_t rampType, uint32_t iconId)
    : textM(text),
      nSizeM(size & 0xff),
      nHAlignM(hAlign),
      nVAlignM(vAlign),
      fColumnModeM(columnMode),
      fEllipsisM(1),
      nRampTypeM(rampType),
      nIconM(iconId) {
  CopyFont(aFontM, sizeof aFontM, font);
}

TextListItem::~TextListItem() = default;

void TextListItem::SetText(ZelString* text) { textM = text; }

void TextListItem::Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) {
  (void)drawArgument;
  (void)selected;
  Rect textRect = row;
  if (nIconM) {
    Rect icon = UiDrawResourceImage(region, nIconM, row.left + nXOffsetM, row.top + nYOffsetM, 1);
    textRect.left += icon.Width() + kIconGap;
  }
  if (nRampTypeM != -1) region->GetOsdRegion()->SetCurrentRamp(nRampTypeM);
  DrawTextIn(region, textRect, textM.get(), aFontM, nSizeM, nHAlignM, nVAlignM, fColumnModeM, fEllipsisM);
}

void TextListItem::DumpState(ZelDumper* dumper) {
  if (textM) dumper->DumpField("string", "%s", textM->Utf8());
}

// --- ImageListItem ---

ImageListItem::ImageListItem(uint32_t resourceId)
    : nKindM(kKindResource), nFileM(0), nFormatM(0), nResourceM(resourceId) {}

ImageListItem::~ImageListItem() = default;

void ImageListItem::SetImageResource(uint32_t id) {
  nKindM = kKindResource;
  nResourceM = id;
}

void ImageListItem::SetImageFile(uint32_t fileId, int32_t format) {
  nKindM = kKindFile;
  nFileM = fileId;
  nFormatM = format;
}

void ImageListItem::SetImageObject(ImageCacheItem* image) {
  nKindM = kKindText;
  imageM = image;
  nFormatM = kImageFormatPng;
}

void ImageListItem::SetText(ZelString* text, int32_t format) {
  nKindM = kKindText;
  textM = text;
  nFormatM = format;
}

void ImageListItem::Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) {
  (void)selected;
  int32_t x = row.left + nXOffsetM, y = row.top + nYOffsetM;
  switch (nKindM) {
    case kKindText:
      if (nFormatM != kImageFormatPng) return;
      if (imageM)
        UiDrawImage(region, imageM.get(), x, y, drawArgument);
      else
        DrawTextIn(region, Rect(x, y, row.right, row.bottom), textM.get(), kTextFontFranklin,
                   row.Height() & 0xff, kTextAlignLeft, kTextVAlignTop, 0, 1);
      return;
    case kKindResource:
      UiDrawResourceImage(region, nResourceM, x, y, drawArgument);
      return;
    case kKindFile:
      if (nFormatM == kImageFormatPng) region->DrawImageFile(x, y, nFileM, false, false, drawArgument == 0);
      return;
    default:
      ZelRtAssert(false, "Draw");
  }
}

void ImageListItem::DumpState(ZelDumper* dumper) {
  dumper->DumpField("type", "%d", nKindM);
  dumper->DumpField("format", "%d", nFormatM);
  dumper->DumpField("idFile", "%ld", static_cast<long>(static_cast<int32_t>(nFileM)));
  dumper->DumpField("idResource", "0x%x", nResourceM);
}

// --- OptionListItem ---

OptionListItem::OptionListItem(int32_t xOffset, int32_t size, const char* font, int32_t wrap, int32_t columnMode)
    : nCurrentM(0), fWrapM(wrap), nSizeM(size & 0xff), fColumnModeM(columnMode) {
  nXOffsetM = xOffset;
  CopyFont(aFontM, sizeof aFontM, font);
}

OptionListItem::~OptionListItem() = default;

void OptionListItem::AddOption(ZelString* text) {
  if (!optionsM) optionsM = new (Pool()) ZelStringList();
  optionsM->Add(text);
}

void OptionListItem::AddOptionCStr(const char* utf8) {
  ref<ZelString> s = new (Pool()) ZelString(utf8 ? utf8 : "");
  AddOption(s.get());
}

void OptionListItem::SetChoices(ZelStringList* choices) {
  optionsM = choices;
  nCurrentM = 0;
}

int32_t OptionListItem::GetOptionCount() const { return optionsM ? optionsM->Count() : 0; }

void OptionListItem::SetCurrentOption(int32_t i) {
  if (i >= 0 && i < GetOptionCount()) nCurrentM = i;
}

ref<ZelString> OptionListItem::GetCurrentChoice() const {
  if (GetOptionCount() < 1) return nullptr;
  ref<ZelString> s;
  optionsM->Index(&s, nCurrentM);
  return s;
}

int32_t OptionListItem::NextOption() {
  int32_t n = GetOptionCount();
  if (n == 0) return 0;
  if (nCurrentM + 1 < n) {
    nCurrentM++;
    return 1;
  }
  if (!fWrapM) return 0;
  nCurrentM = 0;
  return 1;
}

int32_t OptionListItem::PreviousOption() {
  int32_t n = GetOptionCount();
  if (n == 0) return 0;
  if (nCurrentM > 0) {
    nCurrentM--;
    return 1;
  }
  if (!fWrapM) return 0;
  nCurrentM = n - 1;
  return 1;
}

int32_t OptionListItem::AtLastOption() const {
  int32_t n = GetOptionCount();
  if (n == 1) return 1;
  if (fWrapM) return 0;
  return nCurrentM == n - 1;
}

int32_t OptionListItem::AtFirstOption() const {
  if (GetOptionCount() == 1) return 1;
  return !fWrapM && nCurrentM == 0;
}

void OptionListItem::Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) {
  (void)drawArgument;
  (void)selected;
  if (GetOptionCount() == 0) {
    DrawTextIn(region, row, labelM.get(), aFontM, nSizeM, kTextAlignLeft, kTextVAlignTop, fColumnModeM, 1);
    return;
  }
  Rect label(row.left, row.top, row.left + nXOffsetM, row.bottom);
  Rect option(row.left + nXOffsetM, row.top, row.right, row.bottom);
  DrawTextIn(region, label, labelM.get(), aFontM, nSizeM, kTextAlignLeft, kTextVAlignTop, fColumnModeM, 1);
  ref<ZelString> current = GetCurrentChoice();
  DrawTextIn(region, option, current.get(), aFontM, nSizeM, kTextAlignLeft, kTextVAlignTop, 0, 1);
}

// --- NumCallSignListItem ---

NumCallSignListItem::NumCallSignListItem(DbChannelListItem* channel, int32_t size, const char* font, int32_t gap,
                                         int32_t word1, int32_t word2)
    : fHasChannelM(channel != nullptr),
      channelM(channel),
      nNumberSizeM(size & 0xff),
      nCallSignSizeM(size & 0xff),
      nSizeM(size & 0xff),
      nGapM(gap),
      nShareM(kDefaultShare),
      nWord1M(word1),
      nWord2M(word2) {
  CopyFont(aFontM, sizeof aFontM, font);
  Format();
}

NumCallSignListItem::~NumCallSignListItem() = default;

void NumCallSignListItem::SetChannel(DbChannelListItem* channel) {
  fHasChannelM = channel != nullptr;
  if (!channel) return;
  channelM = channel;
  Format();
}

void NumCallSignListItem::Format() {
  if (!fHasChannelM || !channelM) return;
  uint32_t number = channelM->GetNumber();
  char text[48];
  if (number & 0x80000000u) {
    char delimiter = static_cast<char>(RmGetInteger(0x260013));
    snprintf(text, sizeof text, "%d%c\n%d", static_cast<int>(number & 0xffff), delimiter ? delimiter : '-',
             static_cast<int>((number >> 16) & 0x7fff));
    nNumberSizeM = nSizeM * 65 / 100;
  } else {
    snprintf(text, sizeof text, "%d", static_cast<int>(number));
    nNumberSizeM = nSizeM;
  }
  numberM = new (Pool()) ZelString(text);
  const char* callSign = channelM->GetCallsign();
  callSignM = new (Pool()) ZelString(callSign ? callSign : "");
  nCallSignSizeM = callSignM->Length() > 4 ? nSizeM * 70 / 100 : nSizeM;
}

void NumCallSignListItem::Columns(const Rect& row, Rect* number, Rect* callSign) const {
  int32_t usable = row.Width() - nGapM;
  *number = Rect(row.left, row.top, row.left + nShareM * usable / 100, row.bottom);
  *callSign = Rect(row.right - (100 - nShareM) * usable / 100, row.top, row.right, row.bottom);
}

void NumCallSignListItem::Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) {
  (void)drawArgument;
  (void)selected;
  if (!fHasChannelM || !channelM) return;
  Rect number, callSign;
  Columns(row, &number, &callSign);
  if (nShareM > 0)
    DrawTextIn(region, number, numberM.get(), aFontM, nNumberSizeM, kTextAlignLeft, kTextVAlignTop, 0, 1);
  if (nShareM < 100)
    DrawTextIn(region, callSign, callSignM.get(), aFontM, nCallSignSizeM, kTextAlignLeft, kTextVAlignTop, 0, 1);
}

void NumCallSignListItem::DumpState(ZelDumper* dumper) {
  if (!fHasChannelM || !channelM) {
    dumper->DumpField("string", "Channel EMPTY");
    return;
  }
  uint32_t n = channelM->GetNumber();
  char number[32];
  if (n == 0xffffffffu)
    snprintf(number, sizeof number, "???");
  else if (n & 0x80000000u)
    snprintf(number, sizeof number, "%d-%d", static_cast<int>(n & 0xffff), static_cast<int>((n >> 16) & 0x7fff));
  else
    snprintf(number, sizeof number, "%d", static_cast<int>(n));
  const char* callSign = channelM->GetCallsign();
  dumper->DumpField("string", "Channel %s (%s)", number, callSign ? callSign : "");
}

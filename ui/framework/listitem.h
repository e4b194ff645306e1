#pragma once
// One row of a list: the item draws itself into the row's rectangle. Text
// rows, image rows (text, resource image or image file) and option rows
// whose value cycles.
#include <cstdint>

#include "graphics/imagecache.h"
#include "graphics/osdgeometry.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class ZelDumper;

class DbChannelListItem;

class ListItem : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  ListItem();
  ~ListItem() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // selected: the row holds the list's selection.
  virtual void Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) = 0;
  // Called before Draw when the pre-draw flag is set; nothing here.
  virtual void PreDraw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected);
  virtual void DumpState(ZelDumper* dumper);

  void SetData(ZelCore* data) { dataM = data; }
  ZelCore* GetData() const { return dataM.get(); }
  void SetOffsets(int32_t x, int32_t y) {
    nXOffsetM = x;
    nYOffsetM = y;
  }
  int32_t GetXOffset() const { return nXOffsetM; }
  int32_t GetYOffset() const { return nYOffsetM; }
  void SetPreDraw(int32_t flag) { fPreDrawM = flag; }
  int32_t GetPreDraw() const { return fPreDrawM; }
  // Two user words a screen may keep with the row.
  void SetValue(int32_t value, int32_t word) {
    nValueM = value;
    nWordM = word;
  }
  int32_t GetValue() const { return nValueM; }
  int32_t GetWord() const { return nWordM; }

 protected:
  ref<ZelCore> dataM;
  int32_t nXOffsetM;
  int32_t nYOffsetM;
  int32_t fPreDrawM;
  int32_t nValueM;
  int32_t nWordM;
};

class TextListItem : public ListItem {
 public:
  static constexpr int32_t kMaxFontName = 128;

  // A null font is the FranklinGothicLight face; ramp type -1 keeps the
  // region's; icon 0 is none.
  TextListItem(ZelString* text, int32_t size, const char* font, int32_t hAlign, int32_t vAlign,
               int32_t columnMode, int32_t rampType, uint32_t iconId);
  ~TextListItem() override;
  void Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) override;
  // "string" with the text.
  void DumpState(ZelDumper* dumper) override;

  const ZelString* GetText() const { return textM.get(); }
  void SetText(ZelString* text);
  void SetEllipsis(int32_t flag) { fEllipsisM = flag; }
  int32_t GetFontSize() const { return nSizeM; }
  int32_t GetRampType() const { return nRampTypeM; }

 private:
  ref<ZelString> textM;
  char aFontM[kMaxFontName];
  int32_t nSizeM;
  int32_t nHAlignM;
  int32_t nVAlignM;
  int32_t fColumnModeM;
  int32_t fEllipsisM;
  int32_t nRampTypeM;
  uint32_t nIconM;
};

class ImageListItem : public ListItem {
 public:
  static constexpr int32_t kKindText = 1;  // also an image object (kind 1 with an image)
  static constexpr int32_t kKindResource = 2;
  static constexpr int32_t kKindFile = 3;

  // Kind 2.
  explicit ImageListItem(uint32_t resourceId);
  ~ImageListItem() override;
  // REQUIRES: kind 1, 2 or 3 (assertion "Draw").
  void Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) override;
  // "type", "format", "idFile", "idResource".
  void DumpState(ZelDumper* dumper) override;

  void SetImageResource(uint32_t id);
  void SetImageFile(uint32_t fileId, int32_t format);
  // Kind 1 with an image object (format 2).
  void SetImageObject(ImageCacheItem* image);
  // Kind 1 with a text, drawn when the format is 2.
  void SetText(ZelString* text, int32_t format);
  int32_t GetKind() const { return nKindM; }
  uint32_t GetResourceId() const { return nResourceM; }
  // For tests and screens that mend a row by hand.
  void SetKind(int32_t kind) { nKindM = kind; }

 private:
  int32_t nKindM;
  ref<ZelString> textM;
  ref<ImageCacheItem> imageM;
  uint32_t nFileM;
  int32_t nFormatM;
  uint32_t nResourceM;
};

class OptionListItem : public ListItem {
 public:
  static constexpr int32_t kMaxFontName = 128;

  // xOffset: width of the label column.
  OptionListItem(int32_t xOffset, int32_t size, const char* font, int32_t wrap, int32_t columnMode);
  ~OptionListItem() override;
  void Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) override;

  void SetLabel(ZelString* label) { labelM = label; }
  const ZelString* GetLabel() const { return labelM.get(); }
  void AddOption(ZelString* text);
  void AddOptionCStr(const char* utf8);
  void SetChoices(ZelStringList* choices);
  int32_t GetOptionCount() const;
  // Ignored outside 0 to count - 1.
  void SetCurrentOption(int32_t i);
  int32_t GetCurrentOption() const { return nCurrentM; }
  // The choice at the current index, or null without choices.
  ref<ZelString> GetCurrentChoice() const;
  // 1 when the current option moved.
  int32_t NextOption();
  int32_t PreviousOption();
  int32_t AtLastOption() const;
  int32_t AtFirstOption() const;

 private:
  ref<ZelString> labelM;
  ref<ZelStringList> optionsM;
  int32_t nCurrentM;
  int32_t fWrapM;
  char aFontM[kMaxFontName];
  int32_t nSizeM;
  int32_t fColumnModeM;
};

// A channel row: the number in the left column (a two-part number on two
// lines, smaller) and the call sign in the right one.
class NumCallSignListItem : public ListItem {
 public:
  static constexpr int32_t kMaxFontName = 128;
  static constexpr int32_t kDefaultShare = 40;

  // channel may be null (the row then draws nothing).
  NumCallSignListItem(DbChannelListItem* channel, int32_t size, const char* font, int32_t gap, int32_t word1,
                      int32_t word2);
  ~NumCallSignListItem() override;
  void Draw(VxOsdRegion* region, const Rect& row, int32_t drawArgument, int32_t selected) override;
  // "string": "Channel EMPTY", or "Channel <number> (<call sign>)".
  void DumpState(ZelDumper* dumper) override;

  void SetChannel(DbChannelListItem* channel);
  // The texts and their sizes from the channel; nothing without one.
  void Format();
  void SetShare(int32_t percent) { nShareM = percent; }
  const ZelString* GetNumberText() const { return numberM.get(); }
  const ZelString* GetCallSignText() const { return callSignM.get(); }
  int32_t GetNumberSize() const { return nNumberSizeM; }
  int32_t GetCallSignSize() const { return nCallSignSizeM; }
  // The two columns of a row rectangle.
  void Columns(const Rect& row, Rect* number, Rect* callSign) const;

 private:
  int32_t fHasChannelM;
  ref<DbChannelListItem> channelM;
  ref<ZelString> numberM;
  int32_t nNumberSizeM;
  ref<ZelString> callSignM;
  int32_t nCallSignSizeM;
  char aFontM[kMaxFontName];
  int32_t nSizeM;
  int32_t nGapM;
  int32_t nShareM;
  int32_t nWord1M;
  int32_t nWord2M;
};

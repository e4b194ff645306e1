// Text controls: where flowing lines start, columns cut at their marks,
// tab stop rules, scrolling, the dump, and the kept assertions.
#include "ui/framework/textcontrol.h"

#include <cstdlib>
#include <string>

#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

// Checks layout and drawing by result: each test builds a text control over the fixture's region,
// lays it out or draws it, then reads back heights, pen positions and scroll answers, or looks at
// the region's pixels. Every control of one test shares that region, so earlier ink stays unless
// the test clears it or works in other rows.
class TextTest : public UiScreenFixture {
 protected:
  ref<TextControl> Text(const Rect& rect, const char* text, int32_t size = 20) {
    ref<ZelString> s = text ? new (pool) ZelString(text) : nullptr;
    return new (pool) TextControl(rect, region.get(), s.get(), kTextFontFranklin, size);
  }
  // Inked pixels in columns [x0, x1) of rows [y0, y1).
  int32_t Ink(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    // Both ranges are half open, so neighbouring bands such as rows 100 to 120 and 120 to 140
    // share no pixel. Any non-zero value counts as ink.
    int32_t n = 0;
    for (int32_t y = y0; y < y1; y++)
      for (int32_t x = x0; x < x1; x++) n += Pixel(x, y) != 0;
    return n;
  }
};

TEST_F(TextTest, FlowingLinesStartByTheirVerticalAlignment) {
  // The rectangle covers rows 100 to 200 and three lines of 20 make 60. Centred, the first line
  // starts at 150 - 30 = 120. Bottom alignment puts the first line at 180, not the last, and the
  // on-top case starts above the rectangle at 60.
  struct {
    int32_t vAlign, firstTop;
  } cases[] = {{kTextVAlignCenter, 100 + 50 - 30}, {kTextVAlignTop, 100}, {kTextVAlignBottom, 200 - 20},
               {kTextVAlignOnTop, 100 - 50 + 10}};
  for (const auto& c : cases) {
    ref<TextControl> t = Text(Rect(50, 100, 400, 200), "one\ntwo\nthree");
    t->SetAlignment(kTextAlignLeft, c.vAlign);
    EXPECT_EQ(t->Layout(1), 60);
    EXPECT_EQ(t->GetLineCount(), 3);
    EXPECT_EQ(t->GetPenY(), c.firstTop) << c.vAlign;
  }
  // Drawn: nothing above the first line's start; the pen ends three lines on.
  ref<TextControl> t = Text(Rect(50, 100, 400, 200), "one\ntwo\nthree");
  t->SetAlignment(kTextAlignLeft, kTextVAlignCenter);
  t->Draw();
  EXPECT_GT(Ink(50, 400, 120, 140), 0);
  // This also shows that Layout(1) only measures: the top-aligned case above would otherwise have
  // left ink from row 100 down.
  EXPECT_EQ(Ink(50, 400, 100, 120), 0);
  EXPECT_EQ(t->GetPenY(), 120 + 60);
}

TEST_F(TextTest, WordWrapBreaksAtSpacesAndCutLinesEndWithDots) {
  ref<TextControl> wrapped = Text(Rect(0, 0, 120, 200), "alpha beta gamma delta epsilon");
  wrapped->SetWordWrap(1);
  EXPECT_GT(wrapped->Layout(1), 20);
  EXPECT_GE(wrapped->GetLineCount(), 2);
  ref<TextControl> cut = Text(Rect(0, 0, 120, 200), "alpha beta gamma delta epsilon");
  // Without word wrap the same text stays on one line however long it is, so the height is a
  // single line's 20.
  EXPECT_EQ(cut->Layout(1), 20);
  EXPECT_EQ(cut->GetLineCount(), 1);
  ref<TextControl> none = Text(Rect(0, 0, 120, 200), nullptr);
  EXPECT_EQ(none->Layout(0), 0);
  EXPECT_EQ(none->MeasureText(), 0);
}

TEST_F(TextTest, AColumnEndsFourPixelsBeforeItsMarkAndTheNextStartsThere) {
  // The mark counts from the control's left edge, not the screen's: with left at 10, the title
  // must end by x = 306 and the time starts at x = 310.
  ref<TextControl> t = Text(Rect(10, 50, 710, 90), "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\t<300>9:30");
  t->SetColumnMode(1);
  // Were the title narrower than its column, the empty gap checked below would prove nothing about
  // the cut.
  ASSERT_GT(t->MeasureText(), 300) << "the title alone is wider than its column";
  // Layout(0) draws as well as measures, so no Draw call is needed before the pixels are read.
  EXPECT_EQ(t->Layout(0), 20);
  EXPECT_GT(Ink(10, 10 + 296, 50, 75), 0);
  EXPECT_EQ(Ink(10 + 296, 10 + 300, 50, 75), 0) << "cut at 296 from the left edge";
  EXPECT_GT(Ink(10 + 300, 10 + 360, 50, 75), 0) << "the time starts at 300";

  // Tab stops place columns without marks; a second line starts at the left.
  ref<TextControl> tabs = Text(Rect(10, 100, 710, 160), "a\tb\nc");
  tabs->AddTab(200);
  EXPECT_EQ(tabs->Layout(0), 40);
  EXPECT_EQ(tabs->GetLineCount(), 2);
  EXPECT_GT(Ink(10 + 200, 10 + 230, 100, 125), 0);
  EXPECT_GT(Ink(10, 40, 120, 145), 0);
}

// A column's text as wide as the column, or a pixel narrower, is drawn
// whole; a pixel wider is cut with dots: the pixels of the font's own cut.
TEST_F(TextTest, AColumnDrawsWhatTheFontsCutGives) {
  const char* text = "Evening News";
  ref<ZelString> s = new (pool) ZelString(text);
  OsdRegion* r = region->GetOsdRegion();
  r->SetFont(kTextFontFranklin, 20, 0, 0, 0);
  const int32_t w = r->GetTextWidth(s.get());
  ASSERT_GT(w, 40);
  // Turns the 300 by 30 area into a string with one character per pixel, so that two drawings can
  // be compared whole.
  auto row = [&] {
    std::string out;
    for (int32_t y = 0; y < 30; y++)
      for (int32_t x = 0; x < 300; x++) out += static_cast<char>(Pixel(x, y));
    return out;
  };
  // If the text were 100 wide, the columns would be 99, 100 and 101, with marks at 103, 104 and
  // 105. Only the first must be shortened.
  for (int32_t width : {w - 1, w, w + 1}) {
    // The column ends kColumnGap (4) before its mark.
    std::string marked = std::string(text) + "\t<" + std::to_string(width + 4) + ">";
    r->FillRect(Rect(0, 0, 300, 30), 0);
    ref<TextControl> t = Text(Rect(0, 0, 300, 30), marked.c_str());
    t->SetColumnMode(1);
    t->Draw();
    std::string drawn = row();

    r->FillRect(Rect(0, 0, 300, 30), 0);
    r->SetFont(kTextFontFranklin, 20, 0, 0, 0);
    ref<ZelString> piece;
    int32_t index = 0;
    r->GetFont()->NextLine(&piece, pool, s->String(), width, &index, 0, 1);
    ASSERT_TRUE(piece) << width;
    EXPECT_EQ(piece->Length() == s->Length(), width >= w) << width;
    // The y given here is 20 for a control whose top is 0: DrawText is handed a position one line
    // height further down than the rectangle's top.
    r->DrawText(0, 20, piece.get());
    EXPECT_EQ(drawn, row()) << "column " << width << " for text " << w;
  }
}

TEST_F(TextTest, TabStopsStopAtNineAndScrollingKeepsItsBounds) {
  ref<TextControl> t = Text(Rect(0, 0, 300, 60), "1\n2\n3\n4\n5\n6");
  // The count starts at -1 and each accepted stop adds one, so ten calls leave 9: it reads as the
  // index of the last stop, not as how many there are.
  EXPECT_EQ(t->GetTabCount(), -1);
  for (int32_t i = 0; i < 10; i++) t->AddTab(10 * i);
  EXPECT_EQ(t->GetTabCount(), 9);
  t->SetColumnMode(0);

  // The scroll calls answer 1 when the first line moved and 0 when it was already at the limit.
  EXPECT_EQ(t->PageUp(), 0) << "already at the first line";
  EXPECT_EQ(t->ScrollDown(0), 1);
  EXPECT_EQ(t->PageUp(), 1);
  EXPECT_EQ(t->GetFirstLine(), 0);
  // Three lines fit: the page down steps two, and stops at the end.
  EXPECT_EQ(t->PageDown(), 1);
  EXPECT_EQ(t->GetFirstLine(), 2);
  EXPECT_EQ(t->PageDown(), 1);
  // A full step would go from 2 to 4, but with six lines and room for three the last valid first
  // line is 3.
  EXPECT_EQ(t->GetFirstLine(), 3);
  EXPECT_EQ(t->ScrollDown(0), 0);
  EXPECT_EQ(t->FHasMore(), 0) << "scroll arrows are off";
  t->SetScrollArrows(1);
  t->SetText(t->GetText() ? new (pool) ZelString("1\n2\n3\n4") : nullptr);
  EXPECT_EQ(t->FHasMore(), 1);
}

TEST_F(TextTest, DumpsTheTextOrNull) {
  std::string path = kelutest::Root() + "/dump.txt";
  ref<TextControl> t = Text(Rect(0, 0, 10, 10), nullptr);
  {
    // The inner block ends the dumper's life before the file is read back.
    ZelDumper d(path.c_str());
    // A null control writes nothing, not even its name, whereas a control with null text is dumped
    // with (null).
    BaseControl::DumpNamedControl(&d, "none", nullptr);
    BaseControl::DumpNamedControl(&d, "title", t.get());
    t->SetTextCStr("Movie");
    t->DumpState(&d);
  }
  std::string dump = kelutest::ReadFile(path);
  EXPECT_EQ(dump.find("none"), std::string::npos);
  EXPECT_NE(dump.find("title {"), std::string::npos);
  EXPECT_NE(dump.find("pTextM {(null)}"), std::string::npos) << dump;
  EXPECT_NE(dump.find("pTextM {Movie}"), std::string::npos) << dump;
}

// The kept checks on programming errors end the process through the fatal
// path (the simulated reboot exits 0).
using TextDeathTest = TextTest;
bool AnyEnd(int) { return true; }
// The text is a regular expression matched against the error output. It ties each failure to the
// asserting method's name, so an unrelated crash does not pass.
#define EXPECT_ZEL_ASSERT(statement, name) \
  EXPECT_EXIT(statement, AnyEnd, "Zel Assertion Failure: \n +" name ", line")

TEST_F(TextDeathTest, ProgrammingErrorsAssert) {
  // In this style each death statement runs in a fresh process that executes the test again from
  // its start, so the setup above the statement must be repeatable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("ZEL_FATAL_WAIT", "0", 1);
  ref<TextControl> t = Text(Rect(0, 0, 10, 10), "x");
  EXPECT_ZEL_ASSERT(t->SetDrawRegion(nullptr), "SetDrawRegion");
  EXPECT_ZEL_ASSERT(t->SetTab(1, 40), "SetTab");
  ListLayout layout{Rect(0, 0, 100, 100), 20, 4, 0};
  ref<ListControl> list = new (pool) ListControl(region.get(), layout);
  // With a single item, index 1 is the first one out of range.
  list->AddTextItemCStr("a", nullptr, -1, 20);
  EXPECT_ZEL_ASSERT(list->GetString(1), "GetString");
  ref<ListControl> loose = new (pool) ListControl(nullptr, layout);
  EXPECT_ZEL_ASSERT(loose->Draw(), "Draw");
}

}  // namespace

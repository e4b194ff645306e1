// The dialog box: layouts for n choices and for code entry, selection and
// its scrolling, the result, the left arrow of a single choice, the dump.
#include "ui/framework/dialogcontrol.h"

#include <string>

#include "input/tvkeycode.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

class DialogTest : public UiScreenFixture {
 protected:
  ref<DialogControl> Dialog(int32_t n, int32_t kind = DialogControl::kKindChoice, const TextStyle* title = nullptr) {
    return new (pool) DialogControl(Rect(0, 0, 664, 464), n, region.get(), region.get(), nullptr, title, nullptr,
                                    nullptr, nullptr, 0, kind, 0, 1, nullptr);
  }
  std::string Dump(BaseControl* c) {
    std::string path = kelutest::Root() + "/dump.txt";
    {
      ZelDumper d(path.c_str());
      c->DumpState(&d);
    }
    return kelutest::ReadFile(path);
  }
};

TEST_F(DialogTest, ChoiceRowsStandAboveTheFooterForAnyCount) {
  for (int32_t n : {1, 3, 8}) {
    ref<DialogControl> d = Dialog(n);
    int32_t y = (10 - n) * 31;
    EXPECT_EQ(d->GetImageList()->GetRect(), Rect(85, y + 108, 125, 418)) << n;
    EXPECT_EQ(d->GetTextList()->GetRect(), Rect(135, y + 113, 635, 423)) << n;
    EXPECT_EQ(d->GetTextList()->GetPitch(), 31);
    EXPECT_EQ(d->GetImageList()->GetPitch(), 31);
    Rect arrow;
    arrow.SetXYWH(33, y + 82, 664 - 62, n * 31 + 31);
    EXPECT_EQ(d->GetArrow()->GetRect(), arrow) << n;
    EXPECT_EQ(d->GetFirstChoiceRow(), 8 - n);
  }
}

TEST_F(DialogTest, SelectionScrollsBothListsAndAnswersTheChoiceValue) {
  ref<DialogControl> d = Dialog(3);
  d->AddChoiceCStr("Record", 11);
  d->AddChoiceCStr("Watch", -1);
  d->AddChoiceCStr("Cancel", 13);
  d->AddChoiceCStr("More", 14);
  d->SetSelection(0);
  EXPECT_EQ(d->GetSelectionRow(), 5);
  EXPECT_EQ(d->GetResult(), 11);
  d->SelectNext();
  EXPECT_EQ(d->GetChoiceIndex(), 1);
  EXPECT_EQ(d->GetResult(), 1) << "a value of -1 answers the index";
  d->SelectNext();
  d->SelectNext();
  EXPECT_EQ(d->GetSelectionRow(), 7) << "held on the last row";
  EXPECT_EQ(d->GetTextList()->GetTopIndex(), 1);
  EXPECT_EQ(d->GetImageList()->GetTopIndex(), 1);
  EXPECT_EQ(d->GetResult(), 14);
  d->SelectPrevious();
  d->SelectPrevious();
  d->SelectPrevious();
  EXPECT_EQ(d->GetSelectionRow(), 5);
  EXPECT_EQ(d->GetTextList()->GetTopIndex(), 0);
  EXPECT_EQ(d->GetHelpTexts()->Count(), 4);
  d->Draw();
  std::string dump = Dump(d.get());
  for (const char* s : {"nSelection {3}", "iSelection {5}", "textSelection {", "imageSelection {", "arrow {",
                        "footer {", "string {Record}"})
    EXPECT_NE(dump.find(s), std::string::npos) << s << "\n" << dump;
  EXPECT_EQ(dump.find("header {"), std::string::npos) << "no header was asked for";
}

TEST_F(DialogTest, ASingleChoiceShowsNoLeftArrowUnlessAlwaysAsked) {
  for (int32_t always : {0, 1}) {
    ref<DialogControl> d = Dialog(1);
    d->AddChoiceCStr("OK", 1);
    d->SetSelection(0);
    d->SetArrowLeftAlways(always);
    d->Draw();
    int32_t up, down, left, right;
    d->GetArrow()->GetArrows(&up, &down, &left, &right);
    EXPECT_EQ(left, always);
    EXPECT_EQ(right, 1);
    EXPECT_EQ(up + down, 0);
  }
}

TEST_F(DialogTest, ACodeEntryClosesItselfWhenComplete) {
  ref<DialogControl> d = Dialog(4, DialogControl::kKindCode);
  ASSERT_TRUE(d->GetDigits());
  EXPECT_EQ(d->GetDigits()->GetMasked(), 1);
  EXPECT_EQ(d->GetArrow()->GetSelectedRow(), 6);
  int32_t redraw = 0;
  EXPECT_EQ(d->HandleDigitKey(TVKEY_GUIDE, &redraw), 0) << "not a code key";
  for (int32_t key : {TVKEY_NUM1, TVKEY_NUM2, TVKEY_NUM3}) EXPECT_EQ(d->HandleDigitKey(key, &redraw), 1);
  EXPECT_EQ(redraw, 1);
  EXPECT_FALSE(d->FIsDone());
  d->HandleDigitKey(TVKEY_NUM4, &redraw);
  EXPECT_TRUE(d->FIsDone());
  EXPECT_EQ(d->GetResult(), 1234);
  d->Draw();
  EXPECT_EQ(Dump(d.get()).find("1234"), std::string::npos);

  ref<DialogControl> labelled = Dialog(4, DialogControl::kKindLabelledCode);
  EXPECT_EQ(labelled->GetArrow()->GetSelectedRow(), 9);
  EXPECT_EQ(labelled->GetDigits()->GetMasked(), 0);
  labelled->SetCode("42");
  EXPECT_EQ(labelled->GetDigits()->GetDigit(1), 2);
  EXPECT_EQ(labelled->GetResult(), -1);
}

TEST_F(DialogTest, AnEmptyTitleReadsDialogAndTheDefaultFooterWaitsForLongText) {
  TextStyle title{Rect(75, 120, 600, 150), kTextFontFranklin, 28, 0, kTextStylePlaced, 2, 2, ""};
  ref<DialogControl> d = Dialog(2, DialogControl::kKindChoice, &title);
  d->Draw();
  ASSERT_TRUE(d->GetTitle());
  EXPECT_STREQ(d->GetTitle()->GetText()->Utf8(), "Dialog");
  EXPECT_EQ(d->GetTitle()->GetRect().left, 75);
  EXPECT_EQ(d->GetTitle()->GetRect().top, 120);
  ASSERT_TRUE(d->GetFooter());
  EXPECT_EQ(d->GetFooter()->GetRect(), Rect(120, 430, 590, 453));
  EXPECT_EQ(d->ScrollDescription(), 0) << "no description";
  // The palette's entries 0 and 5 after drawing.
  OsdRegion* r = region->GetOsdRegion();
  EXPECT_EQ(r->GetColor(0), OsdColor(0, 0, 0, 0));
  EXPECT_EQ(r->GetColor(5), OsdColor(16, 16, 16, 127));
}

}  // namespace

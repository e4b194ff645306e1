// The digit row: stepping, the cursor and the masked backspace, keys, the
// value, the width, indices outside the row, and what a masked row shows
// and dumps.
#include "ui/framework/digitcontrol.h"

#include <string>
#include <vector>

#include "input/tvkeycode.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

class DigitTest : public UiScreenFixture {
 protected:
  ref<DigitControl> Row(int32_t n, int32_t masked, int32_t width = 400) {
    return new (pool) DigitControl(region.get(), Rect(100, 100, 100 + width, 200), n, masked, 0, 0, -1, -1);
  }
  static std::vector<int32_t> Digits(DigitControl* d) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < d->GetCount(); i++) out.push_back(d->GetDigit(i));
    return out;
  }
  std::string Dump(DigitControl* d) {
    std::string path = kelutest::Root() + "/dump.txt";
    {
      ZelDumper dumper(path.c_str());
      d->DumpState(&dumper);
    }
    return kelutest::ReadFile(path);
  }
  static void Keys(DigitControl* d, std::initializer_list<int32_t> keys) {
    for (int32_t k : keys) d->HandleRemoteKeyEvent(k);
  }
};

constexpr int32_t E = DigitControl::kEmpty;

TEST_F(DigitTest, StepsWrapAndEmptyDigitsStartAtTheEnds) {
  struct {
    int32_t from, down, to;
  } cases[] = {{E, 0, 0}, {E, 1, 9}, {9, 0, 0}, {0, 1, 9}, {4, 0, 5}, {4, 1, 3}, {42, 0, 1}};
  ref<DigitControl> d = Row(4, 0);
  for (const auto& c : cases) {
    d->SetDigit(0, c.from);
    d->StepDigit(c.down);
    EXPECT_EQ(d->GetDigit(0), c.to) << c.from << (c.down ? " down" : " up");
  }
  // The same through the keys; masked rows refuse them.
  ref<DigitControl> keys = Row(4, 0);
  Keys(keys.get(), {TVKEY_UP});
  EXPECT_EQ(keys->GetDigit(0), 0);
  EXPECT_EQ(keys->GetDirty(), 1);
  ref<DigitControl> masked = Row(4, 1);
  Keys(masked.get(), {TVKEY_DOWN});
  EXPECT_EQ(masked->GetDigit(0), E);
  EXPECT_EQ(masked->GetDirty(), 0);
}

TEST_F(DigitTest, IndicesOutsideTheRowChangeNothing) {
  ref<DigitControl> d = Row(4, 0);
  int32_t indent = d->GetIndent();
  for (int32_t i : {-1, -2, 11, 1000}) {
    d->SetDigit(i, 7);
    EXPECT_EQ(d->GetDigit(i), E) << i;
  }
  d->SetDigit(10, 3);
  EXPECT_EQ(d->GetDigit(10), 3) << "the last slot of the row's storage";
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{E, E, E, E}));
  EXPECT_EQ(d->GetIndent(), indent);
  d->Draw();
}

TEST_F(DigitTest, SetDigitsFillsFromTheLeftAndTheRowHasItsWidth) {
  ref<DigitControl> d = Row(4, 0);
  d->SetDigits("12");
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{1, 2, E, E}));
  d->SetDigits("987654");
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{9, 8, 7, 6}));
  EXPECT_EQ(d->GetValue(), 9876);
  d->SetDigits(nullptr);
  EXPECT_EQ(d->GetValue(), -1);

  EXPECT_EQ(Row(4, 0, 268)->GetIndent(), 0);
  EXPECT_EQ(Row(4, 0, 268)->GetWidth(), 268);
  EXPECT_EQ(Row(8, 0, 364)->GetIndent(), 0);
  EXPECT_EQ(Row(8, 0, 364)->GetWidth(), 364);
}

TEST_F(DigitTest, TheCursorMovesOnEnteredDigitsAndBackingOutCancels) {
  ref<DigitControl> d = Row(3, 0);
  EXPECT_EQ(d->MoveCursor(1), 0) << "not from an empty digit";
  EXPECT_EQ(d->MoveCursor(0), 0);
  EXPECT_EQ(d->GetCancelled(), 1);
  EXPECT_EQ(d->GetWantShown(), 0);
  EXPECT_EQ(d->GetCursor(), 0);

  d->Start();
  EXPECT_EQ(d->GetCancelled(), 0);
  EXPECT_EQ(d->GetWantShown(), 1);
  Keys(d.get(), {TVKEY_NUM1, TVKEY_NUM2, TVKEY_NUM3});
  EXPECT_EQ(d->GetCursor(), 2) << "stays on the last digit";
  EXPECT_EQ(d->GetWantShown(), 1) << "no auto-finish";
  Keys(d.get(), {TVKEY_THUMBSUP, TVKEY_SURFUP});
  EXPECT_EQ(d->GetValue(), 123);
  Keys(d.get(), {TVKEY_ENTER});
  EXPECT_EQ(d->GetWantShown(), 0);
  EXPECT_EQ(d->GetValue(), 123);

  Keys(d.get(), {TVKEY_CLEAR});
  EXPECT_EQ(d->GetWantShown(), 1);
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{E, E, E}));
  Keys(d.get(), {TVKEY_SELECT});
  EXPECT_EQ(d->GetWantShown(), 1) << "refused while digits are missing";
  Keys(d.get(), {TVKEY_NUM4, TVKEY_LEFT, TVKEY_RIGHT, TVKEY_RIGHT});
  EXPECT_EQ(d->GetCursor(), 1);
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{4, E, E})) << "unmasked LEFT keeps the digits";
}

TEST_F(DigitTest, OnAMaskedRowLeftIsABackspace) {
  ref<DigitControl> d = Row(4, 1);
  Keys(d.get(), {TVKEY_NUM1, TVKEY_NUM2, TVKEY_NUM3, TVKEY_NUM4});
  EXPECT_EQ(d->GetCursor(), 3);
  Keys(d.get(), {TVKEY_LEFT});
  EXPECT_EQ(d->GetCursor(), 3) << "the last digit is emptied in place";
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{1, 2, 3, E}));
  Keys(d.get(), {TVKEY_LEFT});
  EXPECT_EQ(d->GetCursor(), 2);
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{1, 2, E, E}));
  Keys(d.get(), {TVKEY_LEFT, TVKEY_LEFT});
  EXPECT_EQ(Digits(d.get()), (std::vector<int32_t>{E, E, E, E}));
  EXPECT_EQ(d->GetWantShown(), 1);
  Keys(d.get(), {TVKEY_LEFT});
  EXPECT_EQ(d->GetCancelled(), 1) << "LEFT on the first digit cancels";
  EXPECT_EQ(d->GetWantShown(), 0);
  EXPECT_EQ(d->GetValue(), -1);
}

TEST_F(DigitTest, AMaskedRowNeverShowsOrDumpsItsCode) {
  ref<DigitControl> d = Row(4, 1);
  d->SetSatellite(1);
  Keys(d.get(), {TVKEY_NUM7, TVKEY_NUM3});
  std::string dump = Dump(d.get());
  EXPECT_NE(dump.find("vDigitsM[0] {*}"), std::string::npos) << dump;
  EXPECT_NE(dump.find("vDigitsM[1] {*}"), std::string::npos);
  EXPECT_NE(dump.find("vDigitsM[2] {-9}"), std::string::npos);
  EXPECT_EQ(dump.find("{7}"), std::string::npos) << "the code stays out of the dump";
  EXPECT_EQ(dump.find("{3}"), std::string::npos);
  EXPECT_NE(dump.find("nCurrentHighlightM {2}"), std::string::npos);

  ref<DigitControl> plain = Row(2, 0);
  Keys(plain.get(), {TVKEY_NUM7});
  EXPECT_NE(Dump(plain.get()).find("vDigitsM[0] {7}"), std::string::npos);
}

}  // namespace

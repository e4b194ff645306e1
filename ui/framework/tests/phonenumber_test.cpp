/*
 * Splits digit strings into country, area and local parts, counted from the right end, and checks
 * how each part is then shown. The table builds a fresh number for each row to test the split. The
 * code after it sets one number several times over to test formatting, refusal and clearing, so
 * its steps depend on their order.
 */
#include "ui/framework/phonenumber.h"

#include <gtest/gtest.h>

#include "ui/framework/tests/uifixture.h"

namespace {

struct Phone : uitest::UiVolume {
  struct Parts {
    std::string country, area, local;
  };
  static Parts Of(const PhoneNumber* p) { return {Str(p->pCountryM), Str(p->pAreaM), Str(p->pLocalM)}; }
};

TEST_F(Phone, SplitsByLengthAndShowsEachPart) {
  struct Case {
    const char* digits;
    bool lenient;
    int32_t status;
    Parts want;
  } cases[] = {
      {"5551234", false, 0, {"", "", "5551234"}},
      {"4155551234", false, 0, {"", "415", "5551234"}},
      {"14155551234", false, 0, {"1", "415", "5551234"}},
      {"55512345", false, -1, {"<null>", "<null>", "<null>"}},
      {"55512345", true, 0, {"", "", "55512345"}},
      {"", false, 0, {"", "", ""}},
      {"1234", true, 0, {"", "", "1234"}},
  };
  for (const Case& c : cases) {
    // A new object for each row keeps the refused one honest: its parts are still unassigned
    // ("<null>"), while an accepted empty text gives parts that are empty.
    ref<PhoneNumber> p(new (pool) PhoneNumber());
    EXPECT_EQ(p->Set(Text(c.digits).get(), c.lenient), c.status) << c.digits;
    Parts got = Of(p.get());
    EXPECT_EQ(got.country, c.want.country) << c.digits;
    EXPECT_EQ(got.area, c.want.area) << c.digits;
    EXPECT_EQ(got.local, c.want.local) << c.digits;
  }

  ref<PhoneNumber> p(new (pool) PhoneNumber(Text("14155551234").get(), 0));
  ref<ZelString> t;
  p->FormatLocal(&t, pool);
  EXPECT_EQ(Str(t), "555-1234");
  p->FormatArea(&t, pool);
  EXPECT_EQ(Str(t), "(415)");
  p->FormatCountry(&t, pool);
  EXPECT_EQ(Str(t), "+1");
  p->CountryCodeText(&t, pool);
  EXPECT_EQ(Str(t), "1");
  // A refused length leaves the number as it was.
  EXPECT_EQ(p->Set(Text("123").get(), false), -1);
  EXPECT_EQ(Str(p->pLocalM), "5551234");
  // Kept whole: shown unformatted; nothing: empty texts.
  p->SetLenient(Text("55512345").get());
  p->FormatLocal(&t, pool);
  EXPECT_EQ(Str(t), "55512345");
  p->FormatArea(&t, pool);
  EXPECT_EQ(Str(t), "");
  // The local part still holds 55512345 here, so the empty answers below show that a null text
  // clears it.
  p->Set(nullptr, false);
  EXPECT_TRUE(p->FLocalEmpty());
  p->FormatLocal(&t, pool);
  EXPECT_EQ(Str(t), "");
}

}  // namespace

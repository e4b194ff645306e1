// Phone numbers. The parts are cut from the 16-bit form, so a length is a
// count of characters, whatever their encoding.
#include "ui/framework/phonenumber.h"

#include <cstdio>
#include <string>

#include "runtime/zelstring.h"
#include "ui/framework/uitextbuild.h"

namespace {

struct PlanRow {
  uint8_t localLength, firstGroup, secondGroup, areaLength;
  uint16_t countryCode;
};
// Seven local digits shown as 3 and 4, a three-digit area code and country code 1. Set therefore
// accepts 7, 10 or 11 characters.
const PlanRow kPlans[] = {{7, 3, 4, 3, 1}};

const PlanRow& Plan(int32_t row) {
  // A row outside the table falls back to the first one, so callers always get a usable plan.
  return row >= 0 && row < static_cast<int32_t>(sizeof kPlans / sizeof kPlans[0]) ? kPlans[row] : kPlans[0];
}

// snprintf answers the number of characters written, which is the digit count: 1 for code 1. A
// 16-bit code has at most five digits and fits the buffer.
int32_t CountryLength(const PlanRow& plan) {
  char text[8];
  return snprintf(text, sizeof text, "%d", plan.countryCode);
}

// A null text yields an empty string, not a null one. Otherwise from + n must lie within the text,
// since nothing is checked here.
ref<ZelString> Cut(ZelMempool* pool, const uint16_t* text, int32_t from, int32_t n) {
  static const uint16_t kNone[1] = {0};
  return ref<ZelString>(text ? new (pool) ZelString(text + from, n) : new (pool) ZelString(kNone, 0));
}

bool FEmpty(const ZelString* s) { return !s || s->Length() == 0; }

}  // namespace

PhoneNumber::PhoneNumber(int32_t plan) : ZelCore(kOwnerExecutive), nPlanM(plan) {}

PhoneNumber::PhoneNumber(const ZelString* digits, int32_t plan) : ZelCore(kOwnerExecutive), nPlanM(plan) {
  Set(digits, false);
}

// The parts are stored as given, without a check against the plan; the casts are needed because
// the fields hold non-const strings.
PhoneNumber::PhoneNumber(const ZelString* country, const ZelString* area, const ZelString* local, int32_t plan)
    : ZelCore(kOwnerExecutive),
      pLocalM(const_cast<ZelString*>(local)),
      pAreaM(const_cast<ZelString*>(area)),
      pCountryM(const_cast<ZelString*>(country)),
      nPlanM(plan) {}

PhoneNumber::~PhoneNumber() = default;

int32_t PhoneNumber::Set(const ZelString* digits, bool lenient) {
  ZelMempool* pool = Pool();
  const PlanRow& plan = Plan(nPlanM);
  const int32_t l = plan.localLength, a = plan.areaLength, k = CountryLength(plan);
  const int32_t n = digits ? digits->Length() : 0;
  const uint16_t* text = digits ? digits->String() : nullptr;
  // Refusing before any field is touched is what keeps the old parts intact on -1.
  if (n > 0 && !lenient && n != l && n != l + a && n != l + a + k) return -1;
  ref<ZelString> country = Cut(pool, text, 0, 0), area = Cut(pool, text, 0, 0), local = Cut(pool, text, 0, 0);
  // The country code leads and the local number ends the text: "12345678901" splits into 1, 234
  // and 5678901.
  if (n == l + a + k) {
    country = Cut(pool, text, 0, k);
    area = Cut(pool, text, k, a);
    local = Cut(pool, text, k + a, l);
  } else if (n == l + a) {
    area = Cut(pool, text, 0, a);
    local = Cut(pool, text, a, l);
  } else if (n == l) {
    local = Cut(pool, text, 0, l);
  }
  // Reached with digits left only when no plan length matched, so five digits typed so far become
  // the local number.
  if (lenient && local->Length() == 0 && n > 0) local = Cut(pool, text, 0, n);
  pCountryM = country;
  pAreaM = area;
  pLocalM = local;
  return 0;
}

bool PhoneNumber::FLocalEmpty() const { return FEmpty(pLocalM.get()); }

void PhoneNumber::FormatLocal(ref<ZelString>* out, ZelMempool* pool) const {
  const PlanRow& plan = Plan(nPlanM);
  if (FLocalEmpty()) return UiOut(out, pool, "");
  std::string digits = pLocalM->Utf8();
  // A local number of another length, as lenient input can leave, is shown without grouping.
  if (pLocalM->Length() != plan.localLength) return UiOut(out, pool, digits);
  const uint16_t* text = pLocalM->String();
  ref<ZelString> first = Cut(pool, text, 0, plan.firstGroup);
  // The second group is whatever follows the first: 5678901 gives 567 and 8901.
  ref<ZelString> rest = Cut(pool, text, plan.firstGroup, plan.localLength - plan.firstGroup);
  UiOut(out, pool, UiFormatRes(0x1001E6, {first->Utf8(), rest->Utf8()}));
}

void PhoneNumber::FormatArea(ref<ZelString>* out, ZelMempool* pool) const {
  UiOut(out, pool, FEmpty(pAreaM.get()) ? "" : UiFormatRes(0x1001E7, {pAreaM->Utf8()}));
}

void PhoneNumber::FormatCountry(ref<ZelString>* out, ZelMempool* pool) const {
  UiOut(out, pool, FEmpty(pCountryM.get()) ? "" : UiFormatRes(0x1001E8, {pCountryM->Utf8()}));
}

void PhoneNumber::CountryCodeText(ref<ZelString>* out, ZelMempool* pool) const {
  // This is the plan's code, available even when the number itself has no country part.
  ZelString::Format(out, pool, "%d", Plan(nPlanM).countryCode);
}

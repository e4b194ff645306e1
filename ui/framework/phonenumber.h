#pragma once
// PhoneNumber: a telephone number split into country code, area code and
// local number by a numbering-plan row, and each part as the dialling
// screens show it.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelMempool;
class ZelString;

class PhoneNumber : public ZelCore {
 public:
  // REQUIRES (all): made by operator new (size, pool); plan a row of the
  // numbering-plan table (0). Empty: every part null.
  explicit PhoneNumber(int32_t plan = 0);
  // Set (digits, not lenient); a refused length leaves every part null.
  PhoneNumber(const ZelString* digits, int32_t plan);
  PhoneNumber(const ZelString* country, const ZelString* area, const ZelString* local, int32_t plan);
  ~PhoneNumber() override;

  // Splits digits (null or empty: all parts empty). Not lenient, a length
  // other than L, L + A or L + A + K answers -1 and changes nothing; lenient,
  // any other length is kept whole as the local number. 0 on success.
  int32_t Set(const ZelString* digits, bool lenient);
  int32_t SetLenient(const ZelString* digits) { return Set(digits, true); }
  bool FLocalEmpty() const;
  // New texts in pool: empty when the part is missing.
  void FormatLocal(ref<ZelString>* out, ZelMempool* pool) const;
  void FormatArea(ref<ZelString>* out, ZelMempool* pool) const;
  void FormatCountry(ref<ZelString>* out, ZelMempool* pool) const;
  void CountryCodeText(ref<ZelString>* out, ZelMempool* pool) const;

  // Fields in order.
  ref<ZelString> pLocalM;
  ref<ZelString> pAreaM;
  ref<ZelString> pCountryM;
  int32_t nPlanM;
};

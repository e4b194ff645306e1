#pragma once
// A test program's promotion runner: what the watching screens hand to the
// showcase screens, kept instead of opening them. Include it in one test
// file of a program only (it defines the hooks).
#include <string>
#include <vector>

#include "runtime/zelstring.h"
#include "ui/watch/watchpromotion.h"

namespace promotest {

struct Origin {
  std::string tag, text;
};

inline std::vector<DbObjId> gRun;
inline std::vector<Origin> gOrigins;
inline ZelStatus gStatus = 0;

inline void Reset() {
  gRun.clear();
  gOrigins.clear();
  gStatus = 0;
}

}  // namespace promotest

ZelStatus RunWatchPromotion(ZelMempool*, const DbObjId& promotion) {
  promotest::gRun.push_back(promotion);
  return promotest::gStatus;
}

void SetWatchPromotionOrigin(const char* tag, const ZelString* text) {
  promotest::gOrigins.push_back({tag ? tag : "(null)", text ? text->Utf8() : "(null)"});
}

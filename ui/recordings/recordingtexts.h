#pragma once
// The recording screens' own wording for the texts they read. Each screen's
// file keeps its table beside its code and registers it with a static
// RecordingTexts; the resource groups are built from all of them together
// with the toolkit's (formats keep exactly the placeholders passed to them).
#include <cstdint>

#include "ui/framework/uiresources.h"

class RecordingTexts {
 public:
  // REQUIRES: a static object; table outlives the program.
  RecordingTexts(const UiResourceText* table, int32_t count);

  // Every registered text, in registration order, then tables in turn.
  template <typename Fn>
  static void ForEach(Fn fn) {
    for (const RecordingTexts* t = First(); t; t = t->pNextM)
      for (int32_t i = 0; i < t->nCountM; i++) fn(t->pTableM[i]);
  }

 private:
  static const RecordingTexts* First();

  const UiResourceText* pTableM;
  int32_t nCountM;
  const RecordingTexts* pNextM;
};

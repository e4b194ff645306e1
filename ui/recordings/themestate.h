#pragma once
// The small records the standing-search screens hand each other: the theme
// under construction (ThemeState, the parameter object of every GotoContext
// of the chain), the data of an actions or creation-menu row (ThemeMenu)
// and of an editing-list row (ThemeEditData).
#include <cstdint>

#include "db/schema/dbtheme.h"
#include "runtime/zelcore.h"

class ThemeState : public ZelCore {
 public:
  // nThemeOriginM values and flags.
  static constexpr uint8_t kOriginNew = 0x01;   // begun on the kind choice
  static constexpr uint8_t kOriginList = 0x02;  // an existing theme opened from a list
  static constexpr uint8_t kOriginEdit = 0x04;  // changed from the theme's actions screen

  // REQUIRES: made by operator new (size, pool). theme may be null; the
  // fields take their initial values (-1, 0, -1, -1, 0, 0).
  explicit ThemeState(DbTheme* theme = nullptr) : ZelCore(kOwnerOsd), pThemeM(theme) {}
  ~ThemeState() override = default;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  ref<DbTheme> pThemeM;      // edited in memory; stored only by the actions screen
  int32_t iEditIndexM = -1;  // the name entry being changed; -1 appends
  uint8_t nThemeOriginM = 0;
  int32_t nSpareM = -1;      // carried unchanged through the chain
  int32_t iGenreLevelM = -1;  // owned by the genre screen
  int32_t fGenreFromTopM = 0;  // 1: the genre screen starts again at the top
  int32_t fGenreBackM = 0;     // 1: the genre screen resumes at the deepest level
};

class ThemeMenu : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit ThemeMenu(int32_t choice = 0, int32_t arrow = 0) : ZelCore(kOwnerOsd), nChoiceM(choice), fArrowM(arrow) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  int32_t nChoiceM;  // the action or menu choice the row stands for
  int32_t fArrowM;   // 1: the row carries a right arrow to a sub-choice
};

class ThemeEditData : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  ThemeEditData(int32_t index, int32_t kind, int32_t op) : ZelCore(kOwnerOsd), iIndexM(index), nKindM(kind), nOpM(op) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  int32_t iIndexM;  // index of the entry in its list
  int32_t nKindM;   // 1 KeywordPhrase, 2 Actor, 3 Director
  int32_t nOpM;     // the entry's operator value
};

#pragma once
// Typing the phrase of a keyword standing search (context 62, and 110 for
// its second form) on the letter grid. PAUSE types a double quote and SLOW
// an asterisk, so a phrase may be quoted or hold a wildcard. From two
// characters on, one list row confirms the phrase into the search.
#include <cstdint>

#include "ui/recordings/gridtextentrycontext.h"

class DefineKeywordContext : public GridTextEntryContext {
 public:
  static constexpr int32_t kKeywordContext = 62;
  static constexpr int32_t kSecondFormContext = 110;
  static constexpr int32_t kCreateContext = 65;
  static constexpr int32_t kEditContext = 66;
  static constexpr int32_t kGenreContext = 67;
  static constexpr int32_t kActionsContext = 68;
  static constexpr int32_t kKindContext = 73;
  static constexpr int32_t kMultiCriteriaType = 4;
  static constexpr int32_t kMinPhrase = 2;
  struct Texts {
    RmId title, shortHelp, help, confirm;
  };
  static constexpr Texts kKeywordTexts = {0x2015b, 0x2015d, 0x2015e, 0x20161};
  static constexpr Texts kSecondFormTexts = {0x2015c, 0x2015f, 0x20160, 0x20162};

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit DefineKeywordContext(const ContextRow* row);
  ~DefineKeywordContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void OnPause() override;
  void OnSlow() override;
  void DisplayEverything(int32_t full, int32_t keepBackground, int32_t unused) override;
  void OnLeftOfGrid() override;
  void OnSelectInList() override;
  ref<ZelString> GetTitleString() override;
  // Depends on the length of the text.
  ref<ZelString> GetHelpString() override;
  void UpdateEntry(int32_t afterDelete) override;
  void DumpState(ZelDumper* dumper) override;

  ThemeState* GetState() const { return pThemeStateM.get(); }

 protected:
  const Texts& ContextTexts() const {
    return GetContextId() == kSecondFormContext ? kSecondFormTexts : kKeywordTexts;
  }
  int32_t PhraseCount() const;
  void RemovePhrase(int32_t index);
  // Types character on the grid; the list refuses it.
  void TypeOnGrid(int32_t character);

  ref<ThemeState> pThemeStateM;
};

// The registry's factory of rows 62 and 110.
ZelStatus MakeDefineKeywordContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

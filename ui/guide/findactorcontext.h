#pragma once
// Spelling a person's name on the letter grid for an actor (context 61) or
// director (context 69) standing search. The list beside the grid shows
// the names of the guide's index that sort at the typed text; a name the
// index lacks is offered as typed, with a note. Picking a row adds the
// name to the search in memory and moves on in the chain.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/recordings/gridtextentrycontext.h"

class QueryWord;

class FindActorContext : public GridTextEntryContext {
 public:
  static constexpr int32_t kActorContext = 61;
  static constexpr int32_t kDirectorContext = 69;
  static constexpr int32_t kCreateContext = 65;
  static constexpr int32_t kEditContext = 66;
  static constexpr int32_t kGenreContext = 67;
  static constexpr int32_t kActionsContext = 68;
  static constexpr int32_t kKindContext = 73;
  static constexpr int32_t kMultiCriteriaType = 4;
  static constexpr int32_t kNamesShown = 8;
  static constexpr RmId kRmActorTitle = 0x20169;
  static constexpr RmId kRmActorHelp = 0x2016a;
  static constexpr RmId kRmActorNote = 0x20168;
  static constexpr RmId kRmDirectorTitle = 0x20166;
  static constexpr RmId kRmDirectorHelp = 0x20167;
  static constexpr RmId kRmDirectorNote = 0x20165;
  // Names are typed surname first; the grid's 0 gives way to a comma.
  static const uint8_t kCells[kGridColumns * kGridRows];

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit FindActorContext(const ContextRow* row);
  ~FindActorContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void DisplayEverything(int32_t full, int32_t keepBackground, int32_t unused) override;
  void OnLeftOfGrid() override;
  void OnSelectInList() override;
  ref<ZelString> GetTitleString() override;
  void UpdateEntry(int32_t afterDelete) override;
  // direction 0 towards the end, 1 towards the start; -1 (the behaviour
  // keeps its selection).
  int32_t OnListPage(int32_t direction) override;
  void DumpState(ZelDumper* dumper) override;

  ThemeState* GetState() const { return pThemeStateM.get(); }
  int32_t FNoMatch() const { return fNoMatchM; }
  TextControl* GetNoteControl() const { return pNoteTextCtrlM.get(); }
  // The names of the last search (empty after an empty text or a failure).
  const std::vector<std::string>& GetNameList() const { return pNameListM; }

 protected:
  bool FDirector() const { return GetContextId() == kDirectorContext; }
  // The kind's names and operators on the theme; counts are 0 without one.
  int32_t NameCount() const;
  void RemoveName(int32_t index);
  // Searches the names at anchor; direction -1 for the typed text, else a
  // page as for OnListPage.
  void FillNameList(const char* anchor, int32_t direction);
  // In a retried job: at most eight names from anchor that way, whether
  // the index goes on after them, and whether the first is the index's first.
  ZelStatus FetchNames(const std::string& anchor, int32_t direction, std::vector<std::string>* names,
                       int32_t* more, int32_t* atStart);
  // The chain's next screen after the theme changed.
  void GoOnInChain();

  std::vector<std::string> pNameListM;
  ref<TextControl> pNoteTextCtrlM;
  ref<QueryWord> pNameIndexM;
  int32_t fNoMatchM;
  ref<ThemeState> pThemeStateM;
  ZelStatus nIndexStatusM;  // of opening the index; a failed open lists nothing
};

// The registry's factory of rows 61 and 69.
ZelStatus MakeFindActorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

#pragma once
// The Name of an advanced standing search (context 64), typed on the letter
// grid. Accepting it, or leaving the grid to the left, writes the text into
// the search and goes back to the advanced editor; a new search left to
// the left goes back to the list and is dropped.
#include <cstdint>

#include "ui/recordings/gridtextentrycontext.h"

class ThemeNameContext : public GridTextEntryContext {
 public:
  static constexpr int32_t kContextId = 64;
  static constexpr int32_t kListContext = 63;
  static constexpr int32_t kAdvancedContext = 65;
  static constexpr RmId kRmAcceptRow = 0x2018e;
  static constexpr RmId kRmTitle = 0x2018c;
  static constexpr RmId kRmPrompt = 0x2018d;

  // REQUIRES: made by operator new (size, pool); row outlives the screen.
  explicit ThemeNameContext(const ContextRow* row);
  ~ThemeNameContext() override;

  ZelStatus Initialize() override;
  // The base's, then the state taken and its Name put in the entry.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void OnLeftOfGrid() override;
  void OnSelectInList() override;
  ref<ZelString> GetTitleString() override;
  ref<ZelString> GetHelpString() override;

  ThemeState* GetState() const { return pStateM.get(); }

 protected:
  // The typed text becomes the search's Name.
  void StoreName();

  ref<ThemeState> pStateM;
};

// The registry's factory of row 64.
ZelStatus MakeThemeNameContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

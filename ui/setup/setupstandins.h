#pragma once
// Stand-ins for the setup screens the satellite guide's screens lead to,
// until their own arrive: each shows its class, goes on with SELECT and back
// with LEFT. The data-driven page screen lists its page's rows and the
// parental-controls and system-information screens their menu items (the
// reset screen's card-chaining action leads to the card chaining item);
// there SELECT goes to the highlighted row's item, and a row whose own
// action is not built yet is refused.
#include <vector>

#include "ui/setup/setupbasecontext.h"
#include "ui/setup/setupgeneralpages.h"

class SetupStandInContext : public SetupBaseContext {
 public:
  struct Row {
    int32_t item;  // -1: none
    RmId text;     // 0: the item's number
    SetupRowCallback callback;
  };

  explicit SetupStandInContext(const ContextRow* row);
  ZelStatus Initialize() override;
  // The reset action that chains the card goes straight on to the
  // chaining screen: nothing on the way asks for a key.
  void CheckEnter(int32_t* id, ContextArgs* args) override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void OnSelect() override;
  void DumpState(ZelDumper* dumper) override;

  int32_t GetPage() const { return nPageM; }

 private:
  void BuildRows(int32_t argument);

  std::vector<Row> rowsM;
  int32_t nPageM;
  int32_t nArgumentM;
};

ZelStatus MakeSetupStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

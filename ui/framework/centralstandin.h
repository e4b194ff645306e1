#pragma once
// Row 2's stand-in until the central menu arrives: the list of the named
// entries; UP and DOWN move the highlight and SELECT visits the entry
// through the navigation, so every later screen can be reached by keys.
#include "ui/framework/standincontext.h"

class ListControl;
struct NamedEntry;

class CentralStandInContext : public StandInContext {
 public:
  explicit CentralStandInContext(const ContextRow* row);
  ~CentralStandInContext() override;

  // Builds the list on the first visit and draws it.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void OnUpDown(int32_t down) override;
  // GotoNamed of the highlighted entry (its screen straight away when the
  // manager has no navigation).
  void OnSelect() override;
  // "id", "class", "selection" and the highlighted "entry".
  void DumpState(ZelDumper* dumper) override;

  int32_t GetSelection() const;
  // The entry's label: its name, else the class of its screen.
  static const char* EntryLabel(const NamedEntry& entry);

 private:
  void Draw();

  ref<ListControl> listM;
};

ZelStatus MakeCentralStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

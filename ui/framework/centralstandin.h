#pragma once
// Row 2's stand-in until the central menu arrives: the list of the named
// entries; UP and DOWN move the highlight and SELECT visits the entry
// through the navigation, so every later screen can be reached by keys.
#include "ui/framework/standincontext.h"

class ListControl;
struct NamedEntry;

// The promotion the menu shows beside its entries; made where the
// recording screens are linked (MakeCentralPromotion), none otherwise.
class CentralPromotion : public ZelCore {
 public:
  CentralPromotion() : ZelCore(kOwnerOsd) {}
  // On every entry: 1 when a promotion is shown.
  virtual int32_t Setup() = 0;
  virtual ref<ZelString> GetDisplayName() = 0;
  // The picture beside the name (PLAY or SELECT starts it); 0 none.
  virtual RmId GetPlayHint() = 0;
  virtual void OnPlay() = 0;
  virtual void ShowStatusView() = 0;
};
ZelStatus MakeCentralPromotion(ref<CentralPromotion>* out, ZelMempool* pool) __attribute__((weak));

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
  // Runs the promotion (PLAY); refused without one.
  void OnPlay() override;
  // "id", "class", "selection" and the highlighted "entry".
  void DumpState(ZelDumper* dumper) override;

  int32_t GetSelection() const;
  // The entry's label: its name, else the class of its screen.
  static const char* EntryLabel(const NamedEntry& entry);

 private:
  void Draw();

  ref<ListControl> listM;
  ref<CentralPromotion> promotionM;
};

ZelStatus MakeCentralStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

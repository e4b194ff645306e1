#pragma once
// The dish type page (context 85), first of the guided satellite set-up:
// single, dual or triple dish. The choice goes into "/SatConfig" with the
// switch kind and the default port map the auto-configuration later checks.
#include <cstdint>

#include "ui/satellite/stelvixutils.h"
#include "ui/setup/setupbasecontext.h"

// The default port maps: network 0 on ports 1 and 2, network 3 on ports 3
// and 4, network 2 on port 4 (B side only); the dual map is the first two,
// the triple map all three.
extern const uint8_t SingleDishPorts[1][kNetworkPortEntryBytes];
extern const uint8_t DualDishPorts[2][kNetworkPortEntryBytes];
extern const uint8_t TripleDishPorts[3][kNetworkPortEntryBytes];

class SetupDishType : public SetupBaseContext {
 public:
  static constexpr int32_t kContextId = 85;
  static constexpr int32_t kChoices = 3;

  // REQUIRES: made by operator new (size, pool).
  explicit SetupDishType(const ContextRow* row);
  ~SetupDishType() override;
  static ZelStatus Create(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  // RIGHT as SELECT; LEFT back only on the first guided sequence (175).
  void OnLeftRight(int32_t right) override;
  // Marks and stores the choice, then the next step of the sequence; a
  // failed store shows the internal-error dialog and stays.
  void OnSelect() override;
  void OnSurf(int32_t up) override;
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t keep, int32_t slideIn) override;
  void DumpState(ZelDumper* dumper) override;

  // DishType, ConnectionType and the port map of row into "/SatConfig"
  // (any other row: DishType 1 only). REQUIRES: a job (the caller retries).
  static ZelStatus SaveDishType(SetupDishType* screen, int32_t row);

  int32_t GetSelection() const;

 protected:
  // SaveDishType in a retried job; its final status.
  virtual ZelStatus StoreChoice(int32_t row);

 private:
  NavigationMgr* Navigation() const;
  void Redraw() override;

  ref<ListControl> pChoicesCtrlM;
};

ZelStatus MakeSetupDishType(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

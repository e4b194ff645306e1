#pragma once
// The television interface's menus: the common, satellite and standard
// tables of menu items, the named entries, the row handlers of guided setup
// and the navigation policy (its resets of the setup path, its root screen).
#include <cstdint>
#include <string>

#include "ui/framework/navigationmgr.h"

// What the row handlers read of the unit and the setup. Every answer comes
// from the box (its database, resources and hardware); a test installs its
// own answers with SetMenuSetupState.
class MenuSetupState {
 public:
  virtual ~MenuSetupState() = default;
  // 0 NTSC, 1 PAL, 2 SECAM.
  virtual int32_t TvStandard();
  virtual int32_t FSatelliteTuner();
  // The interface globals' setup-path flag (0 without globals) and the
  // dial-in number the phone setup entered ("" none).
  virtual int32_t FSetupPath();
  virtual std::string DialInNumber();
  virtual std::string TollFreeNumber();
  virtual int32_t SourceCount();
  virtual int32_t SignalType(int32_t source);
  virtual int32_t Connector(int32_t source);
  virtual int32_t RemoteMethod(int32_t source);
  // A serial cable-box control is offered.
  virtual int32_t FSerialControl();
  // The hookup choices of guided setup: cable (A), cable box (B), antenna (C).
  virtual int32_t FChoiceA();
  virtual int32_t FChoiceB();
  virtual int32_t FChoiceC();
  // The satellite configuration lists at least one dish port.
  virtual int32_t FSatConfigListed();
  // Shows the busy indicator, runs the remote-control device's blaster
  // checks and answers their verdict (1 passed).
  virtual int32_t RunIrTest();
};

// The process's state (never null). A test's replacement stays installed
// until it installs null, which brings back the box's own.
MenuSetupState* GetMenuSetupState();
void SetMenuSetupState(MenuSetupState* state);

// The tables, with their row counts.
const MenuRow* CommonMenuRows(int32_t* count);
const MenuRow* SatelliteMenuRows(int32_t* count);
const MenuRow* StandardMenuRows(int32_t* count);
const NamedEntry* MenuNamedEntries(int32_t* count);
// The common table and, on NTSC units, the satellite or the standard table;
// PAL and SECAM units have no model table. Also the named entries.
void InstallMenuTables(NavigationMgr* navigation, int32_t tvStandard, int32_t satellite);

// The signal source the current menu item is about (0 with one source).
int32_t GetSetupSourceIndex(NavigationMgr* navigation);
// The first source whose signal type fits the choice (51: 2 or 5; 52: 3;
// others: 1), 0 when none.
int32_t FindSourceIndexForChoice(int32_t choice);
// The current item is the setup's final call (289 or 365).
int32_t FAtFinalCall(NavigationMgr* navigation);

class VxNavigationMgrPolicy : public NavigationMgrPolicy {
 public:
  // 150 and 198 restart from the central menu item, 168 from the welcome
  // screen, 187 starts the satellite steps; each sets the step count.
  void OnMenuAction(NavigationMgr* navigation, int32_t item) override;
  int32_t OnGotoContext(int32_t id) override { return id; }
  int32_t GetRootContext(ZelCore*) override { return 2; }
};

// Whether "back" from a viewing screen leads to a menu: never for live
// television, the error screen or recordings, else whether a row shows id.
int32_t VxIsMenuContext(NavigationMgr* navigation, int32_t id);

#pragma once
// Modal dialogs: a DialogControl drawn on the manager's own screen over the
// current one, run on the context manager's event thread with its own loop
// and time-out. The events it does not use are kept and handed back to the
// screen afterwards, as for a sub-screen.
#include <cstdint>

#include "events/evtevent.h"
#include "graphics/imagecache.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "ui/framework/dialogcontrol.h"

class ContextManager;
struct ContextDeferral;
class DbShowing;
class VxOsdRegion;
class VxOsdScreen;

class DialogManager : public ZelCore {
 public:
  // Run flags.
  static constexpr int32_t kNoSound = 0x01;
  static constexpr int32_t kClearCancels = 0x04;
  static constexpr int32_t kDisplayCancels = 0x08;
  static constexpr int32_t kEnterCancels = 0x10;
  static constexpr int32_t kHelpTexts = 0x20;
  static constexpr int32_t kInfoDialog = 0x40;
  static constexpr RmId kMarkImage = 0xC0012;

  // REQUIRES: made by operator new (size, pool); contexts outlives it.
  explicit DialogManager(ContextManager* contexts);
  ~DialogManager() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // Prepares a dialog: kind 0 a choice of at most number rows, kinds 1 and 2
  // a code of number digits (at most 11). Null styles leave the text out;
  // showing and picture may be null. REQUIRES: no dialog is running.
  void InitDialog(const TextStyle* header, const TextStyle* title, const TextStyle* description,
                  const TextStyle* footer, int32_t number, DbShowing* showing, int32_t kind, int32_t masked,
                  int32_t rightArrow, ImageCacheItem* picture);
  // A choice dialog of n rows laid out for the current screen.
  void PrepareDialog(ZelString* title, ZelString* description, int32_t n);
  void PrepareTitleDialog(ZelString* title, const TextStyle* description, int32_t n);
  void PrepareShowingDialog(ZelString* title, DbShowing* showing, int32_t n);
  // A masked code entry of digits digits.
  void PrepareCodeDialog(ZelString* title, ZelString* description, int32_t digits);
  // A choice; value -1 answers the choice's index. help (may be null) is
  // the choice's help text, shown while the dialog's help texts are on.
  void AddMenuItem(ZelString* text, int32_t value, ZelString* help = nullptr);
  void AddMenuItemWithText(const char* text, int32_t value, const char* help = nullptr);
  // The prepared dialog's help texts on or off (run flag 0x20 turns them on).
  void SetHelpTexts(int32_t flag);
  void SetInitialSelection(int32_t row) { nInitialM = row; }
  // The value answered on cancel, on time-out and when nothing can run.
  void SetDefaultResult(int32_t value) { nDefaultM = value; }
  // A row shown with the mark while the dialog is open; -1 none.
  void SetMarkedRow(int32_t row) { nMarkedM = row; }

  // Runs the prepared dialog for at most seconds; answers its result.
  // *globalKey (may be null) becomes 1 when a global key closed an
  // information dialog (the key then acts on the screen). Event thread only.
  int32_t RunDialog(int32_t seconds, int32_t restore, int32_t flags, int32_t* globalKey);
  // Runs a prepared code entry: the number as exactly as many digits as
  // the entry has ("%.*d"), or null when it was cancelled.
  ref<ZelString> RunCodeDialog(int32_t seconds, int32_t restore, int32_t flags);
  // A one-choice information box; answers the result (0).
  int32_t ShowOKDialog(ZelString* title, ZelString* description, int32_t restore, int32_t flags);
  // The start of the modal loop (the context manager's BeginModal).
  void PreDialogSetup(ContextDeferral* deferral);
  // Replaces "/tmp/vxstate" with the "dialog" section.
  void WriteDialogStatus();

  // A key that chose in the last dialog keeps repeating while it is held:
  // answers 1 for such a repeat, which the screen beneath must not act on
  // (it would open the dialog again). Its release or any other key ends it.
  int32_t FSpentRepeat(int32_t subCode, int32_t key);

  DialogControl* GetDialog() const { return dialogM.get(); }
  VxOsdScreen* GetScreen() const { return screenM.get(); }
  // At the interface's stop: drops the dialog, its regions and its screen
  // (the next dialog makes them again).
  void ReleaseScreen();

 protected:
  // Seams for tests: the sounds, and the short and long interface delay.
  virtual void PlaySound(int32_t effect);
  virtual void PlayBonk();
  virtual void Delay(bool longDelay);

 private:
  // The keys of a running dialog; sets *standby when STANDBY closed it.
  void HandleKey(const EvtEvent& event, int32_t flags, ContextDeferral* deferral, int32_t* redraw,
                 int32_t* standby, int32_t* globalKey);
  int32_t HandleDialogKey(int32_t key, int32_t* redraw);
  void Choose();
  void Cancel();
  void Mark(int32_t row);
  void DrawAndUpdate();
  // The row whose choice answers value, or -1.
  int32_t RowOfValue(int32_t value) const;

  ContextManager* pContextsM;
  ref<VxOsdScreen> screenM;
  ref<VxOsdRegion> regionAM;
  ref<VxOsdRegion> regionBM;
  ref<DialogControl> dialogM;
  int32_t nExpectedM;
  int32_t nAddedM;
  int32_t nInitialM;
  int32_t nDefaultM;
  int32_t nMarkedM;
  int32_t fCancelledM;
  int32_t nSpentKeyM = -1;
  ZelArray valuesM;
};

#pragma once
// The package screen (context 5): the items of a package that a showcase
// item or a promotion points at. A package inside the package opens this
// screen again; the outer package's state waits on a stack, so LEFT comes
// back one level at a time to the row that opened the inner one.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "ui/recordings/showcasecontext.h"

class DbPackage;

// Where the viewer is in one package.
class PackageState : public ZelCore {
 public:
  // REQUIRES (both): made by operator new (size, pool). Empty, or a copy of
  // other (the package as a further reference).
  PackageState();
  explicit PackageState(const PackageState* other);
  ~PackageState() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  // Releases the package; the other members as when made empty.
  void MakeEmpty();

  // Fields in order.
  ref<DbPackage> pPackageM;
  DbObjId idPackageItemM;
  int32_t nRowOffsetM;  // -1 after a program item was opened
  int32_t fOpenItemM;
  int32_t fNestedM;
};

class PackageContext : public ShowcaseBaseContext {
 public:
  static constexpr int32_t kContextId = 5;
  static constexpr int32_t kMaxInfoRows = 5;
  static constexpr int32_t kPackageSubCode = 6;

  explicit PackageContext(const ContextRow* row);
  ~PackageContext() override;

  ZelStatus Initialize() override;
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  // A new, empty clip list on the clips screen (hidden maintenance mode).
  void OnSlow() override;
  void UpdateData() override;
  void DisplayEverything(int32_t redraw, int32_t a, int32_t b) override;
  DbObjId GetLoopsetId() override;
  void DumpState(ZelDumper* dumper) override;
  ZelStatus GetActionsTitle(ref<ZelString>* out) override;
  // As the showcase's; errDbNotFound without an item or a program.
  ZelStatus GetFindActionsInfo(ref<ZelCore>* out) override;

  // The package's InfoBalloon as info rows, held to 0..5 so that at least
  // one row stays visible.
  static int32_t InfoRows(int32_t infoBalloon);

  // Test views.
  PackageState* GetState() const { return pPackageStateM.get(); }
  int32_t GetStackDepth() const { return stackM.Count(); }
  int32_t GetReturnContext() const { return nReturnContextM; }
  const ZelString* GetPackageName() const { return nameM.get(); }
  int32_t FBanner() const { return fBannerM; }
  int32_t FDescriptionBox() const { return fDescriptionBoxM; }

 protected:
  void GoBack() override;
  int32_t FOpenItem() const override;
  DbObjId GetBannerId() const override;
  int32_t FBannerShown() const override;
  void LogInvalidKind(int32_t kind) const override;
  void OpenProgram() override;
  void OpenPackage() override;
  void TakeHighlightedRow() override;

  // Description box, banner and wide titles from the package.
  void LoadDisplaySettings();
  // The set-up job's body: the package (and item) to show.
  ZelStatus SetUpNoRetry(bool fresh, ContextArgs* args, int32_t previousId, BaseContext* previous);
  int32_t GetInfoBalloon() const;

  // Fields in order.
  ref<PackageState> pPackageStateM;
  ZelCoreArray stackM;
  ref<ZelString> nameM;
  char aServerIdM[16];
  int32_t fBannerM;
  int32_t nReturnContextM;
};

// The registry's factory of row 5.
ZelStatus MakePackageContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

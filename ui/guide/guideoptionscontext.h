#pragma once
// The guide's options page (context 100): which channels the guide shows,
// the day and half hour it jumps to, its style (satellite units only),
// whether the category filter is on and the category itself (through the
// filter choice, context 102). The guide runs it as a sub-screen with a
// GuideOptionsInfo that the page edits in place; accepting hands the record
// back as the result, CLEAR and the forced exit end with none and
// fCancelled set. The page stores nothing: the guide applies what returns.
//
// Event thread only.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/uitime.h"

class OptionsControl;
class TextControl;

// The record the guide and its options page exchange. Times are local.
class GuideOptionsInfo : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Channel set 2, times
  // cleared, list style, the filter off with an empty path, flags clear.
  explicit GuideOptionsInfo(ZelMempool* pool);
  ~GuideOptionsInfo() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  int32_t nChannelSet;  // 1, 2 or 4
  UiTime tToday;        // the first day offered
  UiTime tGuideTime;    // the day and time the guide shows
  int32_t nStyle;       // 1 list, 2 grid
  int32_t fFilterOn;
  ZelCoreArray aFilter;  // the category path, top level first
  int32_t fGotoLiveTv;
  int32_t fCancelled;
};

class GuideOptionsContext : public VxContext {
 public:
  static constexpr int32_t kContextId = 100;
  static constexpr int32_t kFilterContextId = 102;
  static constexpr int32_t kDayChoices = 14;
  static constexpr int32_t kTimeChoices = 48;
  static constexpr int32_t kVisibleRows = 7;
  static constexpr RmId kTitle = 0x25001C;
  static constexpr RmId kAcceptLabel = 0x25001D;
  static constexpr RmId kChannelsLabel = 0x25001E;
  static constexpr RmId kChannelChoices = 0x250014;  // three in a row
  static constexpr RmId kDayLabel = 0x25001F;
  static constexpr RmId kTimeLabel = 0x250020;
  static constexpr RmId kStyleLabel = 0x250021;
  static constexpr RmId kStyleGrid = 0x250022;
  static constexpr RmId kStyleList = 0x250023;
  static constexpr RmId kFilterLabel = 0x250024;
  static constexpr RmId kFilterOff = 0x250025;
  static constexpr RmId kFilterOn = 0x250026;
  static constexpr RmId kCategoryLabel = 0x250027;
  static constexpr RmId kNoCategory = 0x250028;
  static constexpr RmId kSeparator = 0x25002D;
  static constexpr RmId kMark = 0xC0012;
  static constexpr RmId kDialogTimeout = 0x18004F;
  enum RowId : int32_t {
    kRowAccept = 0,
    kRowChannels = 1,
    kRowDay = 2,
    kRowTime = 3,
    kRowStyle = 4,
    kRowFilter = 5,
    kRowCategory = 6,
  };

  explicit GuideOptionsContext(const ContextRow* row);
  ~GuideOptionsContext() override;

  ZelStatus Initialize() override;
  // The entry object becomes the record; the rows are built from it.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  void Exit(ContextArgs* args) override;
  void OnUpDown(int32_t down) override;
  void OnLeftRight(int32_t right) override;
  void OnLiveTvKey() override { AcceptFromKey(); }
  void OnGuideKey() override { AcceptFromKey(); }
  void OnSelect() override;
  void OnClear() override;
  void OnEnter() override;
  void OnDisplay() override { AcceptFromKey(); }
  // The forced exit (and the gosub's time-out): cancelled, no result.
  int32_t OnTimeout() override;
  void UpdateData() override;
  void DisplayEverything(int32_t clear, int32_t unused, int32_t slide) override;
  void DumpState(ZelDumper* dumper) override;

  // Test views.
  GuideOptionsInfo* GetInfo() const { return pInfoM.get(); }
  OptionsControl* GetOptionsControl() const { return pOptionsM.get(); }
  int32_t GetAcceptRow() const { return nAcceptRowM; }
  // The row with id, or -1.
  int32_t RowOf(int32_t id) const;

 protected:
  // Seams: the unit's satellite tuner, the remote's DISPLAY key, the pause
  // after the mark, the end of the sub-screen and the filter choice's run.
  virtual int32_t FHasSatelliteTuner();
  virtual int32_t FRemoteHasDisplayKey();
  virtual void Pause();
  virtual void EndWith(ZelCore* result);
  virtual ref<ZelCore> RunFilterChoice(ZelCore* info);

 private:
  void Apply();
  void Accept();
  void AcceptFromKey();
  void DrawMark();
  void SelectAcceptRow();
  void Redraw() override;
  void ChooseFilter();
  ref<ZelString> CategoryText();

  ref<TextControl> pTitleTextCtrlM;
  ref<OptionsControl> pOptionsM;
  int32_t nArgumentM;
  ref<GuideOptionsInfo> pInfoM;
  int32_t nAcceptRowM;
};

// The registry's factory of row 100.
ZelStatus MakeGuideOptionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

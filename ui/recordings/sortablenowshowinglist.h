#pragma once
// The Now Showing screen's recordings in one of three orders: the chosen
// order (kept in the interface's state object), the cached list of that
// order, and the change count the screen read it at, so that a fetch by row
// index never reads a list that changed under the rows.
// Event-handler thread only; the lists are read under their own lock.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "src/data/resource/resources.h"

class DbCacheList;
class DbRecording;
class DialogManager;
class ZelMempool;
class ZelString;

class SortableNowShowingList : public ZelCore {
 public:
  static constexpr uint32_t kSortEventWord = 0x0019002D;  // type 45, sub-code 25
  static constexpr ZelStatus kListChanged = 0x30021;
  static constexpr RmId kTitleClassic = 0x202b1;
  static constexpr RmId kTitleExpiration = 0x202b2;
  static constexpr RmId kTitleByTitle = 0x202b3;
  static constexpr RmId kChoiceClassic = 0x202b4;
  static constexpr RmId kChoiceExpiration = 0x202b5;
  static constexpr RmId kChoiceByTitle = 0x202b6;
  static constexpr RmId kDialogTitle = 0x202b7;
  static constexpr RmId kDialogText = 0x202b8;
  static constexpr RmId kDialogTextMore = 0x202b9;
  static constexpr RmId kRemoteWithButton = 0x20257;
  static constexpr RmId kRemoteWithout = 0x20258;
  static constexpr RmId kDialogTimeout = 0x18004f;

  // REQUIRES: made by operator new (size, pool).
  SortableNowShowingList();
  ~SortableNowShowingList() override;

  // The stored order clamped to 0..2 when enabled, else 0; answers the raw
  // stored value (0 when disabled).
  int32_t LoadSortOrder(int32_t enabled);
  // A different order: the event, a fresh revision, the stored order.
  void SetSortOrder(int32_t order);
  void RunSortOrderDialog(DialogManager* dialogs);
  ref<ZelString> GetTitle(ZelMempool* pool);

  ZelStatus RefreshData(int32_t* count);
  ZelStatus RefreshCurrentRecording(int32_t* count);
  // 0x30021 when the list changed since the matching refresh.
  ZelStatus FetchDataItem(int32_t index, ref<DbRecording>* out);
  ZelStatus FetchCurrentRecordingItem(int32_t index, ref<DbRecording>* out);
  // True when the list's change count is not the rows' (a failed read
  // counts as a change). The stored revision stays.
  bool FHasRevisionBeenBumped();
  void GetCount(int32_t* count, int32_t* changeCount);
  void Dump();

  int32_t GetSortOrder() const { return nSortOrderM; }
  int32_t GetRevisionData() const { return nRevisionDataM; }
  int32_t GetRevisionCurrentRecording() const { return nRevisionCurrentRecordingM; }

 protected:
  // Whether the remote control answers yes to capability query 12; the
  // remote's driver has no query yet, so no.
  virtual int32_t FRemoteCapability12() { return 0; }
  // The current order's list, loaded. REQUIRES: a job.
  ZelStatus LoadList();
  ZelStatus Refresh(int32_t* count, int32_t* revision, int32_t line);
  ZelStatus Fetch(int32_t index, int32_t revision, ref<DbRecording>* out, int32_t line);

  // Fields in order.
  ref<DbCacheList> listM;
  int32_t nRevisionDataM;
  int32_t nRevisionCurrentRecordingM;
  int32_t nSortOrderM;
};

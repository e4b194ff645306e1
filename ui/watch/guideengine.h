#pragma once
// The body of the program guide: the list or the grid that shows channels and
// showings and moves a selection through them. The guide screen owns the frame
// (video window, banner, title, clock, keys as a whole) and switches between
// engines at run time; both engines reach back into the screen only through
// GuideScreenServices, so an engine need not know which screen holds it.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "ui/framework/uitime.h"

class ContextManager;
class DbChannelListItem;
class DbShowing;
class VxOsdRegion;
class VxOsdScreen;
class ZelDumper;
class ZelMempool;

// Query event kinds passed to GuideGuts::OnQuery.
constexpr int32_t kGuideQueryRangeChanged = 0;
constexpr int32_t kGuideQueryItemReady = 1;

// What the guide screen offers its engine. The screen outlives its engine, so
// engines keep a plain pointer.
class GuideScreenServices {
 public:
  virtual VxOsdScreen* GuideOsdScreen() = 0;
  virtual VxOsdRegion* GuideRegion() = 0;
  virtual void UpdateDisplay() = 0;

  // The channel the selection is on (null clears it).
  virtual DbChannelListItem* GetCurrentChannel() = 0;
  virtual void SetCurrentChannel(DbChannelListItem* channel) = 0;
  virtual DbShowing* GetCurrentShowing() = 0;
  virtual void SetCurrentShowing(DbShowing* showing) = 0;
  virtual void ForgetCurrentShowing() = 0;

  // The banner shows the showing of the channel at that time, or only the channel.
  virtual void QueryBannerForShowing(DbChannelListItem* channel, const UiTime& time) = 0;
  virtual void ShowChannelBanner(DbChannelListItem* channel) = 0;
  virtual void ShowNoListingsMessage() = 0;
  // The rows came back after ShowNoListingsMessage: the message goes.
  virtual void HideNoListingsMessage() = 0;
  virtual void DrawNoListingsMessage(VxOsdRegion* region) = 0;

  virtual int32_t GetGuideChannelSet() = 0;
  // Category and subcategory index; -1 for none.
  virtual void GetGenreFilter(int32_t* category, int32_t* subcategory) = 0;
  virtual UiTime GetQueryTime() = 0;
  virtual void SetQueryTime(const UiTime& time) = 0;
  virtual UiTime FloorToHalfHour(const UiTime& time) = 0;

  // Asks for a screen update after the engine's idle work.
  virtual void RequestUpdateAfterIdle() = 0;
  // The screen's SELECT handling (the list engine passes RIGHT on to it).
  virtual void OnSelect() = 0;

 protected:
  ~GuideScreenServices() = default;
};

// The common base of the list-style and the grid engines. No data of its own;
// the operations keep this order.
class GuideGuts : public ZelCore {
 public:
  GuideGuts() : ZelCore(kOwnerOsd) {}

  // Builds the engine's controls on the guide's region; the next
  // EnterGuideMode counts as a first entry.
  virtual void Initialize(VxOsdRegion* region) = 0;
  // Starts the body on a channel (null is refused); fresh resets to now and
  // the first row.
  virtual void EnterGuideMode(DbChannelListItem* channel, bool fresh) = 0;
  // Stops every query the engine started.
  virtual void ExitGuideMode(bool toLiveTv) = 0;
  virtual bool FWantClearEvents() = 0;
  virtual void OnOptionsChanged() = 0;
  virtual UiTime GetQueryTime() = 0;
  // Answers whether the query was the engine's own.
  virtual bool OnQuery(int32_t kind, int32_t queryId, int32_t index) = 0;
  virtual void OnUpDown(int32_t down) = 0;
  virtual void OnLeftRight(int32_t right) = 0;
  virtual void OnSurf(int32_t up) = 0;
  virtual void OnNumber(int32_t digit) = 0;
  virtual void OnClear() = 0;
  virtual bool OnEnter() = 0;
  virtual void OnPlayDirection(int32_t forward) = 0;
  virtual void OnIdle() = 0;
  virtual void OnHeartbeat() = 0;
  virtual void OnCatchup() = 0;
  virtual void OnDelimiter() = 0;
  virtual void DumpState(ZelDumper* dumper) = 0;
  virtual bool FUpdatePending() = 0;
  virtual bool FSelectionOnNow() = 0;
  virtual void SetupColors(VxOsdRegion* region) = 0;
  virtual void Draw(VxOsdRegion* region, bool full) = 0;
};

// The initial channel-set value of both engines.
constexpr int32_t kGuideDefaultChannelSet = 4;

// The engines' factories (each engine's own file defines one): the engine is
// made in pool and keeps screen and contexts as plain pointers. A build
// without that engine leaves the symbol null.
ZelStatus MakeKeluGuideGuts(ref<GuideGuts>* out, ZelMempool* pool, GuideScreenServices* screen,
                            ContextManager* contexts) __attribute__((weak));
ZelStatus MakeGridGuideGuts(ref<GuideGuts>* out, ZelMempool* pool, GuideScreenServices* screen,
                            ContextManager* contexts) __attribute__((weak));

#pragma once
// What a screen's video conflict handler does for it. The handler itself
// lives with the recording screens (it reads recordings and runs their
// dialogs); the framework and the watching screens reach it through this
// interface and a factory the recording screens' library provides.
#include <cstdint>

#include "events/evtevent.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbRecordingListItem;
class DbShowing;
class VideoConflictPurchaseMenu;
class ZelMempool;

class VideoConflictHandler : public ZelCore {
 public:
  // Kinds of screen.
  static constexpr int32_t kModeWatching = 0;
  static constexpr int32_t kModeSignal = 1;
  static constexpr int32_t kModeActions = 2;
  static constexpr int32_t kModeSetup = 3;

  // What a policy decision asks of the screen.
  static constexpr int32_t kPolicyGiveWay = 0;
  static constexpr int32_t kPolicyPurchases = 1;
  static constexpr int32_t kPolicyGoOn = 2;

  VideoConflictHandler() : ZelCore(kOwnerOsd) {}

  // A question of the video manager; purchase (the actions screen's menu)
  // and showing may be null.
  virtual void HandleVideoSessionEvent(const EvtEvent& event, VideoConflictPurchaseMenu* purchase, DbShowing* showing) = 0;
  // From the screen's heartbeat: 1 when it acted; *answered the dialog's result.
  virtual int32_t OnHeartbeat(int32_t* answered) = 0;
  // The answer of a screen that cannot show a dialog now.
  virtual void AnswerAtOnce(const EvtEvent& event) = 0;
  // A policy question about the video being watched (code 11); entry is the
  // recording played, or null. Answers kPolicyGiveWay, kPolicyPurchases or
  // kPolicyGoOn.
  virtual int32_t HandlePolicyEvent(const EvtEvent& event, int32_t flag, DbRecordingListItem* entry) = 0;
};

// Defined by the recording screens' library; absent (null) in programs
// without it, where screens answer through the base's default.
ZelStatus MakeVideoConflictHandler(ref<VideoConflictHandler>* out, ZelMempool* pool, int32_t mode) __attribute__((weak));

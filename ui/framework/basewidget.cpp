// Widgets: the flags and key sets the manager arbitrates, and the heartbeat.
#include "ui/framework/basewidget.h"

#include "ui/framework/widgetmanager.h"

namespace {

// Keeps a widget's key sets, shown and dirty flags and heartbeat clock. UpdateKeySet and Tick work
// out a new value and pass it to the widget's own handlers, while SetWantShown tells the manager
// that something changed.
constexpr int32_t kMaxHeartbeatMs = 1000;
constexpr int32_t kLateHeartbeatMs = 100;

}  // namespace

const char* WidgetPriorityToString(int32_t priority) {
  switch (priority) {
    case WIDGET_PRI_VCRSAVING: return "WIDGET_PRI_VCRSAVING";
    case WIDGET_PRI_SIGHELP: return "WIDGET_PRI_SIGHELP";
    case WIDGET_PRI_SONGTITLE: return "WIDGET_PRI_SONGTITLE";
    case WIDGET_PRI_BANNER: return "WIDGET_PRI_BANNER";
    case WIDGET_PRI_GLIMRA: return "WIDGET_PRI_GLIMRA";
    case WIDGET_PRI_REPLAY: return "WIDGET_PRI_REPLAY";
    case WIDGET_PRI_CAM: return "WIDGET_PRI_CAM";
    default: return "???";
  }
}

const char* WidgetTaskToString(int32_t task) {
  static const char* const kNames[] = {
      "NULL_TASK",         "BANNER_RECORD_TASK",     "BANNER_TUNER_TOGGLE_TASK", "BANNER_AUDIO_TASK",
      "BANNER_LOCK_TASK",  "BANNER_MAIL_TASK",       "OSD_GOTO_PPV_TASK",        "OSD_LOCKS_CHANGED_TASK",
      "GLIMRA_RECORD_TASK", "GLIMRA_JUMP_TO_CLIP_TASK", "GLIMRA_JUMP_TO_SHOWCASE_TASK"};
  if (task < 0 || task >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return "???";
  return kNames[task];
}

BaseWidget::BaseWidget(const Rect& rect, VxOsdRegion* region)
    : BaseControl(rect, region),
      nPriorityM(0),
      requiredM(0),
      claimedM(0),
      sharedM(0),
      backgroundM(0),
      grantedM(0),
      grantedSharedM(0),
      effectiveM(0),
      pManagerM(nullptr),
      requestedM(rect),
      nTaskM(NULL_TASK),
      nTaskArgM(0),
      fWantShownM(0),
      fShownM(0),
      fDirtyM(0),
      fMovableM(0),
      fRaiseOnShowM(0) {
  // Starts the clock, so the first Tick measures from construction.
  lastTickM.SetNow();
}

BaseWidget::~BaseWidget() = default;

void BaseWidget::MoveTo(const Rect& rect) {
  // Has to run before rectM changes, because it clears the area the widget is leaving.
  Erase();
  fDirtyM = 1;
  rectM = rect;
}

void BaseWidget::UpdateKeySet() {
  WidgetKeySet effective = backgroundM | grantedM | grantedSharedM;
  // The handler runs only when the union of the three sets differs. The new set is stored before
  // the call, so a nested UpdateKeySet with the same sets returns here.
  if (effective == effectiveM) return;
  effectiveM = effective;
  OnKeySetChanged(effective);
}

void BaseWidget::Erase() {
  fDirtyM = 1;
  Invalidate();
}

void BaseWidget::Tick() {
  ZelTime now;
  now.SetNow();
  int64_t elapsedNs = now.Value() - lastTickM.Value();
  // A clock that stood still or went back counts as 0 ms, never a negative time.
  int64_t elapsedMs = elapsedNs > 0 ? elapsedNs / 1000000 : 0;
  lastTickM = now;
  // 250 ms is passed on as 250 and 1000 as 1000, but 1001 or more becomes 100, so a long stall
  // doesn't reach the handler as one big step.
  OnHeartbeat(elapsedMs <= kMaxHeartbeatMs ? static_cast<int32_t>(elapsedMs) : kLateHeartbeatMs);
}

void BaseWidget::SetWantShown(int32_t flag) {
  // An unchanged flag doesn't mark the manager; without a manager the wish is just stored.
  if (flag == fWantShownM) return;
  fWantShownM = flag;
  if (pManagerM) pManagerM->MarkChanged();
}

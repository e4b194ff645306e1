#pragma once
// Overlay widgets: controls over full-screen video that a WidgetManager
// arbitrates by priority and by the remote keys each one needs. A widget
// asks to be shown (want-shown); the manager decides whether it is shown,
// where, and which keys it hears.
#include <cstdint>

#include "runtime/zeltime.h"
#include "ui/framework/basecontrol.h"

class WidgetManager;

// A set of remote key codes 0 to 63; bit n is key n.
using WidgetKeySet = uint64_t;
constexpr WidgetKeySet WidgetKeyBit(int32_t key) {
  return key >= 0 && key < 64 ? WidgetKeySet{1} << key : WidgetKeySet{0};
}
constexpr int32_t kWidgetKeyClear = 27;

enum WidgetPriority : int32_t {
  WIDGET_PRI_VCRSAVING = 90,
  WIDGET_PRI_SIGHELP = 100,
  WIDGET_PRI_SONGTITLE = 110,
  WIDGET_PRI_BANNER = 150,
  WIDGET_PRI_GLIMRA = 200,
  WIDGET_PRI_REPLAY = 300,
  WIDGET_PRI_CAM = 400,
};

enum WidgetTask : int32_t {
  NULL_TASK = 0,
  BANNER_RECORD_TASK = 1,
  BANNER_TUNER_TOGGLE_TASK = 2,
  BANNER_AUDIO_TASK = 3,
  BANNER_LOCK_TASK = 4,
  BANNER_MAIL_TASK = 5,
  OSD_GOTO_PPV_TASK = 6,
  OSD_LOCKS_CHANGED_TASK = 7,
  GLIMRA_RECORD_TASK = 8,
  GLIMRA_JUMP_TO_CLIP_TASK = 9,
  GLIMRA_JUMP_TO_SHOWCASE_TASK = 10,
};

// The names of the values above; "???" for any other.
const char* WidgetPriorityToString(int32_t priority);
const char* WidgetTaskToString(int32_t task);

class BaseWidget : public BaseControl {
 public:
  // REQUIRES: made by operator new (size, pool). The requested rectangle
  // is rect; the last tick is now; every flag and key set 0.
  BaseWidget(const Rect& rect, VxOsdRegion* region);
  ~BaseWidget() override;

  // --- operations the manager and screens call, in slot order ---
  virtual int32_t QueryFlag() { return 0; }
  // Erases, marks dirty and takes rect as the control's rectangle.
  virtual void MoveTo(const Rect& rect);
  // Effective = background | granted | granted shared; OnKeySetChanged
  // when that differs from the stored effective set.
  virtual void UpdateKeySet();
  virtual void HandleRemoteKeyEvent(int32_t key) { (void)key; }
  virtual void AfterRemoteKeyEvent(int32_t argument) { (void)argument; }
  virtual void OnHeartbeat(int32_t elapsedMs) { (void)elapsedMs; }
  virtual int32_t OnQuery(int32_t event, int32_t argument) {
    (void)event;
    (void)argument;
    return 0;
  }
  virtual int32_t OnVideoSessionEvent(int32_t event, int32_t argument) {
    (void)event;
    (void)argument;
    return 0;
  }
  virtual void OnEndOfPlay(int32_t event, int32_t argument) {
    (void)event;
    (void)argument;
  }
  virtual void OnTag(intptr_t tag) { (void)tag; }
  virtual void OnKeySetChanged(WidgetKeySet effective) { (void)effective; }
  virtual void Redraw() { Draw(); }
  // Marks dirty, then erases the rectangle (BaseControl::Invalidate).
  virtual void Erase();

  // Elapsed milliseconds since the last tick to OnHeartbeat: 0 when the
  // clock has not advanced, 100 when more than a second has passed.
  void Tick();

  // --- flags ---
  // Asking to be shown or hidden marks the manager's layout dirty.
  void SetWantShown(int32_t flag);
  int32_t GetWantShown() const { return fWantShownM; }
  void SetShown(int32_t flag) { fShownM = flag; }
  int32_t GetShown() const { return fShownM; }
  void SetDirty(int32_t flag) { fDirtyM = flag; }
  int32_t GetDirty() const { return fDirtyM; }
  void SetMovable(int32_t flag) { fMovableM = flag; }
  int32_t GetMovable() const { return fMovableM; }
  void SetRaiseOnShow(int32_t flag) { fRaiseOnShowM = flag; }
  int32_t GetRaiseOnShow() const { return fRaiseOnShowM; }
  void SetPriority(int32_t priority) { nPriorityM = priority; }
  int32_t GetPriority() const { return nPriorityM; }
  void SetTask(int32_t code, int32_t argument) {
    nTaskM = code;
    nTaskArgM = argument;
  }
  int32_t GetTask() const { return nTaskM; }
  int32_t GetTaskArg() const { return nTaskArgM; }

  // --- key sets ---
  WidgetKeySet GetRequiredKeys() const { return requiredM; }
  void SetRequiredKeys(WidgetKeySet keys) { requiredM = keys; }
  WidgetKeySet GetClaimedKeys() const { return claimedM; }
  void SetClaimedKeys(WidgetKeySet keys) { claimedM = keys; }
  WidgetKeySet GetSharedKeys() const { return sharedM; }
  void SetSharedKeys(WidgetKeySet keys) { sharedM = keys; }
  WidgetKeySet GetBackgroundKeys() const { return backgroundM; }
  void SetBackgroundKeys(WidgetKeySet keys) { backgroundM = keys; }
  WidgetKeySet GetGrantedKeys() const { return grantedM; }
  void SetGrantedKeys(WidgetKeySet keys) { grantedM = keys; }
  WidgetKeySet GetGrantedSharedKeys() const { return grantedSharedM; }
  void SetGrantedSharedKeys(WidgetKeySet keys) { grantedSharedM = keys; }
  WidgetKeySet GetEffectiveKeys() const { return effectiveM; }

  WidgetManager* GetManager() const { return pManagerM; }
  void SetManager(WidgetManager* manager) { pManagerM = manager; }
  const Rect& GetRequestedRect() const { return requestedM; }
  // Where the widget wants to appear; the manager may still move it.
  void SetRequestedRect(const Rect& rect) { requestedM = rect; }

 protected:
  int32_t nPriorityM;
  WidgetKeySet requiredM;
  WidgetKeySet claimedM;
  WidgetKeySet sharedM;
  WidgetKeySet backgroundM;
  WidgetKeySet grantedM;
  WidgetKeySet grantedSharedM;
  WidgetKeySet effectiveM;
  WidgetManager* pManagerM;  // not counted: the manager holds the widget
  Rect requestedM;
  ZelTime lastTickM;
  int32_t nTaskM;
  int32_t nTaskArgM;
  int32_t fWantShownM;
  int32_t fShownM;
  int32_t fDirtyM;
  int32_t fMovableM;
  int32_t fRaiseOnShowM;
};

#pragma once
// The base of every full-screen video screen: one video session per visit,
// the overlay widgets with their task hand-off after a key, the implicit
// bookmark of a recording, the hidden diagnostic overlays and the reaction
// to the guide-data manager's reboot request.
#include <cstdint>
#include <string>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/widgetmanager.h"
#include "ui/watch/watchactionsinfo.h"

class DbShowing;
class OsdMessageControl;
class TvVideoWatchProxy;
struct TvOutputPosition;

// What a session plays: 0 live (or no session), 1 a recording in
// progress, 2 a finished recording.
constexpr int32_t kWatchLive = 0;
constexpr int32_t kWatchRecording = 1;
constexpr int32_t kWatchCompleted = 2;
// "LIVETV", "RECORDING", "COMPLETED"; "feh" for any other mode.
const char* WatchModeName(int32_t mode);

// The back-door actions of the viewing screens.
constexpr int32_t kBackDoorSkipMode = 6;
constexpr int32_t kBackDoorClock = 7;
constexpr int32_t kBackDoorModeLine = 8;
constexpr int32_t kBackDoorShortTrick = 9;
constexpr int32_t kBackDoorPreviewDebug = 10;
constexpr int32_t kBackDoorCount = 11;
// The keys of back-door action (0 to 10): five keys, six for action 6.
std::u16string WatchBackDoorKeys(int32_t action);

// The implicit bookmark's decision: 1 to save the position, 0 to clear every
// bookmark. Whole seconds remaining to the end and elapsed from the start
// are compared with the thresholds; near the end counts only when the
// recording is not being recorded.
int32_t ImplicitBookmarkSaves(const TvOutputPosition& position, int32_t nearEndSeconds, int32_t nearStartSeconds,
                              int32_t recordingActive, int32_t force, int32_t clearOnly);
// The point (ns) of a recording at which its showing begins: 0 unless the
// selection type is 8 and the showing starts after the recording.
int64_t GetShowingStartOffset(int32_t selectionType, int64_t showingStartSeconds, int64_t recordingStartSeconds);

// The text of the mode overlay after the tuner status.
void FormatModeLine(char* out, size_t size, int32_t mode, const char* sessionTypeName);

class WatchVideoBaseContext : public VxContext {
 public:
  static constexpr RmId kNearEndResource = 0x18003A;
  static constexpr RmId kNearStartResource = 0x18003B;
  static constexpr int32_t kGuideProgressContext = 87;
  static constexpr int32_t kGuideProgressValue = 46;

  explicit WatchVideoBaseContext(const ContextRow* row);
  ~WatchVideoBaseContext() override;

  // One draw region over the video, the widget manager when FWantsWidgets,
  // the back-door sequences; BaseContext::Initialize's failure, else 0.
  ZelStatus Initialize() override;
  int32_t FWantsLoopset() override { return 0; }
  // Activates the widget manager; subclasses call it first, then open the session.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Closes the session (each visit gets a fresh proxy) and hides the widgets.
  void Exit(ContextArgs* args) override;
  // The screen's keys first; then, while still current, the widgets, then
  // the one task a widget posted during this key.
  void OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) override;
  // Type 57: sub-code 5 leaves for the guide-data progress screen unless a
  // finished recording plays.
  void OnApgStatusFilter(const EvtEvent& event) override;
  void OnHeartbeat() override;
  void OnQuery(int32_t subCode, const EvtEvent& event) override;
  void OnIdle() override;
  // Beeps three times, switches the flag of the action; the key is always consumed (1).
  int32_t OnBackDoor(int32_t action) override;
  void OnEvent44(const EvtEvent& event) override;
  void DumpState(ZelDumper* dumper) override;
  // Around a modal dialog: the session's input held modal and the video
  // blanked; after it the video back when it was shown, then the input
  // released.
  void OnDialogOpening() override;
  void OnDialogClosed() override;
  // The screen's message box sees a card message first, then the base; 1
  // when the base handled it, else the box's answer.
  int32_t OnCamMessage(CamMsg* message) override;

  virtual int32_t FWantsWidgets() { return 1; }
  // The message box that shows the card's texts (none here).
  virtual OsdMessageControl* GetCardMessageBox() { return nullptr; }
  // Base tasks: BANNER_LOCK_TASK and BANNER_MAIL_TASK go to their menu items.
  virtual void DoWidgetTask(int32_t task);
  virtual int32_t GetWatchMode();

  // The task callback of the screen's widgets: a non-zero code replaces the
  // posted one; null screen or code 0 change nothing.
  static void PostWidgetTask(int32_t task, WatchVideoBaseContext* screen);
  int32_t GetPostedTask() const { return tyWidgetTaskM; }
  WidgetManager* GetWidgetManager() const { return pWidgetManagerM.get(); }
  TvVideoWatchProxy* GetVideoSession() const { return pVideoSessionM.get(); }

  // The promotion's lead-in over the video: its picture, a pause, its
  // sound and a longer pause; the picture goes at the next update.
  void ShowPromoTransition();
  // Records the preview tag as the promotion's origin with text (empty
  // when null), except on the clip screen, then opens the promotion's
  // screen; its status (0x90007 when no promotion runner is linked in).
  ZelStatus ExecutePromo(const DbObjId& promotion, const ZelString* text);

  // The program-actions screen's title for showing: 0x200CB while it is on
  // the air, else 0x200C9.
  static ref<ZelString> ActionsTitleFor(const DbShowing* showing);
  // Inside the caller's job: the actions information for showing; 0x30001
  // without a showing or without the recording screens in the program.
  ZelStatus ActionsInfoFor(DbShowing* showing, const WatchActionsOrigin& origin, ref<ZelCore>* out);

  // Saves the position as the recording's only bookmark, or clears them
  // all (see ImplicitBookmarkSaves); failures are logged.
  void UpdateImplicitBookmark(const DbObjId& recording, int32_t force, int32_t clearOnly);

  // Process-wide switches of the back doors.
  static int32_t FSkipMode();
  static int32_t FClockOverlay();
  static int32_t FShortTrickDisplay();

 protected:
  // Seams a test screen records.
  virtual ZelStatus ReadPlayPosition(TvOutputPosition* out);
  virtual int32_t FRecordingActive();
  virtual ZelStatus SaveBookmark(const DbObjId& recording, int64_t ms);
  virtual ZelStatus ClearAllBookmarks(const DbObjId& recording);
  virtual void GotoMenuItem(int32_t item);
  virtual void GotoContext(int32_t id, int32_t value);
  virtual int32_t FIsCurrent();
  // Sleeps ticks of 1/60 s; sound effect number.
  virtual void Pause(int32_t ticks);
  virtual void PlayEffect(int32_t effect);
  // The video manager's line of what each input does ("" without one).
  virtual std::string InputsStatusText();
  // The hidden overlays: the time of day, and each input's state followed
  // by the watch mode with the session's type.
  virtual void DrawClockOverlay();
  virtual void DrawModeOverlay();
  // Box filled with 0, then text at (dx, dy) inside it over its shadow.
  void DrawOverlayText(const Rect& box, int32_t points, int32_t dx, int32_t dy, const char* text);

  ref<WidgetManager> pWidgetManagerM;
  int32_t tyWidgetTaskM;
  ref<TvVideoWatchProxy> pVideoSessionM;
  int32_t fVideoShownM;
  char modeLineM[320];  // the mode overlay's text, once shown
};

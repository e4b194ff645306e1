#pragma once
// Small dialogs and helpers the screens of every menu share: the internal
// error boxes, the delete and cancel confirmations, the displaced-recording
// question, the parental unlock dialog, a status line over a screen, the
// showing event of the activity log, the jump to the error screen and the
// set-up operations that restart the video path after input settings change.
// Event-handler thread only: the dialogs run the dialog manager's loop.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"

class BaseContext;
class DbRecording;
class DbRecordingListItem;
class DbShowing;
class RatingsLimits;
class TvProgramSource;
class VxOsdRegion;
class VxOsdScreen;
class ZelMempool;

// The texts and numbers the shared dialogs read.
constexpr RmId kRmInternalErrorTitle = 0x200C4;
constexpr RmId kRmSchedulerErrorText = 0x200C5;  // "%s": the scheduler's message
constexpr RmId kRmDialogTimeout = 0x18004F;       // seconds
constexpr RmId kRmUnlockTitle = 0x200F0;
constexpr RmId kRmUnlockPrompt = 0x200F1;
constexpr RmId kRmUnlockRetryTitle = 0x200F2;
constexpr RmId kRmUnlockRetryText = 0x200F3;
constexpr RmId kRmUnlockDemoHint = 0x10016B;

// The activity record of a showing: type 45, sub-code 12.
constexpr uint32_t kShowingEventWord = 0x000C002D;
// The status line's place on the screen.
constexpr int32_t kStatusLineX = 149;
constexpr int32_t kStatusLineY = 423;
constexpr int32_t kStatusLineWidth = 466;
constexpr int32_t kStatusLineHeight = 38;

// An information box titled 0x200C4 with "An internal error occurred:\n\n%s"
// (a null message reads "<No Information Available>"); logged with the
// status's name. Nothing is shown without a current screen. REQUIRES: pool.
void RunInternalErrorDialog(ZelMempool* pool, const char* message, ZelStatus status);
// The error record for the error screen (title, text, the status's name as
// detail, none for 0; returnId: where its SELECT goes, the main menu when
// not above 0), then the screen contextId (kContextError).
void RunErrorDialogThenGoto(ZelMempool* pool, ZelString* title, ZelString* text, ZelStatus status, int32_t returnId,
                            int32_t contextId);
// An information box titled 0x200C4 with text 0x200C5 of the message.
// A null message or no current screen is logged and nothing is shown.
void InternalErrorFromScheduler(ZelMempool* pool, const char* message);

// The text of the rating limits a lock result names (movie, TV and content
// parts); empty without a result.
ref<ZelString> GetLockRatingDescription(ZelMempool* pool, const RatingsLimits* result);

// Whether the parental locks refuse one of the source's upcoming showings
// (each with the source's paddings); false while locks are off. A failed
// read refuses, with a new result marked blocked. *result: the refusal's.
bool FProgramSourceLocked(ZelMempool* pool, TvProgramSource* source, ref<RatingsLimits>* result);

class ContextUtil {
 public:
  // Two choices about deleting recording; 1 when the viewer confirmed.
  // restore is the dialog manager's restore argument; fExtraLine adds the
  // 0x110059 line. A cancel or time-out refuses.
  static int32_t ConfirmDeleteRecording(ZelMempool* pool, DbRecording* recording, int32_t restore, int32_t fExtraLine);
  // Two choices about cancelling recording; 1 when the viewer confirmed.
  static int32_t ConfirmCancelRecording(ZelMempool* pool, DbRecording* recording, int32_t restore);
  // Three choices about item, which kind 0 or 1 displaces (kind 1 may name
  // the other recording, or null): answers 0, 1 or 2 (2 on cancel and on
  // time-out after seconds).
  static int32_t DisplacedRecordingDialog(ZelMempool* pool, int32_t seconds, int32_t kind, DbRecordingListItem* item,
                                          DbRecordingListItem* other);
  // The unlock dialog a lock of kind asks for (0: none, answers 0). result
  // is the lock's rating result (may be null). 1 when the viewer may go on.
  static int32_t UnlockForLock(ZelMempool* pool, int32_t kind, const RatingsLimits* result);
  // Text textId, then the prompt when fAddPrompt, then the re-lock hint
  // (by the profile's re-lock switch) when fAddHint.
  static ref<ZelString> BuildLockMessage(ZelMempool* pool, RmId textId, int32_t fAddPrompt, int32_t fAddHint);
  // The four-digit code entry; a null message reads the prompt. 1 at once
  // without a lock code outside demo mode; 1 on a right code (the locks'
  // state becomes 2 when fSetUnlocked), 0 on cancel or time-out. flags are
  // the dialog manager's run flags.
  static int32_t RunUnlockDialog(ZelMempool* pool, ZelString* message, int32_t fSetUnlocked, int32_t flags);

  // text in rect (relative to region's origin), grey on the region's ramp
  // of type 4, then layer shown; the region's ramp type is 0 afterwards.
  static void DrawStatusText(const Rect& rect, ZelMempool* pool, VxOsdRegion* region, VxOsdScreen* layer,
                             ZelString* text);
  // DrawStatusText at the status line's place on the screen.
  static void DrawStatusLine(ZelMempool* pool, VxOsdRegion* region, VxOsdScreen* layer, ZelString* text);

  // The activity record 0x000C002D of showing through screen; nothing
  // without both.
  static void LogShowingEvent(int32_t action, DbShowing* showing, BaseContext* screen);
  // Stores the error record and goes to contextId.
  static void GotoErrorScreen(ZelMempool* pool, ZelString* title, ZelString* text, int32_t code, int32_t contextId);

  // The set-up proxy on input 17 chooses its input; toll-free
  // authorisation becomes 1 unless it is 3. Proxy statuses are ignored.
  static void RestartSetupVideo(ZelMempool* pool);
  // The channel list marked changed, the VBR settings, then the tuners of
  // every source reloaded through a set-up proxy.
  static void ApplySignalSourceChange(ZelMempool* pool);
  // VBRSetting(i) by signal source i's type: 1 gives 0; 2, 3 and 5 give 1.
  static void ApplyVbrSettings(ZelMempool* pool);
};

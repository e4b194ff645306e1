// The screen base: registry rows, key translation, key sequences, the idle
// time-out and the call status a connection event carries.
#include "ui/framework/screenbase.h"

#include <cstring>

#include "graphics/osdcolor.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/usersource.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbvxstateutil.h"
#include "runtime/hwcap.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "media/sound/tvsoundplayer.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/recorder/tvdbutil.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/callstatus.h"
#include "ui/framework/centralstandin.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/standincontext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/vismoraglobals.h"
#include "video/outputstate.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

// Screens of their own, linked into the program that shows them (null otherwise).
ZelStatus MakeScreensaverContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
// An undefined weak function has a null address, so StandInFactory can test a maker before it
// hands it out. Calling one without that test would jump to null in a program that doesn't link
// the screen.
ZelStatus MakeStandbyContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeVideoDemoModeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeDemoVideoPlayContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeWatchLiveContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeWatchClipsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSaveToVcrVideoContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeVideoScalingTestContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeWatchRecordingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeKelusToDoContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeEpisodiaPrioritizerContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeManualRecordingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeRecordingOptionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeRecordingHistoryContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeRecordingHistoryDetailContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row)
    __attribute__((weak));
ZelStatus MakeClipLineupContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSaveToVCRContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupChannelsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupSatErrorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeAlternateAudioContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupAspectRatioContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupDolbyDigitalContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupAudioLanguageContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupStelvixMenu(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupStelvixEmailContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupSystemDiagContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupSystemTestContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupDishDirection(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupSignalStrength(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeApgProgressContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupAutoConfig(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupDishType(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeErrorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeNowShowingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeShowcaseContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakePackageContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeGuide(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeGuideOptionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeChooseFilterContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeEpisodePickerContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeFindActorContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeDefineKeywordContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeCreateThemeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeEditThemeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeBrowseByTimeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeThemeListContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeThemeNameContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeThemeGenreContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeThemeActionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeThemeTypeContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeKeluCentralContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakePickProgramsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeNetworkShowcasesContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSuggestsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeFindActionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakePurchasesContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupSpendingLimit(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeDynamicCamMenusContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeSetupCamChainingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row)
    __attribute__((weak));
ZelStatus MakeFindByNameContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));
ZelStatus MakeGenreFilterContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) __attribute__((weak));

namespace {

struct RegistryEntry {
  int32_t id;
  // Not unique: FindActionsContext, for one, names rows 8, 12, 40, 47 and 107, so a name can't
  // stand in for an id.
  const char* className;
  RmId loopset;
};

// Rows 0 and 1 have no screen; the others get theirs as their issues land.
const RegistryEntry kRegistry[kContextCount] = {
    {0, "none", 0x60011},
    {1, "none", 0x60011},
    {2, "KeluCentralContext", 0x60011},
    {3, "NetworkShowcasesContext", 0x6001d},
    {4, "ShowcaseContext", 0x6001d},
    {5, "PackageContext", 0x6001d},
    {6, "WatchLiveContext", 0x6001f},
    {7, "NowShowingContext", 0x60017},
    {8, "FindActionsContext", 0x60017},
    {9, "PickProgramsContext", 0x6001a},
    {10, "FindByNameContext", 0x60019},
    {11, "ManualRecordingContext", 0x6001a},
    {12, "FindActionsContext", 0x6001a},
    {13, "SuggestsContext", 0x6001e},
    {14, "SetupGeneral", 0x6001c},
    {15, "SetupSourceContext", 0x6001b},
    {16, "SetupChannelsContext", 0x60012},
    {17, "SetupHookupContext", 0x6001c},
    {18, "SetupRemoteBrandContext", 0x6001c},
    {19, "SetupRemoteCodeContext", 0x6001c},
    {20, "SetupZipcodeContext", 0x60016},
    {21, "SetupCableConnectionContext", 0x6001b},
    {22, "SetupCableProviderContext", 0x6001b},
    {23, "SetupCableLineupContext", 0x6001b},
    {24, "SetupQsvLineupContext", 0x6001b},
    {25, "SetupCableBoxContext", 0x6001b},
    {26, "SetupCableBoxCodeContext", 0x6001b},
    {27, "SetupDoneContext", 0x6001b},
    {28, "SetupDialoutContext", 0x6001b},
    {29, "SetupSystemInfoContext", 0x6001c},
    {30, "SetupWelcomeContext", 0x60016},
    {31, "ErrorContext", 0x60011},
    {32, "KelusToDoContext", 0x6001a},
    {33, "GenreFilterContext", 0x6001a},
    {34, "SetupIRInstructionsContext", 0x6001b},
    {35, "SetupIRCheckListContext", 0x6001b},
    {36, "BrowseByTimeContext", 0x6001a},
    {37, "SetupRecordContext", 0x6001b},
    {38, "SetupResetContext", 0x6001c},
    {39, "SetupLogContext", 0x6001b},
    {40, "FindActionsContext", 0x6001d},
    {41, "SetupDialContext", 0x6001b},
    {42, "SetupDialPrefixContext", 0x6001b},
    {43, "SetupDialToneContext", 0x6001b},
    {44, "SetupDialHookContext", 0x6001b},
    {45, "SetupDialCheckContext", 0x6001b},
    {46, "SetupDialTestContext", 0x6001b},
    {47, "FindActionsContext", 0x6001e},
    {48, "SetupSourceSetupContext", 0x6001b},
    {49, "SetupPhoneContext", 0x6001b},
    {50, "ScreensaverContext", 0x6001b},
    {51, "MessageBoardContext", 0x6001b},
    {52, "SetupDemoModeTimeoutContext", 0x6001b},
    {53, "SetupParentalControls", 0x60018},
    {54, "SetupChannelLock", 0x60018},
    {55, "SetupRatingsLock", 0x60018},
    {56, "SetupLockState", 0x60018},
    {57, "SetupMovieRatings", 0x60018},
    {58, "SetupTVRating", 0x60018},
    {59, "SetupContentRating", 0x60018},
    {60, "SetupSpendingLimit", 0x60018},
    {61, "FindActorContext", 0x60019},
    {62, "DefineKeywordContext", 0x60019},
    {63, "ThemeListContext", 0x6001a},
    {64, "ThemeNameContext", 0x60019},
    {65, "CreateThemeContext", 0x6001a},
    {66, "EditThemeContext", 0x6001a},
    {67, "ThemeGenreContext", 0x6001a},
    {68, "ThemeActionsContext", 0x6001a},
    {69, "FindActorContext", 0x60019},
    {70, "EpisodePickerContext", 0x6001a},
    {71, "EpisodiaPrioritizerContext", 0x6001a},
    {72, "RecordingOptionsContext", 0x6001a},
    {73, "ThemeTypeContext", 0x6001a},
    {74, "SetupGenericTextContext", 0x6001b},
    {75, "SetupDishDirection", 0x60016},
    {76, "SetupSignalStrength", 0x60016},
    {77, "SetupVCRControlContext", 0x6001c},
    {78, "SetupVCRCheckListContext", 0x6001c},
    {79, "SetupVCRCodeContext", 0x6001c},
    {80, "SetupVCRTestContext", 0x6001c},
    {81, "SaveToVCRContext", 0x60017},
    {82, "SetupVCRBrandContext", 0x6001c},
    {83, "SetupVCRConfirmContext", 0x6001c},
    {84, "SetupAutoConfig", 0x60016},
    {85, "SetupDishType", 0x60016},
    {86, "PurchasesContext", 0x60015},
    {87, "ApgProgressContext", 0x60016},
    {88, "SetupAreaCodeContext", 0x6001b},
    {89, "SetupUpdateAccessNumContext", 0x6001b},
    {90, "SetupDialInNumContext", 0x6001b},
    {91, "SetupDialFmtContext", 0x6001b},
    {92, "RecordingHistoryContext", 0x6001a},
    {93, "SetupStelvixEmailContext", 0x60013},
    {94, "SetupAspectRatioContext", 0x6001c},
    {95, "SetupCamChainingContext", 0x60016},
    {96, "SetupDolbyDigitalContext", 0x60016},
    {97, "SetupAudioLanguageContext", 0x60016},
    {98, "VideoDemoModeContext", 0x60011},
    {99, "DemoVideoPlayContext", 0x6001f},
    {100, "GuideOptionsContext", 0x6001f},
    {101, "AlternateAudioContext", 0x6001f},
    {102, "ChooseFilterContext", 0x6001f},
    {103, "SetupSystemDiagContext", 0x60016},
    {104, "SetupSystemTestContext", 0x6001c},
    {105, "SetupResetActionContext", 0x6001c},
    {106, "SetupSatErrorContext", 0x60016},
    {107, "FindActionsContext", 0x60013},
    {108, "EpisodePickerContext", 0x6001a},
    {109, "StandbyContext", 0x60014},
    {110, "DefineKeywordContext", 0x60019},
    {111, "NodeNavigator", 0x60011},
    {112, "RecordingHistoryDetailContext", 0x6001a},
    {113, "WatchClipsContext", 0x6001f},
    {114, "SetupTVContentRating", 0x60018},
    {115, "ClipLineupContext", 0x60017},
    {116, "Guide", 0x6001f},
    {117, "SetupStelvixMenu", 0x60014},
    {118, "SaveToVcrVideoContext", 0x6001f},
    {119, "DynamicCamMenusContext", 0x6001c},
    {120, "VideoScalingTestContext", 0x6001f},
    {121, "WatchRecordingContext", 0x6001f},
    {122, "SetupJumpBack", 0x6001c},
};

// Filled by gRowsInit during static initialization and not written here afterwards. Until then the
// rows are zeroed, so another file's static initializer that runs earlier would find no usable
// screens.
ContextRow gRows[kContextCount];

// Rows 0 and 1 have no screen; the central menu's stand-in lists the named
// entries, the error screen's shows the error record.
ContextFactory StandInFactory(int32_t id) {
  if (id <= 1) return nullptr;
  if (id == kContextScreensaver && MakeScreensaverContext) return MakeScreensaverContext;
  if (id == kContextStandby && MakeStandbyContext) return MakeStandbyContext;
  if (id == 98 && MakeVideoDemoModeContext) return MakeVideoDemoModeContext;
  if (id == 99 && MakeDemoVideoPlayContext) return MakeDemoVideoPlayContext;
  if (id == kContextLiveTv && MakeWatchLiveContext) return MakeWatchLiveContext;
  if (id == 113 && MakeWatchClipsContext) return MakeWatchClipsContext;
  if (id == 118 && MakeSaveToVcrVideoContext) return MakeSaveToVcrVideoContext;
  if (id == 120 && MakeVideoScalingTestContext) return MakeVideoScalingTestContext;
  if (id == 121 && MakeWatchRecordingContext) return MakeWatchRecordingContext;
  if (id == 32 && MakeKelusToDoContext) return MakeKelusToDoContext;
  if (id == 71 && MakeEpisodiaPrioritizerContext) return MakeEpisodiaPrioritizerContext;
  if (id == 13 && MakeSuggestsContext) return MakeSuggestsContext;
  if (id == 11 && MakeManualRecordingContext) return MakeManualRecordingContext;
  if (id == 72 && MakeRecordingOptionsContext) return MakeRecordingOptionsContext;
  if (id == 92 && MakeRecordingHistoryContext) return MakeRecordingHistoryContext;
  if (id == 112 && MakeRecordingHistoryDetailContext) return MakeRecordingHistoryDetailContext;
  if (id == 115 && MakeClipLineupContext) return MakeClipLineupContext;
  if (id == 81 && MakeSaveToVCRContext) return MakeSaveToVCRContext;
  if (id == 4 && MakeShowcaseContext) return MakeShowcaseContext;
  if (id == 5 && MakePackageContext) return MakePackageContext;
  if (id == kContextMainMenu) return MakeKeluCentralContext ? MakeKeluCentralContext : MakeCentralStandInContext;
  if (id == 9 && MakePickProgramsContext) return MakePickProgramsContext;
  if (id == 3 && MakeNetworkShowcasesContext) return MakeNetworkShowcasesContext;
  if (id == 106 && MakeSetupSatErrorContext) return MakeSetupSatErrorContext;
  if (id == 101 && MakeAlternateAudioContext) return MakeAlternateAudioContext;
  if (id == 94 && MakeSetupAspectRatioContext) return MakeSetupAspectRatioContext;
  if (id == 96 && MakeSetupDolbyDigitalContext) return MakeSetupDolbyDigitalContext;
  if (id == 97 && MakeSetupAudioLanguageContext) return MakeSetupAudioLanguageContext;
  if (id == 117 && MakeSetupStelvixMenu) return MakeSetupStelvixMenu;
  if (id == 93 && MakeSetupStelvixEmailContext) return MakeSetupStelvixEmailContext;
  if (id == 103 && MakeSetupSystemDiagContext) return MakeSetupSystemDiagContext;
  if (id == 104 && MakeSetupSystemTestContext) return MakeSetupSystemTestContext;
  if (id == 75 && MakeSetupDishDirection) return MakeSetupDishDirection;
  if (id == 76 && MakeSetupSignalStrength) return MakeSetupSignalStrength;
  if (id == 87 && MakeApgProgressContext) return MakeApgProgressContext;
  if (id == 84 && MakeSetupAutoConfig) return MakeSetupAutoConfig;
  if (id == 85 && MakeSetupDishType) return MakeSetupDishType;
  if (id == kContextError && MakeErrorContext) return MakeErrorContext;
  if (id == kContextNowShowing && MakeNowShowingContext) return MakeNowShowingContext;
  if (id == kContextGuide && MakeGuide) return MakeGuide;
  if (id == 100 && MakeGuideOptionsContext) return MakeGuideOptionsContext;
  if (id == 102 && MakeChooseFilterContext) return MakeChooseFilterContext;
  if ((id == 70 || id == 108) && MakeEpisodePickerContext) return MakeEpisodePickerContext;
  if (id == 36 && MakeBrowseByTimeContext) return MakeBrowseByTimeContext;
  if (id == 63 && MakeThemeListContext) return MakeThemeListContext;
  if (id == 64 && MakeThemeNameContext) return MakeThemeNameContext;
  if (id == 67 && MakeThemeGenreContext) return MakeThemeGenreContext;
  if (id == 68 && MakeThemeActionsContext) return MakeThemeActionsContext;
  if ((id == 61 || id == 69) && MakeFindActorContext) return MakeFindActorContext;
  if ((id == 62 || id == 110) && MakeDefineKeywordContext) return MakeDefineKeywordContext;
  if (id == 65 && MakeCreateThemeContext) return MakeCreateThemeContext;
  if (id == 66 && MakeEditThemeContext) return MakeEditThemeContext;
  if (id == 73 && MakeThemeTypeContext) return MakeThemeTypeContext;
  if (id == 10 && MakeFindByNameContext) return MakeFindByNameContext;
  if (id == 33 && MakeGenreFilterContext) return MakeGenreFilterContext;
  // The five ids share a maker but keep their own rows, so their loopsets differ: 8 has 0x60017,
  // for example, and 12 has 0x6001a.
  if ((id == 8 || id == 12 || id == 40 || id == 47 || id == 107) && MakeFindActionsContext) return MakeFindActionsContext;
  if (id == 86 && MakePurchasesContext) return MakePurchasesContext;
  if (id == 60 && MakeSetupSpendingLimit) return MakeSetupSpendingLimit;
  if (id == 119 && MakeDynamicCamMenusContext) return MakeDynamicCamMenusContext;
  if (id == 95 && MakeSetupCamChainingContext) return MakeSetupCamChainingContext;
  if (id == 16 && MakeSetupChannelsContext) return MakeSetupChannelsContext;
  if ((id == 14 || id == 20 || id == 27 || id == 29 || id == 30 || id == 53 || id == 74 || id == 105) && MakeSetupStandInContext)
    return MakeSetupStandInContext;
  return id == kContextError ? MakeErrorStandInContext : MakeStandInContext;
}

// Its one instance runs the constructor before main. That is early enough because kRegistry is
// constant data and StandInFactory reads only addresses settled at link time, not objects that
// other files construct.
struct RowsInit {
  RowsInit() {
    for (int32_t i = 0; i < kContextCount; i++)
      gRows[i] = {kRegistry[i].id, kRegistry[i].loopset, 2, StandInFactory(kRegistry[i].id)};
  }
} gRowsInit;

// Set by RunKeyTable: 0 for Left, 1 for Right, Select, Kelu and Now Showing, unchanged by the
// other keys. It is one value for the whole process, so it outlives the screen whose key set it.
int32_t gForwardMark;
int32_t gClearOnExit;
// Idle seconds at the last heartbeat that looked at the live TV time-out. Kept outside the screens
// so that a newly entered screen knows whether the limit had already been passed.
int32_t gRememberedIdle;
int32_t gKeluCentralEntries;

}  // namespace

const ContextRow* ContextRegistryRows(int32_t* count) {
  *count = kContextCount;
  return gRows;
}

const ContextRow* FindContextRow(int32_t id) {
  for (const ContextRow& row : gRows)
    if (row.id == id) return &row;
  return nullptr;
}

const char* ContextClassName(int32_t id) {
  for (const RegistryEntry& entry : kRegistry)
    if (entry.id == id) return entry.className;
  return "";
}

int32_t GetForwardMark() { return gForwardMark; }
void SetForwardMark(int32_t mark) { gForwardMark = mark; }
int32_t GetClearOnExit() { return gClearOnExit; }
void SetClearOnExit(int32_t flag) { gClearOnExit = flag; }
int32_t GetRememberedIdleTime() { return gRememberedIdle; }
void SetRememberedIdleTime(int32_t seconds) { gRememberedIdle = seconds; }
int32_t GetKeluCentralEntryCount() { return gKeluCentralEntries; }
void CountKeluCentralEntry() { gKeluCentralEntries++; }

// Doesn't create the drawing, the regions or the loopset proxy; Initialize and SetupLoopset make
// those. The row is stored untested and read later by GetLoopsetId and DumpState, so it must be
// non-null and outlive the screen. A subclass that wants another region layout has to set its
// flags before Initialize reads them.
BaseContext::BaseContext(const ContextRow* row)
    : ZelCore(kOwnerOsd),
      pContextsM(nullptr),
      pDialogsM(nullptr),
      pNavigationM(nullptr),
      pRowM(row),
      fDisplayedM(0),
      nIdleTimeoutM(kDefaultIdleTimeout),
      nDemoTimeoutM(kDefaultDemoTimeout),
      fSingleRegionM(0),
      fNoRegionM(0),
      nRegionOptionM(1),
      fKeySoundsM(1),
      fGuideNoticesM(1),
      fKeyTableM(1) {
  // Programs without UI globals or a context manager leave all three pointers null, which is why
  // the navigation and sub-screen calls below test pContextsM first.
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
    pContextsM = static_cast<ContextManager*>(globals->GetContextManager().get());
    if (pContextsM) {
      pDialogsM = pContextsM->GetDialogManager();
      pNavigationM = pContextsM->GetNavigationMgr();
    }
  }
}

BaseContext::~BaseContext() = default;

// Makes the drawing screen and, by the flags, no region, one region or two. fNoRegionM is tested
// first and wins if both flags are set. Must run before anything draws, since drawingM is made
// here.
ZelStatus BaseContext::Initialize() {
  drawingM = new (Pool()) VxOsdScreen();
  // A missing resource reads as 0, which would time out at once: the
  // construction values stay.
  if (int32_t idle = RmGetInteger(kIdleTimeoutResource); idle > 0) nIdleTimeoutM = idle;
  if (int32_t demo = RmGetInteger(kDemoTimeoutResource); demo > 0) nDemoTimeoutM = demo;
  if (fNoRegionM) {
    backgroundM = nullptr;
    mainM = nullptr;
    return 0;
  }
  // Both names then mean the same region, so whatever is done to the background also hits the main
  // area.
  if (fSingleRegionM) {
    backgroundM = drawingM->CreateRegion(FullScreenRect, nRegionOptionM, 0);
    mainM = backgroundM;
    return 0;
  }
  backgroundM = drawingM->CreateRegion(BackgroundBandRect, nRegionOptionM, 0);
  if (backgroundM) {
    OsdColor band(218, 149, 73, 255);
    backgroundM->SetColorRamp(band, band, 0, 0);
  }
  mainM = drawingM->CreateRegion(MainRegionRect, nRegionOptionM, 0);
  return 0;
}

void BaseContext::Exit(ContextArgs*) {
  if (gClearOnExit && drawingM) drawingM->Clear();
  CloseLoopsetProxy();
}

// Callers go through this and not through loopsetProxyM: it returns null both for no proxy and for
// one made under an earlier video manager. The cast holds only while whatever is stored in that
// field is a TvVideoLoopsetProxy.
TvVideoLoopsetProxy* BaseContext::GetLoopsetProxy() const {
  auto* proxy = static_cast<TvVideoLoopsetProxy*>(loopsetProxyM.get());
  // A proxy whose video manager went away is not to be touched.
  if (!proxy || proxy->pGutsM != TvVideoGuts::GetVideoGuts()) return nullptr;
  return proxy;
}

// A stale proxy gets no Close, only the release of its reference; a second call finds nothing to
// do.
void BaseContext::CloseLoopsetProxy() {
  if (TvVideoLoopsetProxy* proxy = GetLoopsetProxy()) proxy->Close();
  loopsetProxyM = nullptr;
}

// Runs in a fixed order: drop the old proxy, make a new one, let PrepareLoopset do its part, then
// load the loopset. A FWantsLoopset answer other than 1 skips all of it and counts as success. If
// a step fails, the new proxy stays held until Exit or the next call closes it.
ZelStatus BaseContext::SetupLoopset() {
  if (FWantsLoopset() != 1) return 0;
  CloseLoopsetProxy();
  loopsetProxyM = CreateLoopsetProxy(pContextsM).get();
  // Without a video manager (tools, most test programs) there is no proxy
  // and the screen enters without its loopset. Not logged: such programs
  // often leave the log unread, and a full log stops its writers.
  if (ZelStatus status = PrepareLoopset()) return status;
  return LoadLoopset(GetLoopsetId());
}

DbObjId BaseContext::GetLoopsetId() { return RmGetObjectRef(pRowM->loopset); }

ZelStatus BaseContext::LoadLoopset(DbObjId loopset) {
  TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
  if (!proxy) return 0;
  ZelStatus status = proxy->LoadLoopSet(loopset);
  if (status == 0) return 0;
  // Asked again only to label the log line. With the row's loopset R and a screen's own choice X,
  // a failed R logs as default and a failed X as custom; if the screen makes no choice both are R
  // and default wins, being tested first.
  const DbObjId custom = GetLoopsetId();
  const DbObjId fallback = BaseContext::GetLoopsetId();
  const char* which = loopset == fallback ? "default" : loopset == custom ? "custom" : "unknown";
  ZelLog(0, 3, "BaseContext",
         "Error (%s) in context %d, trying to load %s loopset (loopset: %#lx; default: %#lx, %#lx; customID: %#lx).",
         ZelErrorName(status), pRowM->id, which, static_cast<unsigned long>(loopset.idFile),
         static_cast<unsigned long>(fallback.idFile), static_cast<unsigned long>(pRowM->loopset),
         static_cast<unsigned long>(custom.idFile));
  return status;
}

// The loopset comes first because reconciling may swap the proxy; SwitchBackgroundVideo then
// fetches the current one and sets its state.
void BaseContext::SyncLoopset() {
  ReconcileBackgroundVideo();
  SwitchBackgroundVideo();
}

// Brings the playing loopset in line with the one the screen now wants. The row's loopset and the
// default count as interchangeable while one of them plays; only a change to or from a special
// one, or an empty proxy, leads to a load.
void BaseContext::ReconcileBackgroundVideo() {
  TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
  if (!proxy) return;
  const DbObjId playing = proxy->GetLoopSetRef();
  const DbObjId wanted = GetLoopsetId();
  const DbObjId own = BaseContext::GetLoopsetId();
  const DbObjId fallback = GetDefaultLoopsetId();
  auto usual = [&](const DbObjId& id) { return id == own || id == fallback; };
  if (playing == wanted) return;
  // Nothing loaded yet (a screen that loads its own): the proxy takes it.
  if (playing == DbNullObjId) {
    LoadLoopset(wanted == DbNullObjId ? own : wanted);
    return;
  }
  // Say the row has A and the default is D: if D plays and A is wanted, D is left playing and
  // nothing is loaded.
  if (usual(playing) && usual(wanted)) return;
  if (usual(wanted)) {
    LoadLoopset(own);
    return;
  }
  // The old proxy keeps playing until the new one has its loopset.
  ref<TvVideoLoopsetProxy> fresh = CreateLoopsetProxy(pContextsM);
  if (!fresh) return;
  // On failure only the new proxy is closed; loopsetProxyM still holds the old one, which plays on
  // unchanged.
  if (fresh->LoadLoopSet(wanted) != 0) {  // the loop set logged why
    fresh->Close();
    return;
  }
  fresh->SetAudioPriority(proxy->GetAudioPriority());
  proxy->Close();
  // This may drop the last reference to the old proxy, so the raw pointer proxy isn't to be used
  // after it.
  loopsetProxyM = fresh.get();
}

void BaseContext::SwitchBackgroundVideo() {
  TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
  if (!proxy) return;
  const int32_t state = GetLoopsetLeadIn();
  if (proxy->GetCurrentState() != state) proxy->GotoState(state);
}

// Counterpart of FillSegmentList: the segments stored in args are handed to this screen's proxy as
// its lead-in. Null args still lead to the call, with an empty list; without a proxy the answer is
// false and nothing is played.
bool BaseContext::PlayLeadIn(const ContextArgs* args, int32_t kind) {
  TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
  if (!proxy) return false;
  ZelArray promotion(Pool(), kOwnerOsd);
  if (args)
    for (uint32_t clip : args->segments) promotion.Append(clip);
  return proxy->LeadIn(&promotion, kind, 0);
}

void BaseContext::FillSegmentList(ContextArgs* args) {
  if (!args) return;
  // Emptied before the proxy is looked up, so that without one the args carry no segments instead
  // of old ones.
  args->segments.clear();
  TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
  if (!proxy) return;
  ZelArray list(Pool(), kOwnerOsd);
  proxy->FillSegmentList(0, &list);
  for (int32_t i = 0; i < list.Count(); i++) args->segments.push_back(list.Get(i));
}

// The delay since the key was stamped is counted for every sub code, but only 0 and 2 go on to
// OnKey. A zero stamp is not measured. Times are in nanoseconds, so a delay of 250000000 is
// counted as 250 ms.
void BaseContext::OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) {
  if (info && info->when.Value() != 0) {
    ZelTime now;
    now.SetNow();
    ZelPerformance::Count(kKeyLatencyKey, static_cast<int32_t>((now - info->when).Value() / 1000000));
  }
  if (subCode == 0 || subCode == 2) OnKey(key);
}

// Each character of keys is a key code, compared as a number in RunKeySequences. An empty string
// never fires, since its progress can't be below its length of 0.
void BaseContext::AddKeySequence(const std::u16string& keys, int32_t action) {
  sequencesM.push_back({keys, 0, action});
}

// Feeds one key to the sequences in parallel. The result is 1 only if OnBackDoor took a finished
// sequence; otherwise it is 0 and OnKey also treats the key as usual, so the keys on the way to a
// sequence keep their normal effect.
int32_t BaseContext::RunKeySequences(int32_t key) {
  for (size_t i = 0; i < sequencesM.size(); i++) {
    KeySequence& sequence = sequencesM[i];
    // For keys 1, 2, 3 the presses 1 and 2 take progress to 2, and 3 finishes it. Any other key
    // puts it back to 0 and isn't tried as a new start: for 1, 2 the presses 1, 1, 2 don't fire.
    if (sequence.progress < static_cast<int32_t>(sequence.keys.size()) &&
        key == static_cast<int32_t>(sequence.keys[sequence.progress])) {
      if (++sequence.progress == static_cast<int32_t>(sequence.keys.size())) {
        // Copied out before the call, and the loop goes by index, so no reference into sequencesM
        // is used after OnBackDoor, even if that changes the list.
        int32_t action = sequence.action;
        // Restarts all sequences, finished or not. If OnBackDoor declines, the loop goes on with
        // this same key, so a later sequence that begins with it already stands at 1.
        for (KeySequence& each : sequencesM) each.progress = 0;
        if (OnBackDoor(action)) return 1;
      }
    } else {
      sequence.progress = 0;
    }
  }
  return 0;
}

// The order matters: sequences may swallow the key, the first key that gets through puts the
// screen up, and only then is it dispatched. So the key handlers run on a screen that is already
// displayed.
void BaseContext::OnKey(int32_t key) {
  if (RunKeySequences(key)) return;
  if (!fDisplayedM) BeforeFirstKey();
  if (!fKeyTableM) return;
  RunKeyTable(key);
}

// Turns a key into a sound, a change of gForwardMark and one handler call. Sound and mark come
// before the handler because the handler may go to another screen, which can then read the new
// mark.
void BaseContext::RunKeyTable(int32_t key) {
  struct Row {
    int32_t sound;  // 0: none
    int32_t mark;   // -1: unchanged
  };
  auto play = [&](Row row) {
    if (row.sound && fKeySoundsM) PlaySound(row.sound);
    if (row.mark >= 0) gForwardMark = row.mark;
  };
  // Relies on the digit codes being consecutive: the handler gets 0 to 9, so kKeyNum0 + 7 arrives
  // as 7.
  if (key >= kKeyNum0 && key <= kKeyNum9) return OnNumber(key - kKeyNum0);
  if (key >= kKeyDisplayLeft && key <= kKeyDisplayUp) return OnDisplayAndArrow(key);
  switch (key) {
    // The directions are not coded alike: OnUpDown gets 0 for up, while OnSurf and OnThumbs get 1
    // for up.
    case kKeyUp: play({2, -1}); return OnUpDown(0);
    case kKeyDown: play({2, -1}); return OnUpDown(1);
    case kKeyLeft: play({10, 0}); return OnLeftRight(0);
    case kKeyRight: play({9, 1}); return OnLeftRight(1);
    case kKeySelect: play({7, 1}); return OnSelect();
    case kKeyKelu: play({11, 1}); return OnMainMenuKey();
    case kKeyLiveTv: play({7, -1}); return OnLiveTvKey();
    case kKeyThumbsUp: play({5, -1}); return OnThumbs(1);
    case kKeyThumbsDown: play({6, -1}); return OnThumbs(0);
    case kKeySurfUp: return OnSurf(1);
    case kKeySurfDown: return OnSurf(0);
    case kKeyRecord: return OnRecord();
    case kKeyDisplay: return OnDisplay();
    case kKeyStelvix:
      // Tested before the sound, so on other units the key does nothing at all and stays silent.
      if (!FSatelliteUnit()) return;
      play({7, -1});
      return OnStelvixKey();
    case kKeyEnter: return OnEnter();
    case kKeyClear: return OnClear();
    case kKeyPlay: return OnPlay();
    case kKeyPause: return OnPause();
    case kKeySlow: return OnSlow();
    case kKeyForward: return OnPlayDirection(1);
    case kKeyReverse: return OnPlayDirection(0);
    case kKeyStandby:
    case kKeyTvStandby: return OnStandby();
    case kKeyNowShowing: play({7, 1}); return OnNowShowingKey();
    case kKeyReplay: return OnReplay();
    case kKeyCatchup: return OnCatchup();
    case kKeyDelimiter: return OnDelimiter();
    case kKeyGuide: play({7, -1}); return OnGuideKey();
    case kKeyAuxBypass: return OnAuxBypass();
    case kKeyVcrBypass: return OnVcrBypass();
    case kKeyPower: return OnPower();
    case kKeyVolumeUp: return OnVolumeUp();
    case kKeyVolumeDown: return OnVolumeDown();
    case kKeyMute: return OnMute();
    default: return;
  }
}

void BaseContext::OnUpDown(int32_t) {
  // Screens with a main list install their own scrolling.
  PlayBonk();
}

void BaseContext::OnSurf(int32_t) { PlayBonk(); }

// The screen's first display comes from here or from BeforeFirstKey, whichever happens first;
// fDisplayedM keeps it from being done twice. The drawing is updated for every code 4, also after
// that.
void BaseContext::OnPlayStatus(int32_t code) {
  if (code != 4) return;
  if (!fDisplayedM) {
    DisplayEverything(0, 0, 1);
    fDisplayedM = 1;
  }
  if (drawingM) drawingM->Update();
}

void BaseContext::Refresh() {
  if (!drawingM) return;
  drawingM->Hide();
  drawingM->Update();
}

int32_t BaseContext::OnTimeout() { return FInGosub(); }

void BaseContext::Redraw() {
  DisplayEverything(1, 0, 0);
  if (drawingM) drawingM->Update();
}

void BaseContext::BeforeFirstKey() {
  DisplayEverything(0, 0, 0);
  fDisplayedM = 1;
  // The viewer is under way: the loopset drops what is left of its lead-in
  // and loops in its state. Only while output 0 plays this proxy's loopset;
  // whatever else it shows (live television under an over-video screen) stays.
  TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
  if (!proxy) return;
  // Read before ReleaseOutput, since this is the state to go back to afterwards.
  const int32_t state = proxy->GetCurrentState();
  {
    // The lock covers the look at the output state; the block ends it before ReleaseOutput and
    // GotoState are called.
    TvVideoLocker hold(proxy->pGutsM);
    OutputState* output = proxy->pGutsM->GetOutputState(proxy->GetOutputId());
    if (state < 0 || !output || output->GetMode() != kOutputLoopset || !output->FHasProxy(proxy)) return;
  }
  proxy->ReleaseOutput();
  proxy->GotoState(state);
}

// Handles sub codes 7 to 9. Each stores the text as call status; a number found in it also sets
// the service call code, and for 7 and 8 the status info too. Events outside that range, without
// text or with a negative length are ignored.
void BaseContext::OnConnectionEvent(int32_t subCode, const char* text, int32_t length) {
  if (subCode < 7 || subCode > 9 || !text || length < 0) return;
  // The text needn't be terminated: the read stops at a zero byte, at length or at kCallTextMax,
  // whichever is first. A length of 12 over "Dialing" and a zero byte gives 7.
  int32_t n = static_cast<int32_t>(strnlen(text, length < kCallTextMax ? length : kCallTextMax));
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<ZelString> line = new (pool) ZelString(text, n);
  SetCallStatusText(line);
  int32_t number = ParseCallStatusNumber(text, n);
  if (number >= 0) {
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetServiceCallCode(GetCallStatusMessage(number));
    if (subCode == 7 || subCode == 8) SetCallStatusInfo(pool, line);
  }
  // The first sub code 7 on a non-satellite unit records setup bit 2; once set it isn't written
  // again. GuideStatusNotice picks its texts by that bit.
  if (subCode == 7 && !FSetupCompleteBit2(1) && !FSatelliteUnit()) SetComplete(pool, kSetupCompleteBit2, 1);
}

void BaseContext::OnServiceEvent(int32_t subCode, const char* text, int32_t length) {
  if (subCode != 8 || !text || length < 0) return;
  // The event carries 28 bytes of text at most; a longer length is not ours.
  int32_t n = static_cast<int32_t>(strnlen(text, length < kServiceTextMax ? length : kServiceTextMax));
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  if (!globals) return;
  ref<ZelString> stored = new (ZelThread::CurrentPool()) ZelString(text, n);
  globals->SetThirdStatus(stored);
}

void BaseContext::DumpState(ZelDumper* dumper) { dumper->DumpInt("id", pRowM->id); }

ZelStatus BaseContext::GetActionsTitle(ref<ZelString>* out) {
  *out = new (ZelThread::CurrentPool()) ZelString("");
  return 0;
}

ZelStatus BaseContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  return errDbNotFound;
}

void BaseContext::SetGosubResult(ZelCore* object) {
  if (pContextsM) pContextsM->SetGosubResult(object);
}

int32_t BaseContext::FInGosub() const { return pContextsM && pContextsM->GetGosubDepth() >= 1 ? 1 : 0; }

// PlayBonk itself ignores fKeySoundsM; code that should respect a muted screen calls this.
void BaseContext::BonkIfSounds() {
  if (fKeySoundsM) PlayBonk();
}

void BaseContext::PlaySound(int32_t effect) { PlaySoundEffect(effect); }
void BaseContext::PlayBonk() { Bonk(); }
int32_t BaseContext::FSatelliteUnit() { return IsSatelliteUnit(); }

namespace {

constexpr RmId kRmGuideAcquiring = 0x20208;      // (progress text)
constexpr RmId kRmGuideAcquiringEarly = 0x20209;
constexpr RmId kRmGuideAcquiringLate = 0x2020A;
constexpr RmId kRmGuideNotCurrent = 0x2020B;
constexpr RmId kRmGuideBooting = 0x2020C;
constexpr RmId kRmGuideDaysLeft = 0x2020D;       // (days)
constexpr RmId kRmGuideOneDayLeft = 0x2020E;     // (days)
constexpr RmId kRmGuideNoDataCall = 0x2020F;
constexpr RmId kRmGuideNoData = 0x20210;
constexpr RmId kRmGuideAfterSetup = 0x20211;

// The notice's box on the screen, and its look.
constexpr int32_t kNoticeX = 149, kNoticeY = 424, kNoticeWidth = 466, kNoticeHeight = 40;
constexpr int32_t kNoticeFontSize = 14;
constexpr int32_t kNoticeRamp = 4;

// The drawing screen's pre-draw hook while a notice stands; argument: the
// screen (kept for the process's life). Its region is looked up at each
// draw: a screen's regions may be dropped and made again while it stands.
VxOsdRegion* GuideStatusRegion(const BaseContext* screen) {
  return screen->GetBackgroundRegion() ? screen->GetBackgroundRegion() : screen->GetMainRegion();
}

// Runs as a hook, after ShowGuideStatus has set it, so it takes the text from the globals and the
// region from the screen at the moment of the draw. If either is gone it draws nothing.
void DrawGuideStatusNotice(ZelMempool* pool, intptr_t argument) {
  auto* screen = reinterpret_cast<const BaseContext*>(argument);
  VxOsdRegion* region = screen ? GuideStatusRegion(screen) : nullptr;
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  ref<ZelString> text = globals ? globals->GetGuideStatusText() : nullptr;
  if (!region || !text) return;
  OsdRegion* osd = region->GetOsdRegion();
  // A region that starts right of the notice would give a negative x: at 200 the box would begin
  // at -51.
  if (!osd || osd->GetX() > kNoticeX) return;
  Rect box;
  // From screen to region coordinates: with the region at 40, 400 the box starts at 109, 24.
  box.SetXYWH(kNoticeX - osd->GetX(), kNoticeY - osd->GetY(), kNoticeWidth, kNoticeHeight);
  region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(16, 16, 16, 255), 0, kNoticeRamp);
  ref<TextControl> control = new (pool) TextControl(box, region, text.get(), kTextFontArialBlack, kNoticeFontSize);
  control->Draw();
}

// Takes back both halves of a notice: the text, which the screens share through the globals, and
// this drawing's hook. A hook left on another drawing finds no text and draws nothing.
void ReleaseGuideStatus(VxOsdScreen* drawing) {
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetGuideStatusText(nullptr);
  if (drawing) drawing->SetPreDrawHook(nullptr, 0);
}

}  // namespace

// Decides by its inputs alone which notice to show; 0 means none. The argument string gets the
// text to insert, and stays empty for notices that take none.
RmId VxContext::GuideStatusNotice(int32_t satellite, int32_t booting, int32_t result, int32_t first,
                                  int32_t percent, int32_t current, int32_t daysLeft, int32_t setupBit2,
                                  std::string* argument) {
  argument->clear();
  if (satellite) {
    // The order sets the precedence: booting hides the rest, then a guide that isn't current, and
    // progress is shown only when first is 0.
    if (booting) return kRmGuideBooting;
    if (!current) return kRmGuideNotCurrent;
    if (first) return 0;
    *argument = UiRes(percent > 25 ? kRmGuideAcquiringLate : kRmGuideAcquiringEarly);
    // A percent of 25 still takes the early text and 26 the late one.
    return kRmGuideAcquiring;
  }
  if (!result) return setupBit2 ? kRmGuideNoDataCall : kRmGuideNoData;
  // More than a week of data needs no notice if it is current: 8 days and current gives 0, 8 days
  // and not current gives the no-data text.
  if (daysLeft > 7) return current ? 0 : kRmGuideNoData;
  if (!setupBit2) return kRmGuideAfterSetup;
  *argument = std::to_string(daysLeft);
  // 1 day gives the argument "1" with the singular text; 0 or 5 days take the other.
  return daysLeft == 1 ? kRmGuideOneDayLeft : kRmGuideDaysLeft;
}

// Removes the old notice first, then works out the new one and puts it up, so an outcome of no
// notice also clears what stood before. The event is passed on only if its type isn't 0.
void VxContext::ShowGuideStatus(const EvtEvent& event) {
  if (!GuideStatusRegion(this)) return;
  ReleaseGuideStatus(GetDrawingScreen());
  const int32_t satellite = IsSatelliteUnit();
  int32_t first = 1, percent = 0, current = 0, daysLeft = 0;
  const int32_t result = TvDbUtil::GetGuideDataStatus(satellite, Pool(), event.Type() ? &event : nullptr, &first,
                                                      &percent, &current, &daysLeft);
  PvrStartHooks* hooks = GetPvrStartHooks();
  // The hook is optional and is asked only on satellite units; an answer other than 1 counts as
  // not booting.
  const int32_t booting = satellite && hooks->apgBooting && hooks->apgBooting() == 1;
  std::string argument;
  const RmId id = GuideStatusNotice(satellite, booting, result, first, percent, current, daysLeft,
                                    FSetupCompleteBit2(1), &argument);
  if (!id) return;
  ref<ZelString> notice;
  UiOut(&notice, Pool(), UiFormatRes(id, {argument}));
  // The text has to be in place before the hook and the Update, because DrawGuideStatusNotice
  // reads it from the globals and draws nothing without it.
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetGuideStatusText(notice.get());
  if (VxOsdScreen* drawing = GetDrawingScreen()) {
    // Cast to BaseContext first, as the hook turns the number back into that type; the address of
    // a VxContext need not be the same.
    drawing->SetPreDrawHook(&DrawGuideStatusNotice, reinterpret_cast<intptr_t>(static_cast<const BaseContext*>(this)));
    drawing->Update();
  }
}

// The notice goes first, so that its text isn't left in the globals for a later screen and the
// base class works on a drawing without the hook.
void VxContext::Exit(ContextArgs* args) {
  if (FShowsGuideStatus()) ReleaseGuideStatus(GetDrawingScreen());
  BaseContext::Exit(args);
}

void VxContext::OnModalEvent73(const EvtEvent& event) {
  if (conflictHandlerM) conflictHandlerM->AnswerAtOnce(event);
}

// The old handler is dropped before anything can fail, so afterwards there is either the new one
// or none, and the two methods here that use conflictHandlerM accept none. A failure is logged and
// not reported to the caller.
void VxContext::InstallConflictHandler(int32_t mode) {
  conflictHandlerM = nullptr;
  if (!MakeVideoConflictHandler) return;
  ref<VideoConflictHandler> handler;
  if (ZelStatus status = MakeVideoConflictHandler(&handler, Pool(), mode)) {
    ZelLog(0, 3, "VxContext", "conflict handler for context %d: %s", GetContextId(), ZelErrorName(status));
    return;
  }
  conflictHandlerM = handler;
}

int32_t VxContext::ConflictHandlerHeartbeat() {
  if (!conflictHandlerM) return 0;
  // Keep the handler alive through a dialog that may drop it.
  ref<VideoConflictHandler> handler = conflictHandlerM;
  int32_t answered = 0;
  return handler->OnHeartbeat(&answered);
}

// RunKeyTable has already dealt with the key sound and the mark, so in a sub-screen the bonk comes
// on top of them and the screen stays.
void VxContext::OnMainMenuKey() {
  if (FInGosub()) return PlayBonk();
  if (pContextsM) pContextsM->GotoContext(kContextMainMenu, 6, nullptr);
}

void VxContext::OnStelvixKey() {
  // Outside a sub-screen the key opens the service menu, item 5.
  if (FInGosub()) return PlayBonk();
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : nullptr;
  if (navigation) navigation->GotoMenuItem(5, nullptr);
}

void VxContext::OnNowShowingKey() {
  if (FInGosub()) return PlayBonk();
  // Notices waiting to be shown go first: the main menu shows them.
  ref<MessageManager> messages = GetMessageManager();
  int32_t id = messages && messages->FMessagesBeforeMenu() ? kContextMainMenu : kContextNowShowing;
  if (pContextsM) pContextsM->GotoContext(id, 0, nullptr);
}

// While the satellite guide boots, live TV and the guide wait on the guide
// acquisition screen (menu item 152: context 87, value 46).
int32_t VxContext::ShowGuideBootInstead() {
  // A result of 1 tells the caller that the key is dealt with and its own target must not be
  // opened.
  PvrStartHooks* hooks = GetPvrStartHooks();
  if (!pContextsM || !hooks->apgBooting || hooks->apgBooting() != 1) return 0;
  if (NavigationMgr* navigation = pContextsM->GetNavigationMgr(); navigation && navigation->FindRow(152))
    navigation->GotoMenuItem(152, nullptr);
  else
    pContextsM->GotoContext(87, 46, nullptr);
  return 1;
}

// The sub-screen test comes first, so even a booting guide can't pull the viewer out of a
// sub-screen.
void VxContext::OnLiveTvKey() {
  if (FInGosub()) return PlayBonk();
  if (ShowGuideBootInstead()) return;
  if (pContextsM) pContextsM->GotoContext(kContextLiveTv, 0, nullptr);
}

void VxContext::OnGuideKey() {
  if (FInGosub()) return PlayBonk();
  if (ShowGuideBootInstead()) return;
  if (pContextsM) pContextsM->GotoContext(kContextGuide, 0, nullptr);
}

// Unlike the menu, live TV and guide keys this one has no sub-screen test, so standby also works
// from a sub-screen. Both the unit's setting and the screen must agree.
void VxContext::OnStandby() {
  if (FStandbyEnabled() && FAllowStandby() && pContextsM) pContextsM->GotoContext(kContextStandby, 0, nullptr);
}

// Sends an idle screen to live TV at the moment the limit is crossed and not at each heartbeat
// beyond it. With a limit of 600 seconds, 599 then 601 fires; the next heartbeat finds 601
// remembered and does nothing until activity brings the idle time down again.
void VxContext::OnHeartbeat() {
  // The remembered idle time isn't updated in a sub-screen, so a limit passed there is noticed at
  // the first heartbeat after the return.
  if (FInGosub()) return;
  int32_t idle = IdleSeconds();
  // Demo mode works by level instead: from nDemoTimeoutM on, each heartbeat this screen gets asks
  // for the screensaver if the screen allows it, and live TV isn't considered.
  if (FDemoMode()) {
    if (FAllowScreensaver() == 1 && idle >= nDemoTimeoutM && pContextsM)
      pContextsM->GotoContext(kContextScreensaver, 0, nullptr);
    return;
  }
  int32_t previous = gRememberedIdle;
  gRememberedIdle = idle;
  if (previous >= nIdleTimeoutM || idle < nIdleTimeoutM) return;
  // Asked once per crossing. A screen that refuses isn't asked again until the idle time has
  // dropped below the limit and passed it anew.
  if (FAllowLiveTvTimeout()) {
    ZelLog(0, 6, "VxContext", "##### VxContext::OnHeartbeat(): context %d timing out to Live TV! (idle time %d:%02d) #####",
           pRowM->id, idle / 60, idle % 60);
    if (pContextsM) pContextsM->GotoContext(kContextLiveTv, 1, nullptr);
  } else {
    ZelLog(0, 6, "VxContext", "##### OnHeartbeat(): context %d said NOT to time out to Live TV. (idle time %d:%02d) #####",
           pRowM->id, idle / 60, idle % 60);
  }
}

ZelStatus VxContext::GetActionsTitle(ref<ZelString>* out) {
  *out = new (ZelThread::CurrentPool()) ZelString("");
  return 0;
}

ZelStatus VxContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  return errDbNotFound;
}

int32_t VxContext::FDemoMode() { return GetDemoMode(ZelThread::CurrentPool(), 1) ? 1 : 0; }

int32_t VxContext::IdleSeconds() {
  // Whole seconds, rounded down: 599.9 seconds count as 599, which is still below a limit of 600.
  return static_cast<int32_t>(GetTimeSinceUserActivity().Value() / ZelTime::kNsPerSec);
}

// A missing resource reads as 0, so standby is off unless the resource says otherwise.
int32_t VxContext::FStandbyEnabled() { return RmGetInteger(0x1F0012) != 0 ? 1 : 0; }

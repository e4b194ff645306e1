// The menu tables of the television interface and the row handlers that
// choose the guided setup's path from the unit and what the viewer chose.
#include "ui/framework/menunavigation.h"

#include <initializer_list>
#include <string>

#include "db/cache/dbjob.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbsatconfig.h"
#include "graphics/resourcemanager.h"
#include "graphics/uilibglobals.h"
#include "runtime/zelthread.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/vismoraglobals.h"

namespace {

// Looked up on every call rather than kept, so a state installed through SetMenuSetupState takes
// effect at the next question. The result is never null: without an installed state it is the
// built-in one, which is why the handlers use it unchecked.
MenuSetupState* Setup() { return GetMenuSetupState(); }

// N a / P b: a on NTSC units, b on PAL units, -1 on SECAM units.
int32_t ByStandard(int32_t ntsc, int32_t pal) {
  // Standard 0 picks the first item, 1 the second, and any other value gives -1. Item 0 is a real
  // row of the common table, so 0 could not stand for "no item" here.
  switch (Setup()->TvStandard()) {
    case 0: return ntsc;
    case 1: return pal;
    default: return -1;
  }
}

// The same where SECAM counts with PAL.
int32_t NtscOr(int32_t ntsc, int32_t other) { return Setup()->TvStandard() == 0 ? ntsc : other; }

// The source is worked out from the item the navigation stands on, so ask before the navigation
// moves on.
int32_t CurrentSource(NavigationMgr* navigation) { return GetSetupSourceIndex(navigation); }
// The same handler can therefore read different sources. With two sources configured, at item 74
// this is the method of source 0, while at item 94 it is the method of source 1.
int32_t CurrentRemoteMethod(NavigationMgr* navigation) { return Setup()->RemoteMethod(CurrentSource(navigation)); }

// Gives exactly 0 or 1, and 0 when there are no sources. GetSetupSourceIndex hands this result out
// as a source index, so it must not become a count or any other true value.
int32_t FAnySourceOfType(int32_t type) {
  int32_t n = Setup()->SourceCount();
  for (int32_t i = 0; i < n; i++)
    if (Setup()->SignalType(i) == type) return 1;
  return 0;
}

int32_t FTypeTwoOrFive(int32_t type) { return type == 2 || type == 5; }

// The satellite test comes first and ignores the television standard. Without a satellite tuner an
// NTSC unit goes to 210 or 211, and both of those rows lead on to 212.
int32_t NextAfterWelcome(NavigationMgr*, int32_t) {
  if (Setup()->FSatelliteTuner()) return 171;
  return Setup()->FSetupPath() ? ByStandard(210, 300) : ByStandard(211, 301);
}

int32_t NextAfterSetupDone(NavigationMgr*, int32_t) { return -1; }

// Item 53 is offered just for a number that is set and differs from the toll-free one. The
// comparison is on the exact text, so the same digits written differently count as another number.
// An unavailable toll-free number reads as empty and makes every set number differ.
int32_t NextAfterDialInNumber(NavigationMgr*, int32_t) {
  std::string number = Setup()->DialInNumber();
  if (number.empty()) return -1;
  return number == Setup()->TollFreeNumber() ? -1 : 53;
}

// Shared by the number rows and the format rows of both models: 193 and 194 with a satellite
// tuner, 221 and 222 without. It first decides whether the format item is still due and then where
// the setup goes after dialling.
int32_t NextAfterDialSettings(NavigationMgr* navigation, int32_t) {
  MenuSetupState* s = Setup();
  int32_t satellite = s->FSatelliteTuner();
  // The format item that may have to be shown. On an NTSC unit it is 194 with a satellite tuner
  // and 222 without; other standards use 310.
  int32_t repeat = NtscOr(satellite ? 194 : 222, 310);
  std::string number = s->DialInNumber();
  // The test on the current item ends the detour. From 221 with a number of its own the answer is
  // 222; asked again at 222, the current item equals repeat and the code falls through. Without
  // the test, 222 would lead to itself for ever.
  if (!number.empty() && number != s->TollFreeNumber() && navigation->GetCurrentItem() != repeat) return repeat;
  if (satellite) return 195;
  int32_t a = s->FChoiceA(), b = s->FChoiceB(), c = s->FChoiceC();
  // Combinations are tested before single choices, because the single tests below would also be
  // true for them. On NTSC, A with B gives 263, B with C gives 250, and all three give 263 since A
  // is looked at first.
  if (b && (a || c)) return a ? NtscOr(263, 342) : NtscOr(250, 333);
  if (a && c) return -1;
  if (b) return NtscOr(241, 324);
  if (a) return NtscOr(224, 312);
  if (c) return NtscOr(223, 311);
  return -1;
}

// Choices 0 and 4 name no next item; 1 and unlisted values take the default way. For choice 2 on
// NTSC, a unit without serial control skips the question at 94 and starts at 99, the item that 94
// itself leads to for remote method 2.
int32_t NextAfterSourceSetup(NavigationMgr* navigation, int32_t choice) {
  switch (choice) {
    case 2: return ByStandard(Setup()->FSerialControl() ? 94 : 99, 112);
    case 3: return ByStandard(105, navigation->GetCurrentItem() == 261 ? 336 : 120);
    case 0:
    case 4: return -1;
    default: return ByStandard(73, 111);
  }
}

// Choices 5 and 6 go to their own connection items under every standard. Choice 7 matters just at
// item 255, where a remote method other than 2 jumps over the box steps 256 to 260 to the dial-out
// item.
int32_t NextAfterSourceChoice(NavigationMgr* navigation, int32_t choice) {
  if (choice == 5) return 298;
  if (choice == 6) return 299;
  if (choice == 7 && navigation->GetCurrentItem() == 255 && CurrentRemoteMethod(navigation) != 2)
    return ByStandard(289, 365);
  return -1;
}

// Unlike NextAfterSourceSetup, choices 0 and 4 move on here, to 289 or 365, the items that
// FAtFinalCall recognises. For choice 2 on NTSC, serial control decides between the question at
// 272 and going straight to the box steps at 277.
int32_t NextAfterSourceReview(NavigationMgr*, int32_t choice) {
  switch (choice) {
    case 0:
    case 4: return ByStandard(289, 365);
    case 2: return ByStandard(Setup()->FSerialControl() ? 272 : 277, 349);
    case 3: return ByStandard(283, 358);
    default: return ByStandard(277, 349);
  }
}

int32_t NextIfSerialRemote(NavigationMgr* navigation, int32_t) {
  return CurrentRemoteMethod(navigation) == 2 ? ByStandard(86, 120) : -1;
}

int32_t NextIfSerialRemoteLate(NavigationMgr* navigation, int32_t) {
  return CurrentRemoteMethod(navigation) == 2 ? ByStandard(284, 358) : -1;
}

// On NTSC, remote method 2 takes the box steps 245 to 249, whose last row leads to 289. Any other
// method goes to 289 at once, so both ways meet there.
int32_t NextAfterSecondConnection(NavigationMgr* navigation, int32_t) {
  return CurrentRemoteMethod(navigation) == 2 ? ByStandard(245, 327) : ByStandard(289, 365);
}

// From 228 a unit with serial control is asked at 229 how the box is driven, and one without goes
// directly to the box steps at 230. From any other item the answer is 289.
int32_t NextAfterFirstConnection(NavigationMgr* navigation, int32_t) {
  if (navigation->GetCurrentItem() != 228) return 289;
  return Setup()->FSerialControl() ? 229 : 230;
}

int32_t NextByRemoteMethod(NavigationMgr* navigation, int32_t) {
  // Per item: remote method 2, remote method 4, any other.
  static const int32_t kWays[][4] = {{74, 79, 75, 2}, {94, 99, 95, 2}, {229, 230, 237, 289}, {272, 277, 273, 289}};
  // The first column of kWays is matched against the current item. At 229, method 2 gives 230,
  // method 4 gives 237 and any other method, including the 0 of a missing source, gives 289.
  int32_t item = navigation->GetCurrentItem();
  for (const auto& way : kWays) {
    if (way[0] != item) continue;
    int32_t method = CurrentRemoteMethod(navigation);
    return method == 2 ? way[1] : method == 4 ? way[2] : way[3];
  }
  // Rows 74, 94, 229 and 272 use this handler and each has its line in kWays. A further row given
  // this handler needs a line too, or it ends up here.
  return 289;
}

// Each line holds the item, the next item after a passed test and the next item after a failed
// one. With MenuSetupState's own RunIrTest, which returns 0, item 76 leads to 78.
int32_t NextAfterIrTest(NavigationMgr* navigation, int32_t) {
  static const int32_t kWays[][3] = {{76, 77, 78}, {96, 97, 98}, {238, 239, 240}, {274, 275, 276}};
  int32_t item = navigation->GetCurrentItem();
  // The test runs only once the item has matched, because it has a visible effect: it shows the
  // busy indicator. An item without a line returns 2 and no test is run.
  for (const auto& way : kWays)
    if (way[0] == item) return Setup()->RunIrTest() ? way[1] : way[2];
  return 2;
}

// A source whose type is not 5 needs no connection question and goes to the dial-out item, 289 or
// 365. For type 5 on NTSC the answer is 228.
int32_t NextAfterLineupChannels(NavigationMgr* navigation, int32_t) {
  int32_t source = CurrentSource(navigation);
  if (Setup()->SignalType(source) != 5) return ByStandard(289, 365);
  switch (Setup()->TvStandard()) {
    case 0: return 228;
    case 1:
      // On PAL the connector decides first: anything but 1 gives 316. On connector 1 the answer is
      // 383 if some source has type 3, otherwise 382. GetSetupSourceIndex treats both of those
      // items as asking about the type 5 source on connector 1.
      if (Setup()->Connector(source) != 1) return 316;
      return FAnySourceOfType(3) ? 383 : 382;
    default: return -1;
  }
}

// Sets the saved depth from the kinds of the first two sources. A first source of type 2 or 5
// gives 25; type 3 alone gives 20, with a second of type 2 or 5 it gives 45, and with any other
// second 37. Everything else, including no source at all, keeps 17.
int32_t NextAfterSourceCount(NavigationMgr* navigation, int32_t) {
  MenuSetupState* s = Setup();
  int32_t first = s->SignalType(0);
  int32_t steps = 17;
  if (FTypeTwoOrFive(first)) {
    steps = 25;
  } else if (first == 3) {
    steps = 20;
    if (s->SourceCount() > 1) steps = FTypeTwoOrFive(s->SignalType(1)) ? 45 : 37;
  }
  // Only the saved value changes here. NextToFinish makes it the current depth later, so this
  // handler has to run earlier on the way for that step to use the right figure.
  navigation->SetSavedDepth(steps);
  return ByStandard(214, 304);
}

// Takes over the depth saved earlier in the setup by NextAfterSourceCount,
// StartSatelliteSetupSteps or OnMenuAction. Then 289 leads to 290 and 365 to 366; the satellite
// row 195 uses the last case and gets 197.
int32_t NextToFinish(NavigationMgr* navigation, int32_t) {
  navigation->SetDepth(navigation->GetSavedDepth());
  int32_t item = navigation->GetCurrentItem();
  return item == 289 ? 290 : item == 365 ? 366 : 197;
}

// Item 173 comes in between when a configuration is listed. Its row leads to 175 as well, so both
// ways continue with the dish type.
int32_t NextAfterSatelliteStart(NavigationMgr*, int32_t) { return Setup()->FSatConfigListed() ? 173 : 175; }

// Sets the same pair, depth 10 and saved depth 25, that OnMenuAction sets for item 187, the item
// returned here. Change the two places together.
int32_t StartSatelliteSetupSteps(NavigationMgr* navigation, int32_t) {
  navigation->SetDepth(10);
  navigation->SetSavedDepth(25);
  return 187;
}

// Item, context, argument, next, handler, back.
const MenuRow kCommonRows[] = {
    {0, 111, 0, -1, nullptr, -1},  // NodeNavigator
    {1, 122, 0, -1, nullptr, -1},  // SetupJumpBack
    {2, 2, 0, 11, nullptr, -1},  // KeluCentralContext
    {3, 2, 84, -1, nullptr, -1},  // KeluCentralContext
    {7, 6, 14, -1, nullptr, -1},  // WatchLiveContext
    {8, 121, 14, -1, nullptr, -1},  // WatchRecordingContext
    {9, 6, 0, -1, nullptr, -1},  // WatchLiveContext
    {10, 116, 0, -1, nullptr, -1},  // Guide
    {11, 14, 27, -1, nullptr, -1},  // SetupGeneral
    {12, 14, 55, -1, nullptr, -1},  // SetupGeneral
    {13, 52, 0, 168, nullptr, -1},  // SetupDemoModeTimeoutContext
    {14, 51, 0, -1, nullptr, -1},  // MessageBoardContext
    {15, 14, 28, -1, nullptr, -1},  // SetupGeneral
    {16, 14, 29, -1, nullptr, -1},  // SetupGeneral
    {17, 93, 0, -1, nullptr, -1},  // SetupStelvixEmailContext
    {18, 29, 0, -1, nullptr, -1},  // SetupSystemInfoContext
    {19, 38, 0, -1, nullptr, -1},  // SetupResetContext
    {28, 31, 0, -1, nullptr, -1},  // ErrorContext
    {20, 105, 33, -1, nullptr, -1},  // SetupResetActionContext
    {21, 105, 34, -1, nullptr, -1},  // SetupResetActionContext
    {22, 105, 35, -1, nullptr, -1},  // SetupResetActionContext
    {23, 105, 36, -1, nullptr, -1},  // SetupResetActionContext
    {24, 105, 37, -1, nullptr, -1},  // SetupResetActionContext
    {25, 105, 38, -1, nullptr, -1},  // SetupResetActionContext
    {26, 105, 39, -1, nullptr, -1},  // SetupResetActionContext
    {27, 105, 40, -1, nullptr, -1},  // SetupResetActionContext
    {30, 14, 77, -1, nullptr, -1},  // SetupGeneral
    {31, 14, 31, -1, nullptr, -1},  // SetupGeneral
    {32, 14, 73, -1, nullptr, -1},  // SetupGeneral
    {33, 31, 0, -1, nullptr, -1},  // ErrorContext
    {34, 14, 70, -1, nullptr, -1},  // SetupGeneral
    {35, 53, 0, -1, nullptr, -1},  // SetupParentalControls
    {159, 14, 106, -1, nullptr, -1},  // SetupGeneral
    {38, 14, 78, -1, nullptr, -1},  // SetupGeneral
    {39, 16, 0, -1, nullptr, -1},  // SetupChannelsContext
    {40, 16, 44, -1, nullptr, -1},  // SetupChannelsContext
    {47, 37, 0, -1, nullptr, -1},  // SetupRecordContext
    {36, 14, 87, -1, nullptr, -1},  // SetupGeneral
    {37, 14, 107, -1, nullptr, -1},  // SetupGeneral
    {48, 49, 0, -1, nullptr, -1},  // SetupPhoneContext
    {49, 41, 0, -1, nullptr, -1},  // SetupDialContext
    {50, 88, 0, 51, nullptr, -1},  // SetupAreaCodeContext
    {52, 89, 0, 51, nullptr, -1},  // SetupUpdateAccessNumContext
    {51, 90, 0, -1, NextAfterDialInNumber, 49},  // SetupDialInNumContext
    {53, 91, 0, -1, nullptr, 49},  // SetupDialFmtContext
    {54, 14, 56, -1, nullptr, -1},  // SetupGeneral
    {60, 77, 0, 63, nullptr, -1},  // SetupVCRControlContext
    {61, 82, 0, 63, nullptr, -1},  // SetupVCRBrandContext
    {63, 78, 0, 62, nullptr, -1},  // SetupVCRCheckListContext
    {62, 79, 0, 64, nullptr, -1},  // SetupVCRCodeContext
    {64, 80, 0, 65, nullptr, -1},  // SetupVCRTestContext
    {65, 83, 0, -1, nullptr, 16},  // SetupVCRConfirmContext
    {66, 14, 32, -1, nullptr, -1},  // SetupGeneral
    {67, 18, 41, 70, nullptr, -1},  // SetupRemoteBrandContext
    {70, 19, 41, -1, nullptr, 66},  // SetupRemoteCodeContext
    {68, 18, 42, 71, nullptr, -1},  // SetupRemoteBrandContext
    {71, 19, 42, -1, nullptr, 66},  // SetupRemoteCodeContext
    {69, 18, 43, 72, nullptr, -1},  // SetupRemoteBrandContext
    {72, 19, 43, -1, nullptr, 66},  // SetupRemoteCodeContext
    {56, 74, 92, -1, nullptr, -1},  // SetupGenericTextContext
    {55, 74, 57, -1, nullptr, -1},  // SetupGenericTextContext
    {59, 74, 93, -1, nullptr, -1},  // SetupGenericTextContext
    {57, 74, 58, -1, nullptr, -1},  // SetupGenericTextContext
    {58, 74, 61, -1, nullptr, -1},  // SetupGenericTextContext
    {145, 14, 74, -1, nullptr, -1},  // SetupGeneral
    {146, 14, 64, -1, nullptr, -1},  // SetupGeneral
    {155, 56, 0, -1, nullptr, -1},  // SetupLockState
    {156, 54, 0, -1, nullptr, -1},  // SetupChannelLock
    {157, 55, 0, -1, nullptr, -1},  // SetupRatingsLock
    {158, 60, 0, -1, nullptr, -1},  // SetupSpendingLimit
    {160, 57, 0, -1, nullptr, -1},  // SetupMovieRatings
    {161, 58, 0, -1, nullptr, -1},  // SetupTVRating
    {162, 59, 0, -1, nullptr, -1},  // SetupContentRating
    {164, 114, 102, -1, nullptr, -1},  // SetupTVContentRating
    {163, 114, 101, -1, nullptr, -1},  // SetupTVContentRating
    {165, 114, 103, -1, nullptr, -1},  // SetupTVContentRating
    {166, 114, 104, -1, nullptr, -1},  // SetupTVContentRating
    {167, 114, 105, -1, nullptr, -1},  // SetupTVContentRating
    {168, 30, 0, -1, NextAfterWelcome, -1},  // SetupWelcomeContext
    {169, 27, 0, -1, NextAfterSetupDone, -1},  // SetupDoneContext
    {170, 14, 71, 18, nullptr, -1},  // SetupGeneral
    {210, 14, 86, 212, nullptr, -1},  // SetupGeneral
    {292, 42, 62, -1, nullptr, -1},  // SetupDialPrefixContext
    {293, 43, 0, -1, nullptr, -1},  // SetupDialToneContext
    {294, 44, 0, -1, nullptr, -1},  // SetupDialHookContext
    {295, 45, 0, -1, nullptr, -1},  // SetupDialCheckContext
    {296, 46, 0, -1, nullptr, -1},  // SetupDialTestContext
    {297, 42, 63, -1, nullptr, -1},  // SetupDialPrefixContext
};

// Follow the next column rather than the numbers: 176 leads to 174 and that to 177. Items 198 to
// 205 and 207 show the same contexts with the same arguments as the run from 175 to 183, under
// other item numbers, because a row has one next item: 183 goes on to 172, while 207 names none.
const MenuRow kSatelliteRows[] = {
    {4, 117, 0, 11, nullptr, -1},  // SetupStelvixMenu
    {5, 117, 6, -1, nullptr, -1},  // SetupStelvixMenu
    {6, 117, 85, -1, nullptr, -1},  // SetupStelvixMenu
    {137, 104, 0, -1, nullptr, -1},  // SetupSystemTestContext
    {138, 94, 0, -1, nullptr, -1},  // SetupAspectRatioContext
    {139, 95, 0, -1, nullptr, -1},  // SetupCamChainingContext
    {140, 14, 75, 141, nullptr, -1},  // SetupGeneral
    {141, 14, 76, -1, nullptr, 16},  // SetupGeneral
    {142, 86, 0, -1, nullptr, -1},  // PurchasesContext
    {144, 119, 0, -1, nullptr, -1},  // DynamicCamMenusContext
    {143, 12, 0, -1, nullptr, -1},  // FindActionsContext
    {147, 96, 0, -1, nullptr, -1},  // SetupDolbyDigitalContext
    {148, 97, 0, -1, nullptr, -1},  // SetupAudioLanguageContext
    {149, 76, 0, -1, nullptr, -1},  // SetupSignalStrength
    {150, 84, 39, -1, nullptr, -1},  // SetupAutoConfig
    {171, 14, 66, -1, NextAfterSatelliteStart, -1},  // SetupGeneral
    {173, 14, 67, 175, nullptr, -1},  // SetupGeneral
    {175, 85, 0, 176, nullptr, -1},  // SetupDishType
    {176, 14, 91, 174, nullptr, -1},  // SetupGeneral
    {174, 20, 0, 177, nullptr, -1},  // SetupZipcodeContext
    {177, 75, 0, 178, nullptr, -1},  // SetupDishDirection
    {178, 74, 60, 179, nullptr, -1},  // SetupGenericTextContext
    {179, 74, 90, 180, nullptr, -1},  // SetupGenericTextContext
    {180, 76, 0, 181, nullptr, -1},  // SetupSignalStrength
    {181, 84, 0, 183, nullptr, -1},  // SetupAutoConfig
    {182, 106, 49, -1, nullptr, -1},  // SetupSatErrorContext
    {183, 87, 45, 172, nullptr, -1},  // ApgProgressContext
    {184, 106, 47, -1, nullptr, -1},  // SetupSatErrorContext
    {185, 106, 48, -1, nullptr, -1},  // SetupSatErrorContext
    {172, 14, 65, 169, nullptr, -1},  // SetupGeneral
    {186, 14, 86, -1, StartSatelliteSetupSteps, -1},  // SetupGeneral
    {187, 14, 68, 188, nullptr, -1},  // SetupGeneral
    {188, 74, 59, 189, nullptr, -1},  // SetupGenericTextContext
    {189, 88, 0, 190, nullptr, -1},  // SetupAreaCodeContext
    {190, 14, 69, 192, nullptr, -1},  // SetupGeneral
    {191, 41, 0, 192, nullptr, -1},  // SetupDialContext
    {192, 89, 0, 193, nullptr, -1},  // SetupUpdateAccessNumContext
    {193, 90, 0, -1, NextAfterDialSettings, -1},  // SetupDialInNumContext
    {194, 91, 0, -1, NextAfterDialSettings, -1},  // SetupDialFmtContext
    {195, 46, 0, -1, NextToFinish, -1},  // SetupDialTestContext
    {197, 27, 0, 2, nullptr, -1},  // SetupDoneContext
    {198, 85, 0, 199, nullptr, -1},  // SetupDishType
    {199, 14, 91, 200, nullptr, -1},  // SetupGeneral
    {200, 20, 0, 201, nullptr, -1},  // SetupZipcodeContext
    {201, 75, 0, 202, nullptr, -1},  // SetupDishDirection
    {202, 74, 60, 203, nullptr, -1},  // SetupGenericTextContext
    {203, 74, 90, 204, nullptr, -1},  // SetupGenericTextContext
    {204, 76, 0, 205, nullptr, -1},  // SetupSignalStrength
    {205, 84, 0, 207, nullptr, -1},  // SetupAutoConfig
    {206, 106, 49, -1, nullptr, -1},  // SetupSatErrorContext
    {207, 87, 45, -1, nullptr, -1},  // ApgProgressContext
    {208, 106, 47, -1, nullptr, -1},  // SetupSatErrorContext
    {209, 106, 48, -1, nullptr, -1},  // SetupSatErrorContext
    {151, 87, 45, 2, nullptr, -1},  // ApgProgressContext
    {153, 106, 47, -1, nullptr, -1},  // SetupSatErrorContext
    {154, 106, 48, -1, nullptr, -1},  // SetupSatErrorContext
    {29, 103, 0, -1, nullptr, -1},  // SetupSystemDiagContext
    {152, 87, 46, -1, nullptr, -1},  // ApgProgressContext
};

// The box steps occur several times with different ends. Those starting from 73 name 73 in the
// back column, those from 93 name 93 and those from 271 name 271, while the runs ending at 236,
// 249 and 260 lead to 289. Item numbers are also written into the handlers and
// GetSetupSourceIndex, so renumbering a row means changing them there too.
const MenuRow kStandardRows[] = {
    {41, 24, 0, -1, nullptr, -1},  // SetupQsvLineupContext
    {43, 23, 0, -1, nullptr, -1},  // SetupCableLineupContext
    {45, 23, 0, -1, nullptr, -1},  // SetupCableLineupContext
    {73, 17, 0, -1, nullptr, -1},  // SetupHookupContext
    {74, 14, 81, -1, NextByRemoteMethod, -1},  // SetupGeneral
    {75, 14, 112, -1, nullptr, -1},  // SetupGeneral
    {76, 74, 113, -1, NextAfterIrTest, -1},  // SetupGenericTextContext
    {77, 14, 115, -1, nullptr, 73},  // SetupGeneral
    {78, 14, 114, -1, nullptr, -1},  // SetupGeneral
    {79, 25, 0, 80, nullptr, -1},  // SetupCableBoxContext
    {80, 14, 82, 81, nullptr, -1},  // SetupGeneral
    {81, 14, 83, 82, nullptr, -1},  // SetupGeneral
    {82, 35, 0, 83, nullptr, -1},  // SetupIRCheckListContext
    {83, 34, 0, 84, nullptr, -1},  // SetupIRInstructionsContext
    {84, 26, 110, -1, nullptr, 73},  // SetupCableBoxCodeContext
    {85, 14, 80, -1, NextIfSerialRemote, 73},  // SetupGeneral
    {86, 25, 0, 88, nullptr, -1},  // SetupCableBoxContext
    {88, 14, 83, 89, nullptr, -1},  // SetupGeneral
    {89, 35, 0, 90, nullptr, -1},  // SetupIRCheckListContext
    {90, 34, 0, 91, nullptr, -1},  // SetupIRInstructionsContext
    {91, 26, 111, -1, nullptr, 73},  // SetupCableBoxCodeContext
    {92, 48, 88, -1, NextAfterSourceChoice, -1},  // SetupSourceSetupContext
    {93, 48, 0, -1, NextAfterSourceSetup, -1},  // SetupSourceSetupContext
    {94, 14, 81, -1, NextByRemoteMethod, -1},  // SetupGeneral
    {95, 14, 112, -1, nullptr, -1},  // SetupGeneral
    {96, 74, 113, -1, NextAfterIrTest, -1},  // SetupGenericTextContext
    {97, 14, 115, -1, nullptr, 93},  // SetupGeneral
    {98, 14, 114, -1, nullptr, -1},  // SetupGeneral
    {99, 25, 0, 100, nullptr, -1},  // SetupCableBoxContext
    {100, 14, 82, 101, nullptr, -1},  // SetupGeneral
    {101, 14, 83, 102, nullptr, -1},  // SetupGeneral
    {102, 35, 0, 103, nullptr, -1},  // SetupIRCheckListContext
    {103, 34, 0, 104, nullptr, -1},  // SetupIRInstructionsContext
    {104, 26, 110, -1, nullptr, 93},  // SetupCableBoxCodeContext
    {105, 14, 80, -1, NextIfSerialRemote, 93},  // SetupGeneral
    {106, 25, 0, 107, nullptr, -1},  // SetupCableBoxContext
    {107, 14, 83, 108, nullptr, -1},  // SetupGeneral
    {108, 35, 0, 109, nullptr, -1},  // SetupIRCheckListContext
    {109, 34, 0, 110, nullptr, -1},  // SetupIRInstructionsContext
    {110, 26, 111, -1, nullptr, 93},  // SetupCableBoxCodeContext
    {211, 74, 59, 212, nullptr, -1},  // SetupGenericTextContext
    {212, 15, 0, -1, NextAfterSourceCount, -1},  // SetupSourceContext
    {214, 20, 0, 215, nullptr, -1},  // SetupZipcodeContext
    {215, 14, 75, 216, nullptr, -1},  // SetupGeneral
    {216, 14, 76, 217, nullptr, -1},  // SetupGeneral
    {217, 88, 0, 218, nullptr, -1},  // SetupAreaCodeContext
    {218, 14, 69, 220, nullptr, -1},  // SetupGeneral
    {219, 41, 0, 220, nullptr, -1},  // SetupDialContext
    {220, 28, 0, 221, nullptr, -1},  // SetupDialoutContext
    {221, 90, 0, -1, NextAfterDialSettings, -1},  // SetupDialInNumContext
    {222, 91, 0, -1, NextAfterDialSettings, -1},  // SetupDialFmtContext
    {223, 16, 0, 289, nullptr, -1},  // SetupChannelsContext
    {224, 14, 72, 225, nullptr, -1},  // SetupGeneral
    {225, 22, 0, 226, nullptr, -1},  // SetupCableProviderContext
    {226, 23, 0, 227, nullptr, -1},  // SetupCableLineupContext
    {227, 16, 0, -1, NextAfterLineupChannels, -1},  // SetupChannelsContext
    {228, 21, 51, -1, NextAfterFirstConnection, -1},  // SetupCableConnectionContext
    {229, 14, 81, -1, NextByRemoteMethod, -1},  // SetupGeneral
    {237, 14, 112, -1, nullptr, -1},  // SetupGeneral
    {238, 74, 113, -1, NextAfterIrTest, -1},  // SetupGenericTextContext
    {239, 14, 115, 289, nullptr, -1},  // SetupGeneral
    {240, 14, 114, -1, nullptr, -1},  // SetupGeneral
    {230, 25, 0, 232, nullptr, -1},  // SetupCableBoxContext
    {232, 14, 82, 233, nullptr, -1},  // SetupGeneral
    {233, 14, 83, 234, nullptr, -1},  // SetupGeneral
    {234, 35, 0, 235, nullptr, -1},  // SetupIRCheckListContext
    {235, 34, 0, 236, nullptr, -1},  // SetupIRInstructionsContext
    {236, 26, 110, 289, nullptr, -1},  // SetupCableBoxCodeContext
    {241, 22, 0, 242, nullptr, -1},  // SetupCableProviderContext
    {242, 24, 0, 243, nullptr, -1},  // SetupQsvLineupContext
    {243, 16, 0, 213, nullptr, -1},  // SetupChannelsContext
    {213, 14, 79, 244, nullptr, -1},  // SetupGeneral
    {244, 21, 52, -1, NextAfterSecondConnection, -1},  // SetupCableConnectionContext
    {245, 25, 0, 246, nullptr, -1},  // SetupCableBoxContext
    {246, 14, 83, 247, nullptr, -1},  // SetupGeneral
    {247, 35, 0, 248, nullptr, -1},  // SetupIRCheckListContext
    {248, 34, 0, 249, nullptr, -1},  // SetupIRInstructionsContext
    {249, 26, 111, 289, nullptr, -1},  // SetupCableBoxCodeContext
    {250, 22, 0, 251, nullptr, -1},  // SetupCableProviderContext
    {251, 24, 0, 252, nullptr, -1},  // SetupQsvLineupContext
    {252, 16, 0, 254, nullptr, -1},  // SetupChannelsContext
    {254, 14, 79, 255, nullptr, -1},  // SetupGeneral
    {255, 48, 88, 256, NextAfterSourceChoice, -1},  // SetupSourceSetupContext
    {256, 25, 0, 257, nullptr, -1},  // SetupCableBoxContext
    {257, 14, 83, 258, nullptr, -1},  // SetupGeneral
    {258, 35, 0, 259, nullptr, -1},  // SetupIRCheckListContext
    {259, 34, 0, 260, nullptr, -1},  // SetupIRInstructionsContext
    {260, 26, 111, 289, nullptr, -1},  // SetupCableBoxCodeContext
    {263, 22, 0, 264, nullptr, -1},  // SetupCableProviderContext
    {264, 24, 0, 265, nullptr, -1},  // SetupQsvLineupContext
    {265, 14, 72, 266, nullptr, -1},  // SetupGeneral
    {266, 22, 0, 267, nullptr, -1},  // SetupCableProviderContext
    {267, 23, 0, 268, nullptr, -1},  // SetupCableLineupContext
    {268, 16, 0, 270, nullptr, -1},  // SetupChannelsContext
    {270, 48, 88, 271, NextAfterSourceChoice, -1},  // SetupSourceSetupContext
    {271, 48, 0, -1, NextAfterSourceReview, -1},  // SetupSourceSetupContext
    {272, 14, 81, -1, NextByRemoteMethod, -1},  // SetupGeneral
    {273, 14, 112, -1, nullptr, -1},  // SetupGeneral
    {274, 74, 113, -1, NextAfterIrTest, -1},  // SetupGenericTextContext
    {275, 14, 115, -1, nullptr, 271},  // SetupGeneral
    {276, 14, 114, -1, nullptr, -1},  // SetupGeneral
    {277, 25, 0, 278, nullptr, -1},  // SetupCableBoxContext
    {278, 14, 82, 279, nullptr, -1},  // SetupGeneral
    {279, 14, 83, 280, nullptr, -1},  // SetupGeneral
    {280, 35, 0, 281, nullptr, -1},  // SetupIRCheckListContext
    {281, 34, 0, 282, nullptr, -1},  // SetupIRInstructionsContext
    {282, 26, 110, -1, nullptr, 271},  // SetupCableBoxCodeContext
    {283, 14, 80, -1, NextIfSerialRemoteLate, 271},  // SetupGeneral
    {284, 25, 0, 285, nullptr, -1},  // SetupCableBoxContext
    {285, 14, 83, 286, nullptr, -1},  // SetupGeneral
    {286, 35, 0, 287, nullptr, -1},  // SetupIRCheckListContext
    {287, 34, 0, 288, nullptr, -1},  // SetupIRInstructionsContext
    {288, 26, 111, -1, nullptr, 271},  // SetupCableBoxCodeContext
    {289, 28, 0, -1, NextToFinish, -1},  // SetupDialoutContext
    {290, 74, 89, 291, nullptr, -1},  // SetupGenericTextContext
    {291, 27, 0, 2, nullptr, -1},  // SetupDoneContext
    {298, 21, 51, -1, nullptr, -1},  // SetupCableConnectionContext
    {299, 21, 52, -1, nullptr, -1},  // SetupCableConnectionContext
};

// Five entries of the table below point at this one node, so a change to it reaches all of them.
// It has to live as long as the table, which is handed out by pointer.
const NavNameNode kCarryXxx = {"XXX", nullptr};
const NavNameNode kCarryChannel = {"Channel", nullptr};

// The leading numbers are unique but not in order: 15 follows 3, and the table ends with 18, 17,
// 16. An entry's number is therefore not its position. Several entries have no name, so code that
// reads the names must allow for null.
const NamedEntry kNamedEntries[] = {
    {1, nullptr, 12, &kCarryXxx},
    {2, "WatchLiveChannel", 6, &kCarryChannel},
    {3, "NowShowing", 7, nullptr},
    {15, nullptr, 7, &kCarryXxx},
    {4, nullptr, 8, nullptr},
    {5, "PickPrograms", 9, nullptr},
    {6, "PickProgramsSubmenu", 9, nullptr},
    {7, "ToDoList", 32, nullptr},
    {8, "EpisodiaPrioritizer", 71, nullptr},
    {9, "KelusSuggestions", 13, nullptr},
    {10, "Yearnix", 63, nullptr},
    {11, "SearchByTitle", 33, nullptr},
    {12, "BrowseByTime", 33, nullptr},
    {13, "BrowseByChannel", 33, nullptr},
    {14, "ManualRecording", 11, nullptr},
    {18, nullptr, 40, &kCarryXxx},
    {17, nullptr, 47, &kCarryXxx},
    {16, nullptr, 107, &kCarryXxx},
};

// Null means that the built-in state answers. The pointer is not owned and nothing here deletes
// it.
MenuSetupState* gInstalled = nullptr;

// The pool belongs to the calling thread and is fetched for each question, so no pool is kept from
// one call to the next.
ZelMempool* CurrentPool() { return ZelThread::CurrentPool(); }

}  // namespace

int32_t MenuSetupState::TvStandard() { return GetTvStandard(); }

int32_t MenuSetupState::FSatelliteTuner() { return HasSatelliteTuner(); }

// Empty both when the globals are not there and when they hold no number. The dialling handlers
// take empty as "no number of its own" and leave out the format item.
std::string MenuSetupState::DialInNumber() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  ref<ZelString> number = globals ? globals->GetDialInNumber() : nullptr;
  return number ? number->Utf8() : "";
}

// The reference starts null, so a lookup that fills in nothing reads as an empty string.
std::string MenuSetupState::TollFreeNumber() {
  ref<ZelString> number;
  GetTollFreeNum(CurrentPool(), &number);
  return number ? number->Utf8() : "";
}

// Nothing is cached, and the per-source questions below ask for the count again as their range
// check. A search through two sources that finds no match therefore asks for the count three
// times: once for the loop and once for each source.
int32_t MenuSetupState::SourceCount() { return GetNumSignalSources(CurrentPool()); }

// Asking for a source that is not there reads as unset rather than a refusal.
int32_t MenuSetupState::SignalType(int32_t source) {
  // The value 0 matches none of the types the code here looks for (1, 2, 3 and 5), so a missing
  // source drops out of every search. Just the upper bound is checked; source must not be
  // negative.
  return source < SourceCount() ? GetSignalSourceSignalType(CurrentPool(), source) : 0;
}

// A missing source gives 0, which fails the comparisons with connector 1.
int32_t MenuSetupState::Connector(int32_t source) {
  return source < SourceCount() ? GetSignalSourceConnector(CurrentPool(), source) : 0;
}

// A missing source gives 0, which is neither 2 nor 4, so the handlers treat it like any other
// remote method.
int32_t MenuSetupState::RemoteMethod(int32_t source) {
  return source < SourceCount() ? GetSignalSourceRemoteMethod(CurrentPool(), source) : 0;
}

int32_t MenuSetupState::FSerialControl() { return SerialCableControlAvailable(); }
// The three choices are cable, cable box and antenna, in that order. As single choices on NTSC
// they make NextAfterDialSettings return 224, 241 and 223.
int32_t MenuSetupState::FChoiceA() { return FHookupCable(); }
int32_t MenuSetupState::FChoiceB() { return FHookupCableBox(); }
int32_t MenuSetupState::FChoiceC() { return FHookupAntenna(); }

int32_t MenuSetupState::FSatConfigListed() {
  // Declared outside the job so that it outlives it. Every run of the job assigns it, so a
  // repeated run replaces the earlier answer instead of adding to it.
  int32_t listed = 0;
  // A configuration that cannot be read lists nothing: the setup then asks
  // for the dish from the start.
  DbRetryJob(CurrentPool(), [&]() {
    ref<DbSatConfig> config;
    ZelStatus s = GetSatConfigNoRetry(&config);
    // The order of the tests matters: the status and the reference are checked before the
    // configuration is used. A readable configuration without any network port entry also counts
    // as not listed.
    listed = s == kZelOk && config && config->GetNetworkPortInfoCount() > 0 ? 1 : 0;
    // The status goes back unchanged, since the variable above has already turned a failure into 0
    // and DbRetryJob would otherwise not learn of it.
    return s;
  });
  return listed;
}

// Without globals the path flag reads as 0, which sends NextAfterWelcome to 211 on NTSC and 301 on
// PAL.
int32_t MenuSetupState::FSetupPath() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  return globals ? globals->FSetupPath() : 0;
}

// The remote-control device offers no blaster checks: after the busy
// indicator the test reads as not passed.
int32_t MenuSetupState::RunIrTest() {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  // The reference stays in scope until the function returns, so the manager is held while the
  // indicator is being shown.
  ref<ZelCore> manager = globals ? globals->GetContextManager() : nullptr;
  // The cast is not checked at run time: the globals must hold a ContextManager here. A null
  // manager stays null through the cast and the indicator is simply left out.
  if (auto* contexts = static_cast<ContextManager*>(manager.get())) contexts->ShowBusyIndicator(-1, -1);
  return 0;
}

// The built-in state is made at the first call and lasts until the program ends, so its address
// may be kept. An installed state takes precedence over it.
MenuSetupState* GetMenuSetupState() {
  static MenuSetupState box;
  return gInstalled ? gInstalled : &box;
}

// The caller keeps ownership and must keep the state alive while it is installed. Passing null
// brings the built-in state back.
void SetMenuSetupState(MenuSetupState* state) { gInstalled = state; }

// The count comes from the array itself, so a new row needs no second edit. It is written
// unconditionally and must not be null. The rows are constant and static, so the returned pointer
// stays valid; the three functions below work the same way.
const MenuRow* CommonMenuRows(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kCommonRows / sizeof kCommonRows[0]);
  return kCommonRows;
}

const MenuRow* SatelliteMenuRows(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kSatelliteRows / sizeof kSatelliteRows[0]);
  return kSatelliteRows;
}

const MenuRow* StandardMenuRows(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kStandardRows / sizeof kStandardRows[0]);
  return kStandardRows;
}

const NamedEntry* MenuNamedEntries(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kNamedEntries / sizeof kNamedEntries[0]);
  return kNamedEntries;
}

// The standard and the satellite flag choose the tables once, whereas the row handlers ask the
// setup state each time they run. Both have to describe the same unit, or handlers will return
// items that belong to the other model's table.
void InstallMenuTables(NavigationMgr* navigation, int32_t tvStandard, int32_t satellite) {
  int32_t commonCount = 0, modelCount = 0, namedCount = 0;
  const MenuRow* common = CommonMenuRows(&commonCount);
  const MenuRow* model = nullptr;
  // The model table exists for standard 0 only. With any other standard the pointer stays null and
  // the count 0, and the navigation gets the common rows alone.
  if (tvStandard == 0) model = satellite ? SatelliteMenuRows(&modelCount) : StandardMenuRows(&modelCount);
  navigation->SetMenuTables(common, commonCount, model, modelCount);
  const NamedEntry* named = MenuNamedEntries(&namedCount);
  navigation->SetNamedEntries(namedCount, named);
}

namespace {

// The last source of signal type 5 (on connector 1 when asked), 0 when none.
int32_t LastSourceOfTypeFive(MenuSetupState* s, int32_t count, int32_t onConnectorOne) {
  // A later match overwrites an earlier one: types 5, 3, 5 give 2. If a connector is asked for and
  // just source 0 is on connector 1, the result is 0, which the caller cannot tell from no match.
  int32_t found = 0;
  for (int32_t i = 0; i < count; i++)
    if (s->SignalType(i) == 5 && (!onConnectorOne || s->Connector(i) == 1)) found = i;
  return found;
}

int32_t FIn(int32_t item, std::initializer_list<int32_t> items) {
  for (int32_t i : items)
    if (i == item) return 1;
  return 0;
}

}  // namespace

// Maps the current item to the source its screen is about. The groups of items do not overlap, so
// the order of the tests below does not change the result, and an item in no group means source 0.
// New items about another source must be added to a group.
int32_t GetSetupSourceIndex(NavigationMgr* navigation) {
  MenuSetupState* s = Setup();
  int32_t count = s->SourceCount();
  // With a single source there is nothing to choose. A count of 0 is not caught here, so an item
  // such as 94 still yields 1; the range checks in MenuSetupState then make that source read as
  // unset.
  if (count == 1) return 0;
  int32_t item = navigation->GetCurrentItem();
  if (FIn(item, {45, 126, 127, 130, 131, 266, 267}) || (item >= 94 && item <= 104) || (item >= 272 && item <= 282))
    return 1;
  if (item == 112) return LastSourceOfTypeFive(s, count, 0);
  // The truth value serves as the index: 1 when some source has type 3, else 0. It does not look
  // up where that source stands.
  if (FIn(item, {116, 129, 224, 265, 312, 318, 344, 345, 346, 350, 351, 353, 354, 355, 364}))
    return FAnySourceOfType(3);
  // NextAfterLineupChannels leads to 382 and 383 only for a type 5 source on connector 1, and the
  // same condition finds the source again here.
  if (item == 302 || (item >= 380 && item <= 383)) return LastSourceOfTypeFive(s, count, 1);
  if (item == 349 || item == 356) return count > 1 ? 1 : 0;
  return 0;
}

// Returns the first matching source, unlike LastSourceOfTypeFive. Choice 51 accepts types 2 and 5,
// 52 accepts type 3 and any other choice type 1. With types 3 and 5, choice 51 gives 1 and 52
// gives 0; no match also gives 0. The rows pass 51 and 52 as arguments to context 21.
int32_t FindSourceIndexForChoice(int32_t choice) {
  MenuSetupState* s = Setup();
  int32_t count = s->SourceCount();
  for (int32_t i = 0; i < count; i++) {
    int32_t type = s->SignalType(i);
    if (choice == 51 ? FTypeTwoOrFive(type) : type == (choice == 52 ? 3 : 1)) return i;
  }
  return 0;
}

// These are the NTSC and PAL forms of the same step, the pair that NextToFinish tests as well.
int32_t FAtFinalCall(NavigationMgr* navigation) {
  int32_t item = navigation->GetCurrentItem();
  return item == 289 || item == 365 ? 1 : 0;
}

// Prepares the depth figures when one of four items is chosen; all others leave the navigation as
// it is. The saved depth set here is what NextToFinish later makes current.
void VxNavigationMgrPolicy::OnMenuAction(NavigationMgr* navigation, int32_t item) {
  switch (item) {
    case 150:
      navigation->ResetTo(2);
      navigation->SetSavedDepth(8);
      break;
    case 198:
      navigation->ResetTo(2);
      navigation->SetSavedDepth(10);
      break;
    case 168:
      // This one resets to the chosen item itself, whereas 150 and 198 reset to item 2.
      navigation->ResetTo(168);
      navigation->SetSavedDepth(25);
      break;
    case 187:
      // No reset here: the depth is set directly, as in StartSatelliteSetupSteps, so that entering
      // at 187 and coming through 186 give the same figures.
      navigation->SetDepth(10);
      navigation->SetSavedDepth(25);
      break;
    default:
      break;
  }
}

int32_t VxIsMenuContext(NavigationMgr* navigation, int32_t id) {
  // Live viewing, the error screen and playback of a recording have rows in the common table too,
  // so they must be ruled out before the navigation is asked about its menu contexts.
  if (id == 6 || id == 31 || id == 121) return 0;
  return navigation->FHasMenuContext(id);
}

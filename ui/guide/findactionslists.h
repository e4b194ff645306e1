#pragma once
// Which choices the program-actions screen offers for its item: the list
// for the mode (a recording in context 8, a showing in the others) and the
// facts of the item's FindActionsInfo, in display order, with each choice's
// text, action and flags. Pure decisions: the screen turns the rows into
// its FindActionsChoice objects.
#include <cstdint>
#include <vector>

#include "runtime/zelstatus.h"
#include "src/data/resource/resources.h"

class FindActionsInfo;
class ProgramActionsScreen;

// One row of a choice list as decided.
struct FindActionsRow {
  RmId textId = 0;
  ZelStatus (*action)(ProgramActionsScreen* screen) = nullptr;
  int32_t fBack = 0;
  int32_t fInit = 0;
  int32_t fOptions = 0;
  int32_t fClear = 0;
  RmId icon = 0;
  int32_t iconFlag = 0;
};

// The facts of an item the lists test.
struct FindActionsFacts {
  int32_t mode = 12;
  bool recording = false;
  bool showing = false;
  bool series = false;
  bool seriesPass = false;
  bool manualSource = false;
  bool active = false;        // State 3, 6 or 7
  bool deleted = false;       // State 5
  bool manual = false;        // fManualRecordingM
  bool passAvailable = false;
  bool channelAvailable = false;
  bool onNow = false;
  bool inPast = false;
  bool audioOnly = false;
  bool clip = false;
  bool payPerView = false;    // a satellite unit's pay-per-view item
  bool recordingNow = false;
  bool bookmark = false;
  // The screen has an argument object whose offer-episodes word is 0.
  bool argumentRefusesEpisodes = false;
  bool backdoors = false;
};

// Which list applies.
enum class FindActionsList {
  kRecording, kDeletedRecording, kAudioOnly, kSource, kPayPerView, kPast, kRecord, kActive,
  kActiveWithSource, kPastWithSource,
};

FindActionsList ChooseFindActionsList(const FindActionsFacts& facts);

// The rows of every list but the pay-per-view one (which the pay-per-view
// actions decide); *optionsText becomes the options field's text when the
// list sets one, else it is left alone.
void BuildFindActionsRows(const FindActionsFacts& facts, std::vector<FindActionsRow>* out, RmId* optionsText);

// The facts of info for mode. satellite: the unit has a satellite tuner.
// Runs the info's own jobs (recording now, pay-per-view).
FindActionsFacts FindActionsFactsOf(FindActionsInfo* info, int32_t mode, int32_t satellite, int32_t backdoors,
                                    bool argumentRefusesEpisodes);

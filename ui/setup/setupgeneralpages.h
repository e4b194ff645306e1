#pragma once
// The satellite unit's pages of the data-driven setup screen and their
// look-up by page number.
#include <cstdint>

#include "graphics/osdgeometry.h"

class BaseContext;

// A row's own action; answers 0 when it handled the SELECT.
using SetupRowCallback = int32_t (*)(BaseContext* screen, int32_t row);

struct SetupGeneralRow {
  int32_t target;        // page or -1
  uint32_t text;         // RmId; 0: chosen at run time
  SetupRowCallback callback;
};

struct SetupGeneralPage {
  uint32_t title;
  int32_t backItem;  // -1: none
  int32_t selectedRow;
  const SetupGeneralRow* rows;
  uint32_t bodyText;  // 0: none
  int32_t bodyTextSize;
  int32_t menuStartRow;
  uint32_t background;
  Rect titleRect;
  int32_t rowAlignment;  // 2 left, 0 right
  int32_t banner;
};

enum SatelliteSetupPageIndexes : int32_t {
  kSatPage27And55, kSatPage28, kSatPage29, kSatPage31, kSatPage56, kSatPage65, kSatPage67Guided, kSatPage67After,
  kSatPage69, kSatPage74, kSatPage75, kSatPage76, kSatPage77, kSatPage78, kSatPage86, kSatPage91,
  kSatelliteSetupPageCount
};
// The records; pages 27 and 55 share one, page 67 has one per guided set-up
// state. Only the selected-row word changes.
extern SetupGeneralPage SatelliteSetupPages[kSatelliteSetupPageCount];
extern const int32_t kSatelliteSetupPageRows[kSatelliteSetupPageCount];
// The record index of a page number, or -1 (69 on NTSC only, 67 by the
// guided set-up state).
int32_t SatelliteSetupPageIndex(int32_t page);

// Answers 1 and the page and its row count when the satellite unit defines
// the page, else 0. The page's selected row is set from the current setting.
int32_t SetupGeneralSatellitePage(BaseContext* screen, int32_t page, SetupGeneralPage** out, int32_t* rowCount,
                                  int32_t* flags);

class ListControl;
class ZelString;

// The system information screens' row builders: each adds one label and
// one value, the lists kept row for row.
struct SystemInfoRows {
  static constexpr uint32_t kNoValue = 0x20226;
  static constexpr uint32_t kSerialLabel = 0x20228;
  static constexpr uint32_t kSubscriberLabel = 0x2022C;
  static constexpr uint32_t kVersionLabel = 0x10011A;

  // Where the software version comes from; none set: the running
  // system's name, else the build's (GetRunningVersionName).
  using VersionSource = const char* (*)();
  static void SetVersionSource(VersionSource source);

  static void AddRow(ListControl* labels, ListControl* values, uint32_t label, ZelString* value);
  // "IrdSerialNumber" from the environment, else the no-value text.
  static void AddIrdSerialNumber(ListControl* labels, ListControl* values);
  // The subscriber text the caller got from the card.
  static void AddSubscriberInfo(ListControl* labels, ListControl* values, ZelString* text);
  static void AddSoftwareVersion(ListControl* labels, ListControl* values);
};

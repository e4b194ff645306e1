// The satellite unit's pages of the data-driven setup screen.
#include "ui/setup/setupgeneralpages.h"

#include <cstdlib>

#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/runningversion.h"
#include "runtime/zelthread.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/vismoraglobals.h"

namespace {

// Holds the satellite unit's setup page records, finds them by page number, and fills the label
// and value lists of the system information screens. SatelliteSetupPageIndex turns a page number
// into an index, and SetupGeneralSatellitePage uses that one index for both the record table and
// the row-count table, so the enum and the two tables must keep the same order. The system
// information builders are separate from the pages: they obtain a value that may be null and pass
// it to AddRow, which supplies the fallback text and appends to the lists. The version source is
// shared by the whole program and is read when the version row is built.
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

// The framework's two title rectangles, by value: built here so the records
// never copy a rectangle another unit has not built yet.
Rect TitleA() { return XYWH(35, 0, 685, 60); }
Rect TitleB() { return XYWH(120, 0, 600, 60); }

// Row callbacks: the screens behind them come later; until then they refuse.
int32_t SetupRowRefuse(BaseContext*, int32_t) { return 1; }

// In SetupStandInContext::OnSelect a callback takes precedence over the target. The last row here
// names item 19, but SetupRowRefuse answers 1, so SELECT only plays the refusal sound and never
// reaches item 19 until the callback becomes null.
const SetupGeneralRow k27Rows[] = {{17, 0x0, nullptr}, {14, 0x0, nullptr}, {15, 0x1001B8, nullptr}, {16, 0x1001BC, nullptr}, {18, 0x100013, nullptr}, {54, 0x1001C1, nullptr}, {19, 0x1001B6, SetupRowRefuse}};
const SetupGeneralRow k28Rows[] = {{30, 0x1001B9, nullptr}, {31, 0x1001BA, nullptr}, {32, 0x1001BB, SetupRowRefuse}, {138, 0x1001C4, nullptr}};
const SetupGeneralRow k29Rows[] = {{173, 0x1001BD, nullptr}, {48, 0x100118, SetupRowRefuse}, {55, 0x1001BE, nullptr}, {66, 0x10013B, nullptr}, {140, 0x1001C6, nullptr}, {25, 0x100229, SetupRowRefuse}, {137, 0x1001C5, nullptr}, {60, 0x0, SetupRowRefuse}};
const SetupGeneralRow k31Rows[] = {{147, 0x1001C7, nullptr}, {145, 0x100046, nullptr}, {148, 0x1001C8, nullptr}};
const SetupGeneralRow k56Rows[] = {{56, 0x100209, nullptr}, {55, 0x1001BE, nullptr}, {59, 0x2200BB, nullptr}};
const SetupGeneralRow k65Rows[] = {{-1, 0x100068, nullptr}};
// Page 67 has two row sets under one title: two rows while guided setup is unfinished, three
// afterwards.
const SetupGeneralRow k67GuidedRows[] = {{175, 0x220096, nullptr}, {180, 0x220013, nullptr}};
const SetupGeneralRow k67AfterRows[] = {{149, 0x220013, nullptr}, {27, 0x220018, nullptr}, {26, 0x2200A5, nullptr}};
const SetupGeneralRow k69Rows[] = {{-1, 0x100105, nullptr}, {191, 0x100104, nullptr}, {55, 0x100106, nullptr}};
const SetupGeneralRow k74Rows[] = {{-1, 0x10025F, SetupRowRefuse}, {-1, 0x100260, SetupRowRefuse}, {-1, 0x100261, SetupRowRefuse}, {-1, 0x100262, SetupRowRefuse}};
const SetupGeneralRow k75Rows[] = {{-1, 0x100266, SetupRowRefuse}, {-1, 0x100267, SetupRowRefuse}, {-1, 0x100268, SetupRowRefuse}, {-1, 0x100269, SetupRowRefuse}, {-1, 0x10026A, SetupRowRefuse}, {-1, 0x10026B, SetupRowRefuse}, {-1, 0x10026C, SetupRowRefuse}};
const SetupGeneralRow k76Rows[] = {{-1, 0x100270, SetupRowRefuse}, {-1, 0x100271, SetupRowRefuse}, {-1, 0x100272, SetupRowRefuse}};
const SetupGeneralRow k77Rows[] = {{-1, 0x10027E, SetupRowRefuse}, {-1, 0x10027F, SetupRowRefuse}};
const SetupGeneralRow k78Rows[] = {{39, 0x100022, nullptr}, {40, 0x100012, nullptr}};
const SetupGeneralRow k86Rows[] = {{-1, 0x23002D, SetupRowRefuse}, {-1, 0x23002E, SetupRowRefuse}};
const SetupGeneralRow k91Rows[] = {{-1, 0x2200AF, SetupRowRefuse}, {-1, 0x2200B0, SetupRowRefuse}, {59, 0x2200BD, nullptr}};

}  // namespace

// Entries are matched to the enum by position alone, so a new page needs its enum value, its
// record and its row count inserted at the same place. The table is not const because the selected
// row of a record may be changed.
SetupGeneralPage SatelliteSetupPages[kSatelliteSetupPageCount] = {
    {0x2001D, 2, 0, k27Rows, 0x0, 22, 0, 0x6001C, TitleA(), 2, 1},
    {0x1001B8, 11, 0, k28Rows, 0x0, 22, 0, 0x6001C, TitleA(), 2, 1},
    {0x1001BC, 11, 0, k29Rows, 0x0, 22, 0, 0x6001C, TitleA(), 2, 1},
    {0x1001BA, 15, 0, k31Rows, 0x0, 22, 0, 0x6001C, TitleA(), 2, 0},
    {0x1001C1, 54, 0, k56Rows, 0x10020A, 22, 2, 0x6001C, TitleA(), 2, 0},
    {0x2200A1, -1, 0, k65Rows, 0x2200A2, 22, 7, 0x60016, TitleB(), 0, 0},
    {0x2200A3, -1, 0, k67GuidedRows, 0x2200A6, 22, 5, 0x60016, TitleB(), 2, 0},
    {0x2200A3, -1, 0, k67AfterRows, 0x2200A7, 20, 5, 0x60016, TitleB(), 2, 0},
    {0x100102, -1, 0, k69Rows, 0x100103, 20, 5, 0x6001B, TitleA(), 2, 0},
    {0x10025D, 15, 2, k74Rows, 0x10025E, 22, 2, 0x60016, TitleB(), 2, 0},
    {0x100263, -1, 0, k75Rows, 0x100264, 22, 1, 0x60016, TitleA(), 2, 0},
    {0x10026D, 140, 0, k76Rows, 0x10026E, 22, 2, 0x60016, TitleA(), 2, 0},
    {0x1001B9, 15, 0, k77Rows, 0x10027D, 22, 6, 0x60016, TitleA(), 2, 0},
    {0x10007E, 15, 0, k78Rows, 0x100026, 22, 6, 0x60012, TitleB(), 2, 0},
    {0x23002B, 168, 2, k86Rows, 0x23002C, 22, 6, 0x60016, TitleA(), 2, 0},
    {0x2200AD, -1, 0, k91Rows, 0x2200AE, 22, 5, 0x60016, TitleB(), 2, 0},
};

const int32_t kSatelliteSetupPageRows[kSatelliteSetupPageCount] = {7, 4, 8, 3, 3, 1, 2, 3, 3, 4, 7, 3, 2, 2, 2, 3};

int32_t SatelliteSetupPageIndex(int32_t page) {
  switch (page) {
    // Both numbers lead to one record, so they also share its selected row.
    case 27:
    case 55:
      return kSatPage27And55;
    case 67:
      // The state is asked on each call, so the same page number can give a different record
      // later. Take the page and its row count from a single call, or a count of 3 could be paired
      // with the guided record's two rows.
      return FSetupNotComplete(1) ? kSatPage67Guided : kSatPage67After;
    case 69:
      // With any other TV standard the page counts as undefined, just like an unknown number.
      return GetTvStandard() == 0 ? kSatPage69 : -1;
    case 28:
      return kSatPage28;
    case 29:
      return kSatPage29;
    case 31:
      return kSatPage31;
    case 56:
      return kSatPage56;
    case 65:
      return kSatPage65;
    case 74:
      return kSatPage74;
    case 75:
      return kSatPage75;
    case 76:
      return kSatPage76;
    case 77:
      return kSatPage77;
    case 78:
      return kSatPage78;
    case 86:
      return kSatPage86;
    case 91:
      return kSatPage91;
    default:
      return -1;
  }
}

// Either output pointer may be null. When the answer is 0 neither output is written, so callers
// must test the answer or preset their variables. The last parameter is never written.
int32_t SetupGeneralSatellitePage(BaseContext*, int32_t page, SetupGeneralPage** out, int32_t* rowCount, int32_t*) {
  const int32_t index = SatelliteSetupPageIndex(page);
  if (index < 0) return 0;
  // The selected row is the page's own: the screens behind these pages set
  // it from their settings as they come; the record keeps the last one.
  if (out) *out = &SatelliteSetupPages[index];
  if (rowCount) *rowCount = kSatelliteSetupPageRows[index];
  return 1;
}

namespace {

constexpr int32_t kInfoRowTextSize = 22;
// Null means that the name of the running version is used.
SystemInfoRows::VersionSource gVersionSource = nullptr;

}  // namespace

// Only the pointer is stored. A later call affects version rows added from then on, and passing
// null brings back the default.
void SystemInfoRows::SetVersionSource(VersionSource source) { gVersionSource = source; }

// Adds one item to each list, so that row n of the labels stays beside row n of the values. A
// missing value therefore becomes the no-value text instead of being skipped. Either list may be
// null, and then only the other one grows.
void SystemInfoRows::AddRow(ListControl* labels, ListControl* values, uint32_t label, ZelString* value) {
  ref<ZelString> text = value ? ref<ZelString>(value) : RmGetString(kNoValue);
  ref<ZelString> name = RmGetString(label);
  if (labels) labels->AddTextItem(name.get(), nullptr, -1, kInfoRowTextSize, 0, 0, 0);
  if (values) values->AddTextItem(text.get(), nullptr, -1, kInfoRowTextSize, 0, 0, 0);
}

void SystemInfoRows::AddIrdSerialNumber(ListControl* labels, ListControl* values) {
  // Only an unset variable gives null and so the no-value text. A variable that is set but empty
  // gives an empty value.
  const char* serial = getenv("IrdSerialNumber");
  ref<ZelString> value;
  if (serial) value = new (ZelThread::CurrentPool()) ZelString(serial);
  AddRow(labels, values, kSerialLabel, value.get());
}

void SystemInfoRows::AddSubscriberInfo(ListControl* labels, ListControl* values, ZelString* text) {
  AddRow(labels, values, kSubscriberLabel, text);
}

void SystemInfoRows::AddSoftwareVersion(ListControl* labels, ListControl* values) {
  ref<ZelString> value;
  // A source that is set but returns null leads to the no-value text. It does not fall back to
  // GetRunningVersionName, which is asked only when no source is set.
  if (gVersionSource) {
    const char* version = gVersionSource();
    if (version) value = new (ZelThread::CurrentPool()) ZelString(version);
  } else {
    GetRunningVersionName(&value, ZelThread::CurrentPool());
  }
  AddRow(labels, values, kVersionLabel, value.get());
}

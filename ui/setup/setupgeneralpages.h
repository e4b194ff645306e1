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

// Answers 1 and the page and its row count when the satellite unit defines
// the page, else 0. The page's selected row is set from the current setting.
int32_t SetupGeneralSatellitePage(BaseContext* screen, int32_t page, SetupGeneralPage** out, int32_t* rowCount,
                                  int32_t* flags);

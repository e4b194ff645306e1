#pragma once
// Positions and text styles of the satellite receiver's screens on the
// 720 x 480 frame, built once during static initialisation and only read
// afterwards. Rectangles are given as (x, y, width, height).
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"

// Purchases screen.
extern const TextStyle PurchasesHeaderStyle;
extern const ListLayout PurchasesColumn1Layout;
extern const ListLayout PurchasesColumn2Layout;
extern const ListLayout PurchasesColumn3Layout;

// Dish type, spending limit and system test pages.
extern const TextStyle SatellitePageTextStyle;

// Guide acquisition progress screen: the screen picks fonts and sizes.
extern const Rect ApgProgressTitleRect;
extern const Rect ApgProgressTextRect;
extern const Rect ApgProgressMeterRect;
extern const Rect ApgProgressDetailRect;
extern const Rect ApgProgressStatusRect;

// Dish auto-configuration.
extern const TextStyle AutoConfigTitleStyle;
extern const TextStyle AutoConfigLineStyle;
extern const TextStyle AutoConfigStatusStyle;
extern const TextStyle AutoConfigHintStyle;

// Dish pointing: the hint and the three columns are four consecutive
// records, built in that order.
extern const TextStyle DishDirectionTitleStyle;
extern const TextStyle DishDirectionStyles[4];
extern const TextStyle& DishDirectionHintStyle;
extern const TextStyle& DishDirectionColumn1Style;
extern const TextStyle& DishDirectionColumn2Style;
extern const TextStyle& DishDirectionColumn3Style;
extern const Rect DishDirectionColumn1Rect;
extern const Rect DishDirectionColumn2Rect;

// Dish type.
extern const ListLayout DishTypeListLayout;
extern const ListLayout DishTypeMarkLayout;
extern const Rect DishTypePictureRect;

// Signal strength.
extern const TextStyle SignalStrengthTitleStyle;
extern const TextStyle SignalStrengthNoteStyle;
extern const ListLayout SignalStrengthTwoRowLayout;
extern const ListLayout SignalStrengthThreeRowLayout;

// Spending limit: the "$" box, then hundreds, tens and units.
extern const Rect SpendingLimitDigitRects[4];
extern const Rect SpendingLimitCentsRect;
extern const Rect SpendingLimitArrowsRect;
extern const Rect SpendingLimitPerEventRect;
extern const TextStyle SpendingLimitHintStyle;

// Aspect ratio.
extern const TextStyle AspectRatioTextStyle;
extern const Rect AspectRatioPictureRect;

// Card chaining.
extern const TextStyle CamChainingTextStyle;
extern const TextStyle CamChainingHintStyle;

// Service menu.
extern const Rect StelvixMenuListRect;

// Dolby digital and audio language.
extern const TextStyle DolbyDigitalTextStyle;
extern const TextStyle AudioLanguageTextStyle;

// System diagnostics.
extern const ListLayout SystemDiagLabelLayout;
extern const ListLayout SystemDiagValueLayout;

// System test.
extern const TextStyle SystemTestStatusStyle;
extern const ListLayout SystemTestIconLayout;
extern const ListLayout SystemTestStepLayout;
extern const ListLayout SystemTestResultLayout;

// Satellite connection error page.
extern const Rect SatErrorTextRect;

// Row i of a list's visible rows: placed by pitch from the list's top, the
// list's width, rowHeight + rowGap high; not squeezed into the rectangle.
Rect ListRowRect(const ListLayout& layout, int32_t row);

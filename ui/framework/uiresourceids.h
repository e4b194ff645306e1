#pragma once
// Resource ids the toolkit reads (group << 16 | item). The texts, numbers
// and images behind them are this box's own, in uiresources.cpp.
#include "src/data/resource/resources.h"

// Clock suffixes.
constexpr RmId kRmBeforeNoon = 0x20054;
constexpr RmId kRmAfterNoon = 0x20055;
// Names: + weekday 0..6, + month 0..11.
constexpr RmId kRmWeekdayShort = 0x50011;
constexpr RmId kRmWeekdayLong = 0x80011;
constexpr RmId kRmMonthName = 0x90011;
constexpr RmId kRmMonthShort = 0x40011;
constexpr RmId kRmWeekdayListPrefix = 0x5001B;
constexpr RmId kRmWeekdaysShort = 0x5001A;
constexpr RmId kRmWeekdaysLong = 0x80018;
constexpr RmId kRmEveryDayShort = 0x5001D;
constexpr RmId kRmEveryDayLong = 0x80019;

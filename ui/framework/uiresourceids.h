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

// Programs, showings, recordings, stations.
constexpr RmId kRmNoDescription = 0x20012;
constexpr RmId kRmUntitled = 0x20014;
constexpr RmId kRmNoProgram = 0x20076;
constexpr RmId kRmUnknownStation = 0x2003D;
constexpr RmId kRmRecordingAtTime = 0x20047;   // (station name, clock time)
constexpr RmId kRmSeriesOnStation = 0x20056;   // (station name)
constexpr RmId kRmManualRecording = 0x2008A;
constexpr RmId kRmManualRecordingOf = 0x2008B;  // (title)
constexpr RmId kRmPaidProgram = 0x25002C;      // (title)
constexpr RmId kRmSatelliteProgram = 0x250029;
constexpr RmId kRmAdvisory = 0xE0011;          // + advisory code
constexpr RmId kRmAdvisorySecond = 0xE001C;
constexpr RmId kRmContentBit = 0x150011;       // + bit 1..32
constexpr RmId kRmContentBitSecond = 0x150032;
constexpr RmId kRmTvRatingLong = 0xD0018;      // + rating 0..6
constexpr RmId kRmTvRatingShort = 0xD001F;
constexpr RmId kRmMpaaRatingLong = 0x1002B;    // + rating
constexpr RmId kRmMpaaRatingShort = 0x10011;
// Integers: character codes.
constexpr RmId kRmFullStar = 0x180043;
constexpr RmId kRmHalfStar = 0x180044;
constexpr RmId kRmChannelSeparator = 0x260013;

// Recording states.
constexpr RmId kRmIconRecordedA = 0xC0011;
constexpr RmId kRmIconRecordedB = 0xC0012;
constexpr RmId kRmIconExpired = 0xC0013;
constexpr RmId kRmIconExpiresSoon = 0xC0014;
constexpr RmId kRmIconKeptForever = 0xC0015;
constexpr RmId kRmIconRecordingNow = 0xC0016;
constexpr RmId kRmIconSaved = 0xC0019;
constexpr RmId kRmIconRecordedC = 0xC0032;
constexpr RmId kRmIconRecordedD = 0xC0033;
constexpr RmId kRmIconKeptUntilDeleted = 0x2A0021;
// Integers: the short and long interface delays in milliseconds.
constexpr RmId kRmDelayShort = 0x18003E;
constexpr RmId kRmDelayLong = 0x18003F;
// Signal types.
constexpr RmId kRmSignalAntenna = 0x10028A;
constexpr RmId kRmSignalCableBox = 0x10028B;
constexpr RmId kRmSignalSatellite = 0x10028C;

// Shared display texts.
constexpr RmId kRmNoGuideText = 0x20011;
constexpr RmId kRmChannelNumberLabel = 0x20022;  // (channel number text)
constexpr RmId kRmToday = 0x20050;
constexpr RmId kRmRecordingInProgress = 0x20099;
constexpr RmId kRmSourceCableBox = 0x200C1;
constexpr RmId kRmSourceSatellite = 0x200C2;
constexpr RmId kRmSourceAntenna = 0x200C3;

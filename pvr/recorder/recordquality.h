#pragma once
// Recording qualities and the encoder settings they need: the viewer picks
// one of four choices (0 the best); a recording stores a quality value of 0
// to 100; the bit rate, maximum bit rate, resolution and five filter bytes of
// a quality on a kind of input are rows of integer resources. A missing
// resource reads as 0. Callers' preconditions are assertions.
#include <cstdint>

#include "graphics/resourcemanager.h"

class ZelMempool;

constexpr int32_t kNumQualityChoices = 4;
// The quality values of the choices, expected in descending order.
constexpr uint32_t kRmQualityOfChoice = 0x120015;
// The quality of the live cache.
constexpr uint32_t kRmLiveCacheQuality = 0x120014;
// Texts of the choices (short and long are the same).
constexpr uint32_t kRmQualityChoiceText = 0x10007A;
// Rows of eight values: base + 32 x input class + 8 x choice.
constexpr uint32_t kRmBitRateRows = 0x120019;
constexpr uint32_t kRmAlternateBitRateRows = 0x130019;
// Within a row.
enum : uint32_t { kBitRateOffset = 0, kMaxBitRateOffset = 1, kResolutionOffset = 2, kFilterOffset = 3 };
constexpr int32_t kNumFilterParams = 5;

// The unit's digital satellite tuners (0 without a thread context).
int32_t UnitDigitalTunerCount();

int32_t NumQualityChoices();
// REQUIRES: 0 <= choice < 4. On a unit with a digital satellite tuner every
// choice is taken as 0.
int32_t RecordQualityFromQualityChoice(int32_t choice);
// The same with the unit's digital tuner count given.
int32_t RecordQualityFromQualityChoiceOnUnit(int32_t choice, int32_t digitalTuners);
// The first choice whose quality value is at most quality; 3 when none is.
int32_t QualityChoiceFromRecordQuality(int32_t quality);
// REQUIRES: 0 <= choice < 4. Resource ids of the choice's text.
RmId ShortStringFromQualityChoice(int32_t choice);
RmId LongStringFromQualityChoice(int32_t choice);
// 3, 4 -> 0; 2, 5 -> 1; anything else -> 2.
int32_t InputClassFromInputType(int32_t signalType);
// REQUIRES: 0 <= inputClass < 3, 0 <= choice < 4.
RmId BitRateResourceId(int32_t inputClass, int32_t choice, int32_t alternate);
// REQUIRES: quality <= 100. The row's value for the quality on the type.
int32_t BitRate(int32_t quality, int32_t signalType, int32_t alternate);
int32_t MaxBitRate(int32_t quality, int32_t signalType, int32_t alternate);
int32_t Resolution(int32_t quality, int32_t signalType, int32_t alternate);
// The five filter bytes (low byte of each value).
void FilterParams(int32_t quality, int32_t signalType, int32_t alternate, uint8_t out[kNumFilterParams]);

// Per-source providers: the signal type of "/Setup"'s source (0 when unset
// or unreadable) and the registry's alternate-bit-rate flag of the moment.
int32_t LiveCacheRecordQuality();
int32_t ResolutionForSource(ZelMempool* pool, int32_t quality, int32_t sourceIndex);
void FilterParamsForSource(ZelMempool* pool, int32_t quality, int32_t sourceIndex, uint8_t out[kNumFilterParams]);

// Quality choices and the bit-rate rows of the resource file.
#include "pvr/recorder/recordquality.h"

#include "db/config/dbsetuputil.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "runtime/zelassert.h"
#include "runtime/zelthread.h"

namespace {

}  // namespace

int32_t UnitDigitalTunerCount() {
  ZelThreadContext* context = ZelThread::CurrentGroup();
  if (!context) return 0;
  ref<ZelCore> hw = context->HardwareCapabilities();
  return hw ? static_cast<ZelHwCap*>(hw.get())->GetDigitalTunerCount() : 0;
}

namespace {

int32_t RowValue(int32_t quality, int32_t signalType, int32_t alternate, uint32_t offset, const char* name) {
  ZelRtAssert(quality <= 100, name);
  RmId row = BitRateResourceId(InputClassFromInputType(signalType), QualityChoiceFromRecordQuality(quality), alternate);
  return RmGetInteger(row + offset);
}

int32_t SourceSignalType(ZelMempool* pool, int32_t sourceIndex) {
  int32_t type = GetSignalSourceSignalType(pool, sourceIndex);
  return type < 0 ? 0 : type;
}

}  // namespace

int32_t NumQualityChoices() { return kNumQualityChoices; }

int32_t RecordQualityFromQualityChoiceOnUnit(int32_t choice, int32_t digitalTuners) {
  if (digitalTuners > 0) choice = 0;
  ZelRtAssert(choice >= 0 && choice < kNumQualityChoices, "RecordQualityFromQualityChoice");
  return RmGetInteger(kRmQualityOfChoice + static_cast<uint32_t>(choice));
}

int32_t RecordQualityFromQualityChoice(int32_t choice) {
  return RecordQualityFromQualityChoiceOnUnit(choice, UnitDigitalTunerCount());
}

int32_t QualityChoiceFromRecordQuality(int32_t quality) {
  for (int32_t i = 0; i < kNumQualityChoices; i++)
    if (quality >= RmGetInteger(kRmQualityOfChoice + static_cast<uint32_t>(i))) return i;
  return kNumQualityChoices - 1;
}

RmId ShortStringFromQualityChoice(int32_t choice) {
  ZelRtAssert(choice >= 0 && choice < kNumQualityChoices, "ShortStringFromQualityChoice");
  return kRmQualityChoiceText + static_cast<uint32_t>(choice);
}

RmId LongStringFromQualityChoice(int32_t choice) {
  ZelRtAssert(choice >= 0 && choice < kNumQualityChoices, "LongStringFromQualityChoice");
  return kRmQualityChoiceText + static_cast<uint32_t>(choice);
}

int32_t InputClassFromInputType(int32_t signalType) {
  switch (signalType) {
    case 3:
    case 4:
      return 0;
    case 2:
    case 5:
      return 1;
    default:
      return 2;
  }
}

RmId BitRateResourceId(int32_t inputClass, int32_t choice, int32_t alternate) {
  ZelRtAssert(inputClass >= 0 && inputClass < 3, "BitRateResourceId");
  ZelRtAssert(choice >= 0 && choice < kNumQualityChoices, "BitRateResourceId");
  RmId base = alternate ? kRmAlternateBitRateRows : kRmBitRateRows;
  return base + 32 * static_cast<uint32_t>(inputClass) + 8 * static_cast<uint32_t>(choice);
}

int32_t BitRate(int32_t quality, int32_t signalType, int32_t alternate) {
  return RowValue(quality, signalType, alternate, kBitRateOffset, "BitRate");
}

int32_t MaxBitRate(int32_t quality, int32_t signalType, int32_t alternate) {
  return RowValue(quality, signalType, alternate, kMaxBitRateOffset, "MaxBitRate");
}

int32_t Resolution(int32_t quality, int32_t signalType, int32_t alternate) {
  return RowValue(quality, signalType, alternate, kResolutionOffset, "Resolution");
}

void FilterParams(int32_t quality, int32_t signalType, int32_t alternate, uint8_t out[kNumFilterParams]) {
  for (int32_t i = 0; i < kNumFilterParams; i++)
    out[i] = static_cast<uint8_t>(
        RowValue(quality, signalType, alternate, kFilterOffset + static_cast<uint32_t>(i), "FilterParams"));
}

int32_t LiveCacheRecordQuality() { return RmGetInteger(kRmLiveCacheQuality); }

int32_t ResolutionForSource(ZelMempool* pool, int32_t quality, int32_t sourceIndex) {
  return Resolution(quality, SourceSignalType(pool, sourceIndex), PVRGlobals::FUseAlternateBitrates());
}

void FilterParamsForSource(ZelMempool* pool, int32_t quality, int32_t sourceIndex, uint8_t out[kNumFilterParams]) {
  FilterParams(quality, SourceSignalType(pool, sourceIndex), PVRGlobals::FUseAlternateBitrates(), out);
}

#pragma once
// The two guide objects that describe the guide's structure: the boot
// object (networks, satellites, frequencies, carousels, the clock, the
// access card's SCID) and the category system (a tree of labels).
#include <cstdint>

#include "runtime/zelarray.h"
#include "satellite/guide/apgobject.h"

class DbApgBoot;

// One network entry of the boot object, as the boot state copies it into
// the manager's ApgNetworkInfo.
class ApgBootNetwork : public ZelCore {
 public:
  ApgBootNetwork() : ZelCore(kOwnerApg) {}
  uint16_t networkId = 0;
  uint16_t scid = 0;
  uint16_t secondScid = 0;
  uint8_t firstTwoBits = 0;
  uint8_t secondTwoBits = 0;
  uint8_t frequencyIndex = 0;
  uint16_t bootCycleTime = 0;
  uint32_t status = 0;
};

constexpr int32_t kApgMaxCarousels = 8;
constexpr uint16_t kApgDefaultBootCycleTime = 4;

class ApgBootObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ApgBootObject(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ~ApgBootObject() override;

  int32_t GetObjectType() override { return 0x81; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  void GetDescriptorProgram(ApgParseFrame* frame, uint32_t tag, const ApgInstruction** program,
                            int32_t* count) override;

  // Slots 10 to 21 (the programs reach them through trampolines).
  virtual ZelStatus BeginBoot(ApgParseFrame* frame);
  virtual ZelStatus BeginNetwork(ApgParseFrame* frame);
  virtual ZelStatus EndNetwork(ApgParseFrame* frame);
  virtual ZelStatus BeginSatellite(ApgParseFrame* frame);
  virtual ZelStatus BeginFrequency(ApgParseFrame* frame);
  // Eight BCD digits, most significant first.
  virtual ZelStatus SetOrbitalPosition(ApgParseFrame* frame, uint32_t value);
  virtual ZelStatus NoteSecondaryBootScid(ApgParseFrame* frame, uint32_t value);
  virtual ZelStatus FinishBoot(ApgParseFrame* frame);
  virtual ZelStatus AddNetworkInfo(ApgParseFrame* frame);
  // 0xFFFF once eight carousels were read.
  virtual ZelStatus AddCarousel(ApgParseFrame* frame);
  virtual ZelStatus SetClock(ApgParseFrame* frame);
  // 0 becomes 4, logged.
  virtual ZelStatus SetBootCycleTime(ApgParseFrame* frame, uint32_t value);

  // Fields in order.
  uint32_t gpsSecondsM = 0;
  uint8_t gpsUtcOffsetM = 0;
  uint8_t carouselCountM = 0;
  uint16_t carouselHoursM[kApgMaxCarousels] = {};
  uint16_t defaultBootCycleTimeM = kApgDefaultBootCycleTime;
  ref<DbApgBoot> bootRecordM;
  int32_t inNetworkM = 0;
  ref<ApgBootNetwork> currentNetworkM;
  ZelCoreArray networksM;
};

class ApgCategorySystemObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ApgCategorySystemObject(uint32_t objectId, uint8_t objectVersion) : ApgObject(objectId, objectVersion) {}

  int32_t GetObjectType() override { return 0x83; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  // The label's condition (tag 0x0E) only inside a label.
  void GetDescriptorProgram(ApgParseFrame* frame, uint32_t tag, const ApgInstruction** program,
                            int32_t* count) override;

  // Slots 10 to 13.
  virtual ZelStatus BeginCategorySystem(ApgParseFrame* frame);
  virtual ZelStatus BeginLabel(ApgParseFrame* frame);
  virtual ZelStatus FinishCategorySystem(ApgParseFrame* frame);
  virtual ZelStatus AttachLabel(ApgParseFrame* frame);
};

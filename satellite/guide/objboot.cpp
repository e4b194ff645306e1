// The boot and category-system objects: their body and descriptor
// programs and the readers those programs call.
#include "satellite/guide/objboot.h"

#include <cstdlib>

#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgcategorylabel.h"
#include "db/schema/dbapgcategorysystem.h"
#include "db/schema/dbapgfrequency.h"
#include "db/schema/dbapgnetwork.h"
#include "db/schema/dbapgsatellite.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/objclasses.h"

namespace {

constexpr char kBootIdent[] = "ApgBootObject";
constexpr ZelStatus kCarouselTableFull = 0xFFFF;
constexpr uint16_t kBoot = DbApgBoot::kTypeCode;
constexpr uint16_t kNetwork = DbApgNetwork::kTypeCode;
constexpr uint16_t kSatellite = DbApgSatellite::kTypeCode;
constexpr uint16_t kFrequency = DbApgFrequency::kTypeCode;
constexpr uint16_t kCategorySystem = DbApgCategorySystem::kTypeCode;
constexpr uint16_t kLabel = DbApgCategoryLabel::kTypeCode;

ApgBootObject* Boot(ApgObject* o) { return static_cast<ApgBootObject*>(o); }
ApgCategorySystemObject* Categories(ApgObject* o) { return static_cast<ApgCategorySystemObject*>(o); }

// One trampoline per slot.
ZelStatus BeginBootFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return Boot(o)->BeginBoot(f); }
ZelStatus BeginNetworkFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return Boot(o)->BeginNetwork(f); }
ZelStatus EndNetworkFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return Boot(o)->EndNetwork(f); }
ZelStatus BeginSatelliteFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return Boot(o)->BeginSatellite(f);
}
ZelStatus BeginFrequencyFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return Boot(o)->BeginFrequency(f);
}
ZelStatus SetOrbitalPositionFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return Boot(o)->SetOrbitalPosition(f, v);
}
ZelStatus NoteSecondaryBootScidFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return Boot(o)->NoteSecondaryBootScid(f, v);
}
ZelStatus FinishBootFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return Boot(o)->FinishBoot(f); }
ZelStatus AddNetworkInfoFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return Boot(o)->AddNetworkInfo(f);
}
ZelStatus AddCarouselFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return Boot(o)->AddCarousel(f); }
ZelStatus SetClockFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return Boot(o)->SetClock(f); }
ZelStatus SetBootCycleTimeFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return Boot(o)->SetBootCycleTime(f, v);
}
ZelStatus BeginCategorySystemFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return Categories(o)->BeginCategorySystem(f);
}
ZelStatus BeginLabelFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return Categories(o)->BeginLabel(f);
}
ZelStatus FinishCategorySystemFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return Categories(o)->FinishCategorySystem(f);
}
ZelStatus AttachLabelFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return Categories(o)->AttachLabel(f);
}

const ApgProgramTable& BootProgram() {
  static const ApgProgramTable p = {
      ApgFn(&BeginBootFn),
      ApgOp(eStoreRef, kCategorySystem, ApgFieldKey(0, kBoot, "RootCategorySystem")),
      ApgOp(eIntData, 4),
      ApgFnInt(12, &NoteSecondaryBootScidFn),
      ApgOp(eIntData, 8),
      ApgOp(eReserved, 8),
      ApgOp(eReserved, 4),
      ApgOp(eStoreInt, 12, ApgFieldKey(0, kBoot, "CaScid")),
      ApgOp(eReserved, 4),
      ApgOp(eStoreInt, 12, ApgFieldKey(0, kBoot, "PipScid")),
      ApgOp(eReserved, 4),
      ApgOp(eIntData, 12),
      ApgOp(eIntData, 8),
      ApgOp(eIntData, 16),
      ApgOp(eLoadRegister, 32, 7),
      ApgOp(eLoadRegister, 8, 8),
      ApgFn(&SetClockFn),
      ApgOp(eIntData, 16),
      ApgOp(eReserved, 5),
      ApgOp(eStartLoop, 3),
      ApgOp(eLoadRegister, 16, 6),
      ApgFn(&AddCarouselFn),
      ApgOp(eEndLoop),
      ApgOp(eLoadRegister, 16, 0),
      ApgOp(eStartLoopRegister, 0),
      ApgFn(&BeginNetworkFn),
      ApgOp(eStoreInt, 16, ApgFieldKey(1, kNetwork, "NetworkId")),
      ApgOp(eLoadRegister, 8, 1),
      ApgOp(eIntData, 2),
      ApgOp(eLoadRegister, 2, 3),
      ApgOp(eLoadRegister, 12, 2),
      ApgOp(eIntData, 16),
      ApgOp(eReserved, 2),
      ApgOp(eLoadRegister, 2, 4),
      ApgOp(eLoadRegister, 12, 5),
      ApgFn(&AddNetworkInfoFn),
      ApgOp(eDescriptors, 16),
      ApgFn(&EndNetworkFn),
      ApgOp(eEndLoop),
      ApgOp(eDescriptors, 16),
      ApgFn(&FinishBootFn),
      ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& BootCycleTimeProgram() {
  static const ApgProgramTable p = {ApgFnInt(16, &SetBootCycleTimeFn)};
  return p;
}

const ApgProgramTable& SatelliteProgram() {
  static const ApgProgramTable p = {
      ApgFn(&BeginSatelliteFn),
      ApgFnInt(16, &SetOrbitalPositionFn),
      ApgOp(eStoreInt, 1, ApgFieldKey(2, kSatellite, "Direction")),
      ApgOp(eIntData, 7),
      ApgOp(eStartLoop, 8),
      ApgFn(&BeginFrequencyFn),
      ApgOp(eStoreInt, 16, ApgFieldKey(3, kFrequency, "Parameters")),
      ApgOp(eIntData, 6),
      ApgOp(eStartLoop, 2),
      ApgOp(eReserved, 4),
      ApgOp(eAddInt, 20, ApgFieldKey(3, kFrequency, "Lnb")),
      ApgOp(eEndLoop),
      ApgFn(&ApgPopTargetStep),
      ApgOp(eEndLoop),
      ApgFn(&ApgPopTargetStep),
      ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& CategorySystemProgram() {
  static const ApgProgramTable p = {
      ApgFn(&BeginCategorySystemFn),
      ApgOp(eLoadRegister, 8, 1),
      ApgOp(eStoreString, 1, ApgFieldKey(0, kCategorySystem, "Title")),
      ApgOp(eIntData, 6),
      ApgOp(eStartLoop, 10),
      ApgFn(&BeginLabelFn),
      ApgOp(eStoreInt, 16, ApgFieldKey(1, kLabel, "Index")),
      ApgOp(eStoreRef, kCategorySystem, ApgFieldKey(1, kLabel, "Subcategory")),
      ApgOp(eStoreInt, 1, ApgFieldKey(1, kLabel, "FCoreSet")),
      ApgOp(eIntData, 7),
      ApgOp(eLoadRegister, 8, 1),
      ApgOp(eStoreHtmlString, 1, ApgFieldKey(1, kLabel, "Label")),
      ApgOp(eDescriptors, 16),
      ApgOp(eIfEqual, 0, ApgRange(1, 1)),
      ApgFn(&AttachLabelFn),
      ApgOp(eEndIf),
      ApgFn(&ApgPopTargetStep),
      ApgOp(eEndLoop),
      ApgOp(eDescriptors, 16),
      ApgFn(&FinishCategorySystemFn),
      ApgFn(&ApgPopTargetStep),
      ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& LabelConditionProgram() {
  static const ApgProgramTable p = {ApgOp(eLoadDescriptorExprRegister, 0, 0)};
  return p;
}

ref<ZelString> Empty(ZelMempool* pool) {
  ref<ZelString> s;
  ZelString::Create(&s, pool, "");
  return s;
}

}  // namespace

// ---- Boot object

ApgObject* ApgBootObject::Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion) {
  return new (pool) ApgBootObject(pool, objectId, objectVersion);
}

ApgBootObject::ApgBootObject(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion)
    : ApgObject(objectId, objectVersion), networksM(pool, kOwnerApg) {}

ApgBootObject::~ApgBootObject() = default;

void ApgBootObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  BootProgram().Answer(program, count);
}

void ApgBootObject::GetDescriptorProgram(ApgParseFrame*, uint32_t tag, const ApgInstruction** program,
                                         int32_t* count) {
  *program = nullptr;
  *count = 0;
  if (tag == 0x02) BootCycleTimeProgram().Answer(program, count);
  if (tag == 0x85 && inNetworkM) SatelliteProgram().Answer(program, count);
}

ZelStatus ApgBootObject::BeginBoot(ApgParseFrame* frame) {
  DbApgBoot::NewDetached(&bootRecordM, frame->Pool());
  frame->PushTarget(bootRecordM.get());
  carouselCountM = 0;
  for (uint16_t& h : carouselHoursM) h = 0;
  return ApgAddObjectFromHeader(this, bootRecordM.get());
}

ZelStatus ApgBootObject::BeginNetwork(ApgParseFrame* frame) {
  ref<DbApgNetwork> network;
  DbApgNetwork::NewDetached(&network, frame->Pool(), 0);
  ZelStatus s = PushLinkedTarget(this, frame, ApgFieldKey(0, kBoot, "Networks"), network.get(), 0, 0);
  if (s == kZelOk) inNetworkM = 1;
  return s;
}

ZelStatus ApgBootObject::EndNetwork(ApgParseFrame* frame) {
  currentNetworkM = nullptr;
  inNetworkM = 0;
  return PopTarget(frame);
}

ZelStatus ApgBootObject::BeginSatellite(ApgParseFrame* frame) {
  ref<DbApgSatellite> satellite;
  DbApgSatellite::NewDetached(&satellite, frame->Pool(), 0, 0);
  return PushLinkedTarget(this, frame, ApgFieldKey(1, kNetwork, "Satellite"), satellite.get(), 1, 0);
}

ZelStatus ApgBootObject::BeginFrequency(ApgParseFrame* frame) {
  ref<DbApgFrequency> frequency;
  DbApgFrequency::NewDetached(&frequency, frame->Pool(), 0);
  return PushLinkedTarget(this, frame, ApgFieldKey(2, kSatellite, "Frequency"), frequency.get(), 2, 0);
}

ZelStatus ApgBootObject::SetOrbitalPosition(ApgParseFrame* frame, uint32_t value) {
  DbCached* satellite = frame->GetTarget(2);
  if (!satellite) return errApgNoTarget;
  int32_t decimal = 0;
  for (int32_t shift = 28; shift >= 0; shift -= 4) decimal = decimal * 10 + static_cast<int32_t>((value >> shift) & 0xF);
  satellite->SetIntAt(ApgFieldKey(0, kSatellite, "OrbitalPosition") & 0xFFFFFF, decimal);
  return kZelOk;
}

ZelStatus ApgBootObject::NoteSecondaryBootScid(ApgParseFrame*, uint32_t) { return kZelOk; }

ZelStatus ApgBootObject::FinishBoot(ApgParseFrame* frame) {
  DbApgBoot* boot = static_cast<DbApgBoot*>(frame->GetTarget(0));
  if (!boot) return errApgNoTarget;
  ApgSetServerId(boot, object_idM);
  if (boot->HasCaScid()) {
    const char* forced = getenv("APG_CA_SCID");
    int32_t scid = forced ? static_cast<int32_t>(strtol(forced, nullptr, 10)) : boot->GetCaScid();
    ref<SetCapScid> message = new (frame->Pool()) SetCapScid(static_cast<uint16_t>(scid));
    ZelLog(0, priinfo, kBootIdent, "Gonna send SetCapScid(%ld)", static_cast<long>(scid));
    if (ApgCamInterfaceBase* card = ApgGuideCardInterface()) card->SendMessage(message.get());
  }
  for (int32_t i = 0; i < networksM.Count(); i++) {
    ApgBootNetwork* n = static_cast<ApgBootNetwork*>(networksM.Get(i).get());
    if (n->bootCycleTime == 0) n->bootCycleTime = defaultBootCycleTimeM;
  }
  return kZelOk;
}

ZelStatus ApgBootObject::AddNetworkInfo(ApgParseFrame* frame) {
  DbApgNetwork* network = static_cast<DbApgNetwork*>(frame->GetTarget(1));
  if (!network) return errApgNoTarget;
  ref<ApgBootNetwork> info = new (frame->Pool()) ApgBootNetwork();
  info->networkId = static_cast<uint16_t>(network->GetNetworkId());
  info->frequencyIndex = static_cast<uint8_t>(frame->GetRegister(1));
  info->scid = static_cast<uint16_t>(frame->GetRegister(2));
  info->firstTwoBits = static_cast<uint8_t>(frame->GetRegister(3));
  info->secondTwoBits = static_cast<uint8_t>(frame->GetRegister(4));
  info->secondScid = static_cast<uint16_t>(frame->GetRegister(5));
  currentNetworkM = info;
  networksM.Append(info.get());
  return kZelOk;
}

ZelStatus ApgBootObject::AddCarousel(ApgParseFrame* frame) {
  if (carouselCountM >= kApgMaxCarousels) return kCarouselTableFull;
  uint16_t hours = static_cast<uint16_t>(frame->GetRegister(6));
  carouselHoursM[carouselCountM] = hours;
  ZelLog(0, priinfo, kBootIdent, "Carousel[%d] is %d hours", carouselCountM, hours);
  carouselCountM++;
  return kZelOk;
}

ZelStatus ApgBootObject::SetClock(ApgParseFrame* frame) {
  gpsSecondsM = frame->GetRegister(7);
  gpsUtcOffsetM = static_cast<uint8_t>(frame->GetRegister(8));
  return ApgUtil::MaybeSetTime(gpsSecondsM, gpsUtcOffsetM, frame->State(), 0);
}

ZelStatus ApgBootObject::SetBootCycleTime(ApgParseFrame*, uint32_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  if (inNetworkM) {
    if (v == 0) {
      ZelLog(0, priinfo, kBootIdent, "Got a Zero BOOT_CYCLE_TIME from Stelvix for network");
      v = kApgDefaultBootCycleTime;
    }
    if (currentNetworkM) currentNetworkM->bootCycleTime = v;
    return kZelOk;
  }
  if (v == 0) {
    ZelLog(0, priinfo, kBootIdent, "Got a Zero BOOT_CYCLE_TIME from Stelvix for Boot Object ");
    v = kApgDefaultBootCycleTime;
  }
  defaultBootCycleTimeM = v;
  return kZelOk;
}

// ---- Category system object

ApgObject* ApgCategorySystemObject::Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion) {
  return new (pool) ApgCategorySystemObject(objectId, objectVersion);
}

void ApgCategorySystemObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  CategorySystemProgram().Answer(program, count);
}

void ApgCategorySystemObject::GetDescriptorProgram(ApgParseFrame* frame, uint32_t tag,
                                                   const ApgInstruction** program, int32_t* count) {
  *program = nullptr;
  *count = 0;
  if (tag == 0x0E && frame->TargetCount() == 2) LabelConditionProgram().Answer(program, count);
}

ZelStatus ApgCategorySystemObject::BeginCategorySystem(ApgParseFrame* frame) {
  ref<DbApgCategorySystem> system;
  DbApgCategorySystem::NewDetached(&system, frame->Pool(), Empty(frame->Pool()).get());
  frame->PushTarget(system.get());
  return ApgAddObjectFromHeader(this, system.get());
}

ZelStatus ApgCategorySystemObject::BeginLabel(ApgParseFrame* frame) {
  ref<DbApgCategoryLabel> label;
  DbApgCategoryLabel::NewDetached(&label, frame->Pool(), 0, 0, Empty(frame->Pool()).get());
  frame->PushTarget(label.get());
  frame->SetRegister(0, 1);
  return kZelOk;
}

ZelStatus ApgCategorySystemObject::FinishCategorySystem(ApgParseFrame* frame) {
  DbCached* system = frame->GetTarget(0);
  if (!system) return errApgNoTarget;
  ApgSetServerId(system, object_idM);
  return kZelOk;
}

ZelStatus ApgCategorySystemObject::AttachLabel(ApgParseFrame* frame) {
  DbCached* system = frame->GetTarget(0);
  DbCached* label = frame->GetTarget(1);
  if (!system || !label) return errApgNoTarget;
  ZelStatus s = ApgAddSubobject(this, label, system);
  if (s == kZelOk) system->AddRefAt(ApgFieldKey(0, kCategorySystem, "Labels") & 0xFFFFFF, label->GetObjectRef());
  return s;
}

// The pieces every guide object class uses, and the classes' registration.
#include "satellite/guide/objclasses.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbcached.h"
#include "db/schema/dbtypelayout.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/objboot.h"
#include "satellite/guide/objchannel.h"
#include "satellite/guide/objprogram.h"
#include "satellite/guide/objschedule.h"
#include "satellite/guide/objsmall.h"

namespace {

// Gives the guide object classes their common pieces: constant instruction tables, field keys
// looked up by name, server ids and the type table entries. A class hands out an ApgProgramTable
// through Answer, while its readers create database records and pass them to the object's runlet
// item through the two Add functions. The one piece of changing state here is the card interface
// pointer, which is null until set and is not owned.
ApgCamInterfaceBase* gGuideCard = nullptr;

}  // namespace

ApgProgramTable::ApgProgramTable(std::initializer_list<ApgInstruction> list) {
  // The check comes before the copy because steps has a fixed 64 entries; a longer list would
  // write past it.
  ZelRtAssert(list.size() <= static_cast<size_t>(kMaxSteps), "ApgProgramTable");
  for (const ApgInstruction& i : list) steps[count++] = i;
}

void ApgProgramTable::Answer(const ApgInstruction** program, int32_t* n) const {
  *program = steps;
  *n = count;
}

ZelStatus ApgPopTargetStep(ApgObject* object, ApgParseFrame* frame, const ApgInstruction*) {
  return object->PopTarget(frame);
}

ZelStatus ApgNestedObjectStep(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step, uint32_t value) {
  return object->ParseNestedObject(frame, step, value);
}

uint32_t ApgFieldKey(uint32_t index, uint16_t dbType, const char* name) {
  // A type without a layout falls through to the assertion, as an unknown name does. A hit ORs the
  // field's hasBit and position into a key that otherwise holds only the target index.
  const DbTypeLayout* l = DbGetTypeLayout(dbType);
  for (uint16_t i = 0; l && i < l->fieldCount; i++)
    if (strcmp(l->fields[i].name, name) == 0)
      return ApgTargetKey(index, 0, 0) | DbMakeFieldIndex(l->fields[i].hasBit, l->fields[i].position);
  ZelAssertionFailure("ApgFieldKey", __FILE__, __LINE__, name);
  return 0;
}

ZelStatus ApgAddObjectFromHeader(ApgObject* object, DbCached* record) {
  DbFieldIndex id = 0, version = 0, unsatisfied = 0;
  // When the id fields cannot be had, the version is left alone and the record is still
  // registered. The null parent below is what makes it a primary record and not a subobject.
  if (record->GetServerIdFields(&id, &version, &unsatisfied) == kZelOk)
    record->SetIntAt(version, object->object_versionM);
  if (object->RunletItem()) object->RunletItem()->AddRecord(record, nullptr);
  return kZelOk;
}

ZelStatus ApgAddSubobject(ApgObject* object, DbCached* record, DbCached* parent) {
  if (object->RunletItem()) object->RunletItem()->AddRecord(record, parent);
  return kZelOk;
}

void ApgSetServerId(DbCached* record, uint32_t id) {
  DbFieldIndex serverId = 0, version = 0, unsatisfied = 0;
  if (record->GetServerIdFields(&serverId, &version, &unsatisfied) != kZelOk) return;
  // Nine characters and the terminator fit in 16 bytes; id 0x1F gives A0000001f.
  char text[16];
  snprintf(text, sizeof text, "A%08x", id);
  ref<ZelString> s;
  ZelString::Create(&s, record->Pool(), text);
  record->SetCoreAt(serverId, s.get());
}

void ApgSetGuideCardInterface(ApgCamInterfaceBase* card) { gGuideCard = card; }
ApgCamInterfaceBase* ApgGuideCardInterface() { return gGuideCard; }

void ApgRegisterGuideObjectClasses() {
  ApgRegisterObjectClass(kApgBoot, &ApgBootObject::Create);
  ApgRegisterObjectClass(kApgCategorySystem, &ApgCategorySystemObject::Create);
  ApgRegisterObjectClass(kApgChannel, &ApgChannelObject::Create);
  ApgRegisterObjectClass(kApgCluster, &ApgClusterObject::Create);
  ApgRegisterObjectClass(kApgConditional, &ApgConditionalObject::Create);
  ApgRegisterObjectClass(kApgDeletion, &ApgDeletionObject::Create);
  ApgRegisterObjectClass(kApgMarker, &ApgMarkerObject::Create);
  ApgRegisterObjectClass(kApgPip, &ApgPipObject::Create);
  ApgRegisterObjectClass(kApgProgram, &ApgProgramObject::Create);
  ApgRegisterObjectClass(kApgSchedule, &ApgScheduleObject::Create);
  ApgRegisterObjectClass(kApgTime, &ApgTimeObject::Create);
  ApgRegisterObjectClass(kApgUpdateList, &ApgUpdateListObject::Create);
  ApgRegisterObjectClass(kApgVendor, &ApgVendorObject::Create);
}

#pragma once
// What the guide object classes share: field keys by the schema's names,
// registration of the records they create with the object's runlet item,
// server ids, and the registration of every class in the type table.
#include <cstdint>
#include <initializer_list>

#include "runtime/zelstatus.h"
#include "satellite/guide/apgfieldprogram.h"

class ApgCamInterfaceBase;
class ApgObject;
class DbCached;

// A class's constant program.
struct ApgProgramTable {
  static constexpr int32_t kMaxSteps = 64;
  ApgInstruction steps[kMaxSteps];
  int32_t count = 0;
  ApgProgramTable(std::initializer_list<ApgInstruction> list);
  void Answer(const ApgInstruction** program, int32_t* count) const;
};
inline ApgInstruction ApgOp(uint32_t opcode, uint32_t operand = 0, uint32_t target = 0) {
  return ApgInstruction{opcode, operand, target, {}};
}
inline ApgInstruction ApgFn(ApgFunctionFn f) { return ApgInstruction{eFunction, 0, 0, ApgStepFunction(f)}; }
inline ApgInstruction ApgFnInt(uint32_t bits, ApgFunctionIntFn f) {
  return ApgInstruction{eFunctionInt, bits, 0, ApgStepFunction(f)};
}
// Slot 3 of every class.
ZelStatus ApgPopTargetStep(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step);
// Slot 4: an embedded object of `value` bytes.
ZelStatus ApgNestedObjectStep(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step, uint32_t value);

// The target key of field `name` of database type `dbType` in target
// `index` (kApgLastTarget: the last pushed). A name the type lacks is a
// slip of this program's tables: it stops the box at start-up.
uint32_t ApgFieldKey(uint32_t index, uint16_t dbType, const char* name);

// Registers a primary record of the object (its ServerVersion becomes the
// object's version).
ZelStatus ApgAddObjectFromHeader(ApgObject* object, DbCached* record);
// Registers a subobject record with its parent.
ZelStatus ApgAddSubobject(ApgObject* object, DbCached* record, DbCached* parent);
// Sets the record's ServerId to "A%08lx" of id.
void ApgSetServerId(DbCached* record, uint32_t id);

// The card interface the guide's objects send card messages through (the
// runlet's); null until set.
void ApgSetGuideCardInterface(ApgCamInterfaceBase* card);
ApgCamInterfaceBase* ApgGuideCardInterface();

// Fills the type table's create functions of every class built here.
void ApgRegisterGuideObjectClasses();

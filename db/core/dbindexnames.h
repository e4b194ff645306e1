#pragma once
// What the index functions share: adding a name with the checks every
// name passes, and reading attributes by their schema names.
#include <cstdint>
#include <string>

#include "db/core/dbobject.h"

// Adds path as an IndexPath value unless it is not a sound name: it must
// start with "/" and have no empty, "." or ".." component and no control
// byte (formatNewline lets the name end in the newline its format puts
// there); while loaded names are checked, reserved names are refused too.
// A refused name is logged and not added; answers whether it was added.
bool DbAddName(DbObject* object, const char* path, bool formatNewline = false);
void DbAddNameF(DbObject* object, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Whether DbAddName would add the path.
bool DbFSoundName(const char* path, bool formatNewline);

// The id of a type's attribute by name. REQUIRES: it exists (assertion
// IndexObject).
DbAttrId DbIndexAttr(uint16_t type, const char* name);

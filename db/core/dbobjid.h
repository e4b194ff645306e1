#pragma once
// Object reference: the fsid of the file that holds the object and the
// object's number in it. In a look-up, idSubobject -1 names the file's
// primary object and -2 its secondary. In memory only; a record stores the
// two words big-endian, field by field.
#include <cstdint>

struct DbObjId {
  uint32_t idFile;
  int32_t idSubobject;
};
static_assert(sizeof(DbObjId) == 8, "a reference is two words");

constexpr DbObjId DbNullObjId = {0, 0};

// Word by word.
constexpr bool operator==(const DbObjId& a, const DbObjId& b) {
  return a.idFile == b.idFile && a.idSubobject == b.idSubobject;
}

// The checks every computed name passes before it becomes a name.
#include "db/core/dbindexnames.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "db/core/dbindexobject.h"
#include "db/core/dbnamepath.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

bool DbFSoundName(const char* path, bool formatNewline) {
  size_t n = strlen(path);
  if (formatNewline && n > 0 && path[n - 1] == '\n') n--;
  if (n < 2 || path[0] != '/') return false;
  // Every part between slashes is safe raw text: not empty, not "." or
  // "..", no control character. Checked in place: every name an object
  // gets passes here at its commit.
  for (size_t start = 1; start <= n;) {
    size_t end = start;
    while (end < n && path[end] != '/') {
      unsigned char c = static_cast<unsigned char>(path[end]);
      if (c < 0x20 || c == 0x7F) return false;
      end++;
    }
    size_t len = end - start;
    if (len == 0 || (path[start] == '.' && (len == 1 || (len == 2 && path[start + 1] == '.'))))
      return false;
    start = end + 1;
  }
  return true;
}

bool DbAddName(DbObject* object, const char* path, bool formatNewline) {
  if (!DbFSoundName(path, formatNewline) || (DbFLoadedNamesChecked() && DbFReservedName(path))) {
    ZelLog(0, prierr, "Database", "Name refused for object %ld of type %d", static_cast<long>(object->GetFsId()),
           object->GetType());
    return false;
  }
  object->AddStringUtf8(kDbAttrIndexPath, path);
  return true;
}

void DbAddNameF(DbObject* object, const char* format, ...) {
  // Every indexed object formats a name or more at its commit: on the
  // stack, with the pool string's truncation (and its notice) kept for the
  // rare name that does not fit.
  char buffer[4096];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
    va_end(args);
    DbAddName(object, buffer);
    return;
  }
  ref<ZelString> name;
  ZelString::FormatV(&name, object->Pool(), format, args);
  va_end(args);
  DbAddName(object, name->Utf8());
}

DbAttrId DbIndexAttr(uint16_t type, const char* name) {
  DbAttrId id = DbAttrIdByName(type, name);
  ZelRtAssert(id != 0, "IndexObject");
  return id;
}

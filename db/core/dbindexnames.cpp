// The checks every computed name passes before it becomes a name.
#include "db/core/dbindexnames.h"

#include <cstdarg>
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
  std::string p(path, n);
  for (size_t start = 1; start <= p.size();) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (!DbFSafeRawText(p.substr(start, end - start).c_str())) return false;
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
  va_list args;
  va_start(args, format);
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

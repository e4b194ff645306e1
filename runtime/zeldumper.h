#pragma once
// Readable state dumps: nested named blocks, one member per line.
//
//     context {
//         screen {
//             visible {true}
//             items {1 2 3}
//         }
//     }
//
// A dumper whose file could not be opened writes nothing and never fails.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

class DbCached;
class DbChannelListItem;
class DbIdList;
class ZelArray;
class ZelString;
class ZelTime;

// Where the user-interface process writes its current state (a box path).
constexpr const char* kZelStateDumpPath = "/tmp/vxstate";

class ZelDumper {
 public:
  // Writes hostPath anew and owns the file: the dump goes to a file beside it
  // that replaces it whole when the dumper ends, so a reader never meets a
  // dump half written. A hostPath that is a symbolic link is left alone.
  explicit ZelDumper(const char* hostPath);
  // Writes to a file the caller keeps open.
  explicit ZelDumper(FILE* file);
  ~ZelDumper();
  ZelDumper(const ZelDumper&) = delete;
  ZelDumper& operator=(const ZelDumper&) = delete;

  // Four blanks per level.
  void Indent();
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // "name {" on a line of its own, and one level deeper.
  void Begin(const char* name);
  // One level back, and "}".
  void End();
  // A member line: name {value}.
  void DumpField(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void DumpFieldV(const char* name, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));

  void DumpBool(const char* name, int32_t flag);
  void DumpInt(const char* name, int32_t value);
  void DumpHex(const char* name, uint32_t value);
  // The value's name from names[0..count), else "%d" of the value.
  void DumpEnum(const char* name, int32_t value, const char* const* names, int32_t count);
  // An object reference {object id, subobject index}.
  void DumpId(const char* name, int32_t objectId, int32_t subobjectIndex);
  void DumpCString(const char* name, const char* text);
  void DumpString(const char* name, const ZelString* text);
  // Day number and seconds in the day.
  void DumpTime(const char* name, const ZelTime& time);
  // The 32-bit items separated by blanks; a null array as an empty one.
  void DumpIntArray(const char* name, const ZelArray* array);
  // References "%ld/%ld" (object id, subobject index) separated by blanks; a
  // null list as an empty one. Defined by the database (db/core), which a
  // program that calls it links.
  void DumpIdList(const char* name, const DbIdList* list);
  // A database handle's object reference as DumpId; nothing for a null
  // handle. Defined by the object cache (db/cache).
  void DumpObjectRef(const char* name, const DbCached* handle);
  // "%s %d": the channel's number text and its source; nothing for a null
  // channel. Defined by the channel list (db/cache/lists).
  void DumpChannel(const char* name, const DbChannelListItem* channel);

  int32_t Level() const { return nLevelM; }
  bool IsOpen() const { return pFileM != nullptr; }

 private:
  int32_t nOwnsFileM;
  FILE* pFileM;
  std::string pathM;  // the owned file's name; written to pathM + ".new"
  int32_t nLevelM;
};

// "true" for any nonzero flag, else "false".
const char* ZelDumperBoolName(int32_t flag);
// The text of a channel's number word: "???" for -1, "%d-%d" (bits 0-15,
// bits 16-30) for a two-part number, else "%d" of bits 0-15. One static
// buffer per process, valid until the next call.
const char* ZelDumperChannelNumber(int32_t word);

#include "runtime/zeldumper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

ZelDumper::ZelDumper(const char* hostPath) : nOwnsFileM(1), pFileM(nullptr), nLevelM(0) {
  struct stat st;
  if (lstat(hostPath, &st) == 0 && S_ISLNK(st.st_mode)) return;
  const std::string next = std::string(hostPath) + ".new";
  // A file left by a dumper that never ended (a crash) goes first.
  unlink(next.c_str());
  int fd = open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  pFileM = fdopen(fd, "w");
  if (!pFileM) {
    close(fd);
    unlink(next.c_str());
    return;
  }
  pathM = hostPath;
}

ZelDumper::ZelDumper(FILE* file) : nOwnsFileM(0), pFileM(file), nLevelM(0) {}

ZelDumper::~ZelDumper() {
  if (!nOwnsFileM || !pFileM) return;
  const std::string next = pathM + ".new";
  if (fclose(pFileM) == 0)
    rename(next.c_str(), pathM.c_str());
  else
    unlink(next.c_str());
}

void ZelDumper::Indent() {
  if (!pFileM) return;
  for (int32_t i = 0; i < nLevelM; i++) fputs("    ", pFileM);
}

void ZelDumper::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(format, args);
  va_end(args);
}

void ZelDumper::VPrintf(const char* format, va_list args) {
  if (pFileM) vfprintf(pFileM, format, args);
}

void ZelDumper::Begin(const char* name) {
  Indent();
  Printf("%s {\n", name);
  nLevelM++;
}

void ZelDumper::End() {
  nLevelM--;
  Indent();
  Printf("}\n");
}

void ZelDumper::DumpField(const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DumpFieldV(name, format, args);
  va_end(args);
}

void ZelDumper::DumpFieldV(const char* name, const char* format, va_list args) {
  Indent();
  Printf("%s {", name);
  VPrintf(format, args);
  Printf("}\n");
}

void ZelDumper::DumpBool(const char* name, int32_t flag) { DumpField(name, "%s", ZelDumperBoolName(flag)); }

void ZelDumper::DumpInt(const char* name, int32_t value) { DumpField(name, "%d", value); }

void ZelDumper::DumpHex(const char* name, uint32_t value) { DumpField(name, "0x%x", value); }

void ZelDumper::DumpEnum(const char* name, int32_t value, const char* const* names, int32_t count) {
  if (value >= 0 && value < count && names[value])
    DumpField(name, "%s", names[value]);
  else
    DumpField(name, "%d", value);
}

void ZelDumper::DumpId(const char* name, int32_t objectId, int32_t subobjectIndex) {
  DumpField(name, "%d/%d", objectId, subobjectIndex);
}

void ZelDumper::DumpCString(const char* name, const char* text) { DumpField(name, "%s", text ? text : "(null)"); }

void ZelDumper::DumpString(const char* name, const ZelString* text) {
  DumpField(name, "%s", text ? text->Utf8() : "(null)");
}

void ZelDumper::DumpTime(const char* name, const ZelTime& time) {
  int32_t day, seconds;
  time.ToDaySeconds(&day, &seconds);
  DumpField(name, "%d %d", day, seconds);
}

void ZelDumper::DumpIntArray(const char* name, const ZelArray* array) {
  Indent();
  Printf("%s {", name);
  int32_t n = array ? array->Count() : 0;
  for (int32_t i = 0; i < n; i++) Printf(i ? " %d" : "%d", static_cast<int32_t>(array->Get(i)));
  Printf("}\n");
}

const char* ZelDumperBoolName(int32_t flag) { return flag ? "true" : "false"; }

const char* ZelDumperChannelNumber(int32_t word) {
  static char buffer[32];
  if (word == -1)
    snprintf(buffer, sizeof buffer, "???");
  else if (word < 0)
    snprintf(buffer, sizeof buffer, "%d-%d", word & 0xFFFF, (word >> 16) & 0x7FFF);
  else
    snprintf(buffer, sizeof buffer, "%d", word & 0xFFFF);
  return buffer;
}

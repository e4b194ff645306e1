// Activity records of clips and tags, and their usage-log texts.
#include "ui/framework/activitylog.h"

#include <cstdarg>
#include <cstdio>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/eventlogpolicy.h"
#include "ui/framework/showingtext.h"

namespace {

uint32_t Be32(const EvtEvent& e, int32_t at) { return ZelGetBe32(e.Bytes() + at); }
uint16_t Be16(const EvtEvent& e, int32_t at) { return ZelGetBe16(e.Bytes() + at); }
uint64_t Be64(const EvtEvent& e, int32_t at) { return static_cast<uint64_t>(Be32(e, at)) << 32 | Be32(e, at + 4); }

std::string Key(uint64_t key) { return LogFieldText(TvDbUtil::FormatPackedId(key).c_str()); }

std::string Station(ZelMempool* pool, uint32_t id) {
  ref<ZelString> name, number;
  if (id) {
    GetStationNameOrEmpty(&name, pool, DbObjId{id, -1});
    GetStationChannelNumberText(&number, pool, DbObjId{id, -1});
  }
  return LogFieldText(name.get()) + "|" + LogFieldText(number.get());
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

}  // namespace

int32_t SourceBitsForContext(int32_t context) {
  switch (context) {
    case 2:
      return 0x08;
    case 4:
      return 0x20;
    case 5:
      return 0x40;
    case 6:
    case 115:
    case 121:
      return 0x80;
    case 8:
    case 12:
    case 40:
    case 47:
    case 107:
      return 0x10;
    default:
      return 0;
  }
}

const char* SourceCodeForFlags(uint8_t flags) {
  if (flags & 0x10) return "FA";
  if (flags & 0x20) return "Sh";
  if (flags & 0x40) return "Pa";
  if (flags & 0x80) return "WTV";
  if (flags & 0x08) return "TC";
  return "";
}

int32_t ClipSourceByteForContext(int32_t context) {
  switch (context) {
    case 2:
    case 4:
      return 1;
    case 5:
      return 2;
    case 8:
    case 12:
    case 40:
    case 47:
    case 107:
      return 0;
    default:
      return 3;
  }
}

EvtEvent MakeClipSourceRecord(uint32_t clip, int32_t context) {
  EvtEvent e = EvtEvent::Make(kEvtActivity, 17);
  e.SetByte(4, static_cast<uint8_t>(ClipSourceByteForContext(context)));
  e.SetWord(2, clip);
  return e;
}

void LogClipSource(ContextManager* contexts, uint32_t clip, int32_t context) {
  if (contexts) contexts->PostEvent(MakeClipSourceRecord(clip, context));
}

ZelStatus LookupClipForLog(ZelMempool* pool, uint32_t clip, ClipLogInfo* out) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *out = ClipLogInfo();
    ref<DbClip> c;
    if (ZelStatus s = DbClip::Fetch(DbObjId{clip, -1}, &c)) return s;
    if (c->GetClipNameCount() > 0) {
      ref<ZelString> name;
      c->GetClipName(0, &name);
      out->name = LogFieldText(name.get());
    }
    out->offset = c->GetOffsetSeconds();
    out->duration = c->GetDurationSeconds();
    if (!c->GetRecording().idFile) return errDbNotFound;
    ref<DbRecording> recording;
    if (ZelStatus s = c->GetRecordingObject(&recording)) return s;
    ref<DbShowing> showing;
    if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
    if (!showing) return errDbNotFound;
    ref<DbProgram> program;
    if (ZelStatus s = showing->GetProgramObject(&program)) return s;
    if (program) out->program = Key(TvDbUtil::GetPackedProgramId(program.get()));
    ZelTime start;
    showing->GetStartTime(&start);
    out->start = start.Value() / ZelTime::kNsPerSec;
    return kZelOk;
  });
}

std::string PreviewTagLine(ZelMempool* pool, const EvtEvent& e) {
  static const char* const kPrefixes[] = {"glimra3Displayed|", "glimra3Selected|", "glimra3Unknown|"};
  uint16_t kind = e.SubCode();
  std::string line = kind < 3 ? kPrefixes[kind] : "glimra3Removed|";
  uint8_t flags = e.Byte(24);
  std::string key = Key(Be64(e, 4));
  int32_t a = static_cast<int32_t>(Be32(e, 16));
  uint16_t b = Be16(e, 20);
  int16_t c = static_cast<int16_t>(Be16(e, 22));
  uint8_t d = e.Byte(25);
  if (flags & 0x01)
    return line + Printf("%s|%s|%ld|%d|%s|%d|%d\n", flags & 0x04 ? "recorded" : "live", Station(pool, Be32(e, 12)).c_str(),
                         static_cast<long>(a), c, key.c_str(), d, b);
  ClipLogInfo clip;
  if ((flags & 0x02) && LookupClipForLog(pool, Be32(e, 12), &clip) == kZelOk)
    return line + Printf("clip|%s|%s|%s|%s|%d|%d\n", clip.program.c_str(), clip.name.c_str(), SourceCodeForFlags(flags),
                         key.c_str(), d, b);
  return line + "glimraError\n";
}

std::string ShowcaseTagLine(ZelMempool* pool, const EvtEvent& e) {
  static const char* const kPrefixes[] = {"SCTagDisplayed|", "SCTagRemoved|", "SCTagSelected|", "SCTagUnknown|"};
  uint16_t kind = e.SubCode();
  std::string line = kind >= 19 && kind <= 22 ? kPrefixes[kind - 19] : "SCTagUnknown|";
  uint8_t flags = e.Byte(26);
  int32_t a = static_cast<int32_t>(Be32(e, 16));
  int16_t c = static_cast<int16_t>(Be16(e, 24));
  if (flags & 0x01)
    return line + Printf("%s|%s|%ld|%d||\n", flags & 0x04 ? "recorded" : "live", Station(pool, Be32(e, 12)).c_str(),
                         static_cast<long>(a), c);
  ClipLogInfo clip;
  if ((flags & 0x02) && LookupClipForLog(pool, Be32(e, 20), &clip) == kZelOk)
    return line + Printf("clip|%s|%s|%s||\n", clip.program.c_str(), clip.name.c_str(), SourceCodeForFlags(flags));
  return line + "ShowcaseTagError\n";
}

std::string ClipSourceLine(ZelMempool* pool, const EvtEvent& e) {
  static const char* const kSources[] = {"FA", "Sh", "Pa", "WTV"};
  ClipLogInfo clip;
  if (LookupClipForLog(pool, Be32(e, 8), &clip) != kZelOk) return "CL\n";
  const char* source = e.Byte(4) < 4 ? kSources[e.Byte(4)] : "";
  return Printf("CL|%s|%s|%s\n", clip.program.c_str(), clip.name.c_str(), source);
}

std::string ClipInventoryLine(ZelMempool* pool, uint32_t clip, ZelStatus* status) {
  ClipLogInfo info;
  *status = LookupClipForLog(pool, clip, &info);
  if (*status != kZelOk) return "";
  return Printf("CLL|%s|%ld|%s|%ld|%ld|\n", info.program.c_str(), static_cast<long>(info.start), info.name.c_str(),
                static_cast<long>(info.offset), static_cast<long>(info.duration));
}

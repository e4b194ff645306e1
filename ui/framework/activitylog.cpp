// Activity records of clips and tags, and their usage-log texts.
#include "ui/framework/activitylog.h"

#include <cstdarg>
#include <cstdio>

#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbleadgeneration.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/eventlogpolicy.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uidataops.h"

namespace {

// Offsets here are byte positions in the event, not word numbers, and values are big-endian. Word
// 2 set with SetWord in MakeClipSourceRecord is read back by ClipSourceLine at byte 8.
uint32_t Be32(const EvtEvent& e, int32_t at) { return ZelGetBe32(e.Bytes() + at); }
uint16_t Be16(const EvtEvent& e, int32_t at) { return ZelGetBe16(e.Bytes() + at); }
uint64_t Be64(const EvtEvent& e, int32_t at) { return static_cast<uint64_t>(Be32(e, at)) << 32 | Be32(e, at + 4); }

std::string Key(uint64_t key) { return LogFieldText(TvDbUtil::FormatPackedId(key).c_str()); }

// The result holds two log fields joined by "|", so a single %s in a line format fills two
// columns. With id 0 no lookup is made, but the separator is still written and the columns after
// it keep their places.
std::string Station(ZelMempool* pool, uint32_t id) {
  ref<ZelString> name, number;
  if (id) {
    GetStationNameOrEmpty(&name, pool, DbObjId{id, -1});
    GetStationChannelNumberText(&number, pool, DbObjId{id, -1});
  }
  return LogFieldText(name.get()) + "|" + LogFieldText(number.get());
}

void Put32(EvtEvent* e, int32_t at, uint32_t v) { ZelPutBe32(e->Bytes() + at, v); }
void Put16(EvtEvent* e, int32_t at, uint16_t v) { ZelPutBe16(e->Bytes() + at, v); }

// The showing's station and the picture's offset into the showing.
void ShowingFields(const TagWatch& watch, const DbShowing* showing, uint32_t* station, int16_t* offset) {
  *station = 0;
  *offset = 0;
  // Without a showing both outputs stay 0, so a record can be made when nothing is known about the
  // broadcast.
  if (!showing) return;
  // Start times are in nanoseconds and watch.seconds in seconds, so the start is divided down
  // before subtracting. A picture at second 5000 of a showing that began at second 4400 gives
  // offset 600. The field is a signed 16-bit number.
  ZelTime start;
  showing->GetStartTime(&start);
  *offset = static_cast<int16_t>(watch.seconds - static_cast<int32_t>(start.Value() / ZelTime::kNsPerSec));
  *station = showing->GetStation().idFile;
}

// The low three bits give the kind of picture: 0x01 television, 0x04 added when it is a recording,
// 0x02 a clip. A clip also carries its source in the higher bits, so a clip in context 5 gives
// 0x02 | 0x40 = 0x42. The line builders choose their format from these bits, and 0 means neither
// form applies.
uint8_t WatchFlags(const TagWatch& watch, int32_t context) {
  switch (watch.mode) {
    case kTagWatchLive: return 0x01;
    case kTagWatchRecording: return 0x01 | 0x04;
    case kTagWatchClip: return static_cast<uint8_t>(0x02 | SourceBitsForContext(context));
    default: return 0;
  }
}

// The position counts only for live and recorded television; clips and other modes record 0.
int32_t WatchSeconds(const TagWatch& watch) {
  return watch.mode == kTagWatchLive || watch.mode == kTagWatchRecording ? watch.seconds : 0;
}


}  // namespace

// Formats into a stack buffer first and goes to the heap only for long lines, so names of any
// length are not cut.
std::string FormatLogLine(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // A formatting error still gives a line end, so the next log entry starts on its own line.
  if (n < 0) return "\n";
  // The count leaves out the terminating zero, so 255 characters fit in the buffer and 256 do not.
  if (static_cast<size_t>(n) < sizeof buf) return buf;
  std::string out(static_cast<size_t>(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it must be started again before the second
  // pass.
  va_start(ap, format);
  vsnprintf(out.data(), out.size(), format, ap);
  va_end(ap);
  // Drops the extra byte that held the terminator, which would otherwise be part of the string.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Each result is one bit clear of 0x01, 0x02 and 0x04, which WatchFlags uses for the mode. A new
// source bit must keep clear of those too, and SourceCodeForFlags must learn it. Contexts not
// listed give no bit.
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

// The inverse of SourceBitsForContext, though from the bits alone: 0x42 gives "Pa". Records made
// here carry at most one source bit, so the order of the tests does not matter for them. With no
// source bit the log field is empty.
const char* SourceCodeForFlags(uint8_t flags) {
  if (flags & 0x10) return "FA";
  if (flags & 0x20) return "Sh";
  if (flags & 0x40) return "Pa";
  if (flags & 0x80) return "WTV";
  if (flags & 0x08) return "TC";
  return "";
}

// A numbering separate from the flag bits: the result is an index into kSources in ClipSourceLine,
// so the two must change together. The grouping differs as well. Context 2 shares value 1 with
// context 4 here but has its own bit in SourceBitsForContext, and unlisted contexts give 3 rather
// than nothing.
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

// With no context manager the record is dropped silently; the other Log functions here do the
// same.
void LogClipSource(ContextManager* contexts, uint32_t clip, int32_t context) {
  if (contexts) contexts->PostEvent(MakeClipSourceRecord(clip, context));
}

// Byte layout, which PreviewTagLine reads back: 4 program id (high half first), 12 clip or
// station, 16 seconds, 20 value, 22 offset, 24 flags, 25 zero. A change to any position must be
// made in both functions.
EvtEvent MakePreviewTagRecord(uint16_t kind, const TagWatch& watch, const DbShowing* showing, uint32_t clip,
                              int32_t context, uint64_t program, uint16_t value) {
  EvtEvent e = EvtEvent::Make(kEvtActivity, kind);
  Put32(&e, 4, static_cast<uint32_t>(program >> 32));
  Put32(&e, 8, static_cast<uint32_t>(program));
  uint32_t station = 0;
  int16_t offset = 0;
  TagWatch at = watch;
  at.seconds = WatchSeconds(watch);
  ShowingFields(at, showing, &station, &offset);
  uint8_t flags = WatchFlags(watch, context);
  // One slot serves two kinds of id; the reader tells them apart by flag 0x01 (station) or 0x02
  // (clip).
  Put32(&e, 12, watch.mode == kTagWatchClip ? clip : station);
  Put32(&e, 16, static_cast<uint32_t>(at.seconds));
  Put16(&e, 20, value);
  Put16(&e, 22, static_cast<uint16_t>(offset));
  e.SetByte(24, flags);
  e.SetByte(25, 0);
  return e;
}

// Unlike the preview record, this one keeps station and clip in separate slots, at bytes 12 and
// 20, which moves the offset to 24 and the flags to 26. ShowcaseTagLine depends on these
// positions.
EvtEvent MakeShowcaseTagRecord(uint16_t kind, const TagWatch& watch, const DbShowing* showing, uint32_t clip,
                               int32_t context, const DbObjId& element) {
  EvtEvent e = EvtEvent::Make(kEvtActivity, kind);
  Put32(&e, 4, element.idFile);
  Put32(&e, 8, static_cast<uint32_t>(element.idSubobject));
  uint32_t station = 0;
  int16_t offset = 0;
  TagWatch at = watch;
  at.seconds = WatchSeconds(watch);
  ShowingFields(at, showing, &station, &offset);
  Put32(&e, 12, station);
  Put32(&e, 16, static_cast<uint32_t>(at.seconds));
  Put32(&e, 20, watch.mode == kTagWatchClip ? clip : 0);
  Put16(&e, 24, static_cast<uint16_t>(offset));
  e.SetByte(26, WatchFlags(watch, context));
  return e;
}

void LogPreviewTag(ContextManager* contexts, uint16_t kind, const TagWatch& watch, const DbShowing* showing,
                   uint32_t clip, int32_t context, uint64_t program, uint16_t value) {
  if (contexts) contexts->PostEvent(MakePreviewTagRecord(kind, watch, showing, clip, context, program, value));
}

void LogShowcaseTag(ContextManager* contexts, uint16_t kind, const TagWatch& watch, const DbShowing* showing,
                    uint32_t clip, int32_t context, const DbObjId& element) {
  if (contexts) contexts->PostEvent(MakeShowcaseTagRecord(kind, watch, showing, clip, context, element));
}

// Follows clip, recording, showing and program in turn. The output is cleared inside the job, so a
// run never keeps fields from an earlier one. After a failure it may be partly filled, so use it
// only when the status is kZelOk.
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
    // A clip without a recording has no showing to take a start time from, so the whole lookup
    // fails as not found.
    if (!c->GetRecording().idFile) return errDbNotFound;
    ref<DbRecording> recording;
    if (ZelStatus s = c->GetRecordingObject(&recording)) return s;
    ref<DbShowing> showing;
    if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
    if (!showing) return errDbNotFound;
    ref<DbProgram> program;
    if (ZelStatus s = showing->GetProgramObject(&program)) return s;
    // A missing program is tolerated, unlike a missing showing: the field just stays empty.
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
  // Kinds 0 to 2 index the table; every other kind is written as removed.
  std::string line = kind < 3 ? kPrefixes[kind] : "glimra3Removed|";
  uint8_t flags = e.Byte(24);
  std::string key = Key(Be64(e, 4));
  int32_t a = static_cast<int32_t>(Be32(e, 16));
  uint16_t b = Be16(e, 20);
  int16_t c = static_cast<int16_t>(Be16(e, 22));
  uint8_t d = e.Byte(25);
  // Television is tested first and needs no clip lookup. Flags 0x05 give "recorded", 0x01 gives
  // "live".
  if (flags & 0x01)
    return line + FormatLogLine("%s|%s|%ld|%d|%s|%d|%d\n", flags & 0x04 ? "recorded" : "live", Station(pool, Be32(e, 12)).c_str(),
                         static_cast<long>(a), c, key.c_str(), d, b);
  ClipLogInfo clip;
  if ((flags & 0x02) && LookupClipForLog(pool, Be32(e, 12), &clip) == kZelOk)
    return line + FormatLogLine("clip|%s|%s|%s|%s|%d|%d\n", clip.program.c_str(), clip.name.c_str(), SourceCodeForFlags(flags),
                         key.c_str(), d, b);
  // Reached when neither mode bit is set or the clip could not be looked up.
  return line + "glimraError\n";
}

std::string ShowcaseTagLine(ZelMempool* pool, const EvtEvent& e) {
  static const char* const kPrefixes[] = {"SCTagDisplayed|", "SCTagRemoved|", "SCTagSelected|", "SCTagUnknown|"};
  uint16_t kind = e.SubCode();
  // Kinds 19 to 22 map to entries 0 to 3, so 20 gives "SCTagRemoved|"; the range test keeps the
  // index inside the table.
  std::string line = kind >= 19 && kind <= 22 ? kPrefixes[kind - 19] : "SCTagUnknown|";
  uint8_t flags = e.Byte(26);
  int32_t a = static_cast<int32_t>(Be32(e, 16));
  int16_t c = static_cast<int16_t>(Be16(e, 24));
  if (!(flags & 0x03)) return line + "ShowcaseTagError\n";
  ClipLogInfo clip;
  // The lookup runs only for clips. Past this line either flag 0x01 is set or the clip's details
  // are filled in.
  if (!(flags & 0x01) && LookupClipForLog(pool, Be32(e, 20), &clip) != kZelOk) return line + "ShowcaseTagError\n";
  // An unknown tag, and the default reference, name no element.
  std::string code, target;
  DbObjId element{Be32(e, 4), static_cast<int32_t>(Be32(e, 8))};
  if (kind != 22 && element.idFile != 0) {
    char letter = '0';
    ref<ZelString> text;
    // A failed description is not an error for the line: code and target stay empty and the rest
    // is still logged.
    if (DescribeShowcaseTarget(pool, element, &letter, &text) == kZelOk) {
      code = LogFieldText(std::string(1, letter).c_str());
      target = LogFieldText(text.get());
    }
  }
  if (flags & 0x01)
    return line + FormatLogLine("%s|%s|%ld|%d|%s|%s\n", flags & 0x04 ? "recorded" : "live", Station(pool, Be32(e, 12)).c_str(),
                         static_cast<long>(a), c, code.c_str(), target.c_str());
  return line + FormatLogLine("clip|%s|%s|%s|%s|%s\n", clip.program.c_str(), clip.name.c_str(), SourceCodeForFlags(flags),
                       code.c_str(), target.c_str());
}

std::string ClipSourceLine(ZelMempool* pool, const EvtEvent& e) {
  static const char* const kSources[] = {"FA", "Sh", "Pa", "WTV"};
  ClipLogInfo clip;
  if (LookupClipForLog(pool, Be32(e, 8), &clip) != kZelOk) return "CL\n";
  // The test bounds the index, since the byte comes from the event; values above 3 leave the
  // source empty.
  const char* source = e.Byte(4) < 4 ? kSources[e.Byte(4)] : "";
  return FormatLogLine("CL|%s|%s|%s\n", clip.program.c_str(), clip.name.c_str(), source);
}

std::string ClipInventoryLine(ZelMempool* pool, uint32_t clip, ZelStatus* status) {
  ClipLogInfo info;
  *status = LookupClipForLog(pool, clip, &info);
  // The empty string carries no line end, so callers can tell failure by it or by *status.
  if (*status != kZelOk) return "";
  return FormatLogLine("CLL|%s|%ld|%s|%ld|%ld|\n", info.program.c_str(), static_cast<long>(info.start), info.name.c_str(),
                static_cast<long>(info.offset), static_cast<long>(info.duration));
}

std::string ShowcaseItemLine(ZelMempool* pool, const EvtEvent& e) {
  uint8_t which = e.Byte(12);
  std::string code, target, names, found;
  // Only values 0 ("SH") and 1 ("PK") read the database. Any other gives "CLSH||||{}|{}", with the
  // columns still in place.
  if (which <= 1) {
    char letter = '0';
    ref<ZelString> text;
    ref<DbClipPlayList> clips;
    DbObjId container{Be32(e, 4), -1};
    if (GetShowcaseEntry(pool, static_cast<int32_t>(Be32(e, 8)), container, &letter, &text, &clips) == kZelOk) {
      code = LogFieldText(std::string(1, letter).c_str());
      target = LogFieldText(text.get());
      for (int32_t i = 0; clips && i < clips->GetClipToPlayCount(); i++) {
        ref<ZelString> ident;
        clips->GetClipToPlay(i, &ident);
        // Both lists get their separator together, so entry n of one belongs to entry n of the
        // other. Two clips a and b, of which only a is found, give {a|b}|{1|0}.
        if (i > 0) {
          names += "|";
          found += "|";
        }
        names += LogFieldText(ident.get());
        found += DbShowcaseLookup(pool, ident.get()) ? "1" : "0";
      }
    }
  }
  const char* kindText = which == 0 ? "SH" : which == 1 ? "PK" : "";
  return FormatLogLine("CLSH|%s|%s|%s|", kindText, code.c_str(), target.c_str()) + "{" + names + "}|{" + found + "}\n";
}

// The name's spelling tells two cases apart: "unknown" when the event has no offer id or the offer
// has no name, "Unknown" when fetching it failed. The id is "0" unless the offer supplies one.
std::string OfferLine(ZelMempool* pool, const EvtEvent& e) {
  std::string name = "unknown", ident = "0";
  DbObjId offer{Be32(e, 4), static_cast<int32_t>(Be32(e, 8))};
  if (offer.idFile != 0) {
    ref<DbLeadGeneration> item;
    if (DbRetryJob(pool, [&]() { return DbLeadGeneration::Fetch(offer, &item); }) == kZelOk) {
      ref<ZelString> text;
      item->GetName(&text);
      if (text) name = LogFieldText(text.get());
      // Cleared so that the test below cannot take the name for the server id if the call sets
      // nothing.
      text = nullptr;
      item->GetServerId(&text);
      if (text) ident = LogFieldText(text.get());
    } else {
      name = "Unknown";
    }
  }
  return FormatLogLine("LGen|%s|%s|%d\n", name.c_str(), ident.c_str(), static_cast<int32_t>(Be32(e, 12)));
}

namespace {

// A promotion's reference as the log names it: its server id ("0" when it
// has none) and its expiration.
bool ResolvePromotion(ZelMempool* pool, const DbObjId& id, std::string* text, int32_t* number) {
  // A zero file id fails at once, without opening the database.
  if (id.idFile == 0) return false;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    // The guard lives until the job returns, so the open and both attribute reads happen under it.
    DbReadOnlyTxnGuard read;
    ref<DbObject> object;
    if (ZelStatus st = DbDatabase::OpenObjectByObjId(pool, id, &object)) return st;
    const char* server = object->GetStringIfSet(kDbAttrServerId);
    *text = LogFieldText(server ? server : "0");
    *number = object->GetIntOr(kDbAttrExpiration, 0);
    return kZelOk;
  });
  return s == kZelOk;
}

}  // namespace

// Returns false, with *line untouched, for an unknown action or a promotion that cannot be
// resolved; the caller must then write nothing from *line.
bool PromotionLine(ZelMempool* pool, const EvtEvent& e, std::string* line) {
  DbObjId first{Be32(e, 4), static_cast<int32_t>(Be32(e, 8))};
  DbObjId second{Be32(e, 12), static_cast<int32_t>(Be32(e, 16))};
  int32_t action = static_cast<int32_t>(Be32(e, 20));
  std::string text, otherText;
  int32_t number = 0, otherNumber = 0;
  switch (action) {
    case 1:
      // Action 1 names two promotions and needs both. Their expirations are fetched as well but
      // are not part of this line.
      if (!ResolvePromotion(pool, first, &text, &number) || !ResolvePromotion(pool, second, &otherText, &otherNumber))
        return false;
      *line = FormatLogLine("PWR|%s|%s\n", text.c_str(), otherText.c_str());
      return true;
    case 2:
    case 3:
      // Actions 2 and 3 use only the first reference and differ only in their prefix; the second
      // may be zero.
      if (!ResolvePromotion(pool, first, &text, &number)) return false;
      *line = FormatLogLine("%s|%s|%d\n", action == 2 ? "PWP" : "PWS", text.c_str(), number);
      return true;
    default:
      return false;
  }
}

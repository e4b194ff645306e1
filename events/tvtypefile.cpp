// Type files: finding, reading and writing them, and the description,
// check and encoding of the definition records they hold.
#include "events/tvtypefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kelupath.h"
#include "runtime/zelcrc.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"

namespace {

// A type file larger than this is not a definition record.
constexpr off_t kMaxTypeFileSize = 16 << 20;

const char* Text(const char* s) { return s ? s : ""; }

void AppendF(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  va_list copy;
  // The first vsnprintf uses up its list, so it works on a copy and args stays fresh for a second
  // pass.
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // The count leaves out the closing zero: 255 characters fit the 256 bytes, 256 need the larger
  // string below.
  if (n >= 0 && n < static_cast<int>(sizeof small)) {
    out->append(small, n);
  } else if (n > 0) {
    std::string big(n + 1, '\0');
    vsnprintf(big.data(), big.size(), format, args);
    out->append(big.data(), n);
  }
  va_end(args);
}

// A name becomes part of a file name: nothing that leaves the folder.
bool SafeFileName(const char* name) {
  if (!name || !*name || strchr(name, '/')) return false;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// --- big-endian stream writer ---

struct Encoder {
  std::string* out;
  // High byte first, as TvStreamReader reads it: 0x10005 becomes 00 01 00 05.
  void Long(uint32_t v) {
    char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
    out->append(b, 4);
  }
  // Writes the length with the closing zero counted, then the text and that zero: "id" gives 00 00
  // 00 03, i, d, 00. A null text writes nothing and returns false.
  bool String(const char* s) {
    if (!s) return false;
    size_t n = strlen(s) + 1;
    Long(static_cast<uint32_t>(n));
    out->append(s, n);
    return true;
  }
};

// Checks one member descriptor: leading sequences and optionals, then one
// element; 10 and 11 carry a type id; nothing may follow.
ZelStatus CheckDescriptor(const uint32_t* words, uint32_t count) {
  if (count > 0 && !words) return errTvMalformed;
  uint32_t i = 0;
  while (i < count && (words[i] == kTvTypeSequence || words[i] == kTvTypeOptional)) i++;
  if (i == count) return errTvIdlBadDescriptor;
  if (words[i] == kTvTypeStruct || words[i] == kTvTypeEnum) {
    if (i + 1 >= count) return errTvIdlBadDescriptor;
    i += 2;
  } else {
    i += 1;
  }
  // SEQUENCE STRUCT id stops at i = 3 with count 3 and passes; LONG LONG stops at 1 with count 2
  // and fails.
  return i == count ? kZelOk : errTvIdlBadDescriptor;
}

template <class T>
bool SequenceOk(const TvBusSequence<T>& s) {
  return s.count == 0 || s.elements != nullptr;
}

}  // namespace

// TV_IDL_PATH wins when set and may list several folders separated by colons. Without it the
// choice is KeluPath's idl folder if KELU_ROOT is set, else the current folder.
std::string TvIdlSearchPath() {
  const char* path = getenv("TV_IDL_PATH");
  if (path) return path;
  if (getenv("KELU_ROOT")) return KeluPath("/tvlib/idl");
  return ".";
}

namespace TvEventUtil {

// Tries the folders of the search path in order and takes the first match: with a:b and the name
// Foo, a/Foo.tvbin comes before b/Foo.tvbin. A name that SafeFileName refuses skips the search and
// ends in the same log line and errTvIdlNoFile as a file that is not found.
ZelStatus FindIdlFile(ZelMempool* pool, const char* name, ref<ZelString>* path) {
  *path = nullptr;
  std::string search = TvIdlSearchPath();
  if (SafeFileName(name)) {
    size_t start = 0;
    for (;;) {
      size_t colon = search.find(':', start);
      std::string dir = search.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      std::string candidate = dir + "/" + name + ".tvbin";
      if (TvIdlFileExists(candidate.c_str())) {
        ZelString::Create(path, pool, candidate.c_str());
        return kZelOk;
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  ZelLog(0, 6, "TvEventUtil::FindIdlFile", "unable to find idl definition for %s on path (%s)! %s",
         Text(name), search.c_str(), ZelHexString(errTvIdlNoFile));
  return errTvIdlNoFile;
}

ZelStatus FindIdlFile(ZelMempool* pool, uint32_t typeId, ref<ZelString>* path) {
  // Lower-case hex without padding, so id 0x10005 looks for 0x10005.tvbin. The longest name,
  // 0xffffffff, takes 11 of the 16 bytes with its zero.
  char name[16];
  snprintf(name, sizeof name, "0x%lx", static_cast<unsigned long>(typeId));
  return FindIdlFile(pool, name, path);
}

}  // namespace TvEventUtil

// On success the caller owns the bytes and must free them through the same callouts; on failure
// the outputs stay null and 0.
ZelStatus TvIdlReadFile(const TvMarshalCallouts* callouts, const char* path, uint8_t** bytes,
                        uint32_t* length) {
  *bytes = nullptr;
  *length = 0;
  struct stat st;
  if (stat(path, &st) != 0) return errTvIdlNoFile;
  if (st.st_size <= 0 || st.st_size > kMaxTypeFileSize) return errTvIdlRead;
  uint32_t size = static_cast<uint32_t>(st.st_size);
  uint8_t* memory = static_cast<uint8_t*>(callouts->alloc(size, callouts->userData));
  if (!memory) return errTvIdlNoMemory;
  FILE* f = fopen(path, "rb");
  if (!f) {
    callouts->free(memory, callouts->userData);
    return errTvIdlRead;
  }
  // Reads one item of the full size, so a result of 1 means the whole block arrived and a short
  // read counts as failure.
  size_t got = fread(memory, size, 1, f);
  fclose(f);
  if (got != 1) {
    callouts->free(memory, callouts->userData);
    return errTvIdlRead;
  }
  *bytes = memory;
  *length = size;
  return kZelOk;
}

ZelStatus TvIdlWriteFile(const char* path, const uint8_t* bytes, uint32_t length) {
  // Replaces an existing file's content. O_NOFOLLOW makes the open fail when the last path
  // component is a symbolic link; the 0600 mode applies only to a newly created file.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errTvIdlCreate;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    return errTvIdlCreate;
  }
  // fwrite returns 0 for a zero size, so an empty file needs its own test.
  bool ok = length == 0 || fwrite(bytes, length, 1, f) == 1;
  // Closing flushes the buffered bytes, so a write error may show only here.
  if (fclose(f) != 0) ok = false;
  return ok ? kZelOk : errTvIdlWrite;
}

// Existence is all that is tested: an unreadable file is still picked by FindIdlFile and fails
// later in TvIdlReadFile.
int32_t TvIdlFileExists(const char* path) { return access(path, F_OK) == 0 ? 1 : 0; }

// Turns a definition into the text that TvIdlChecksumOf hashes, so changing a space, word or line
// break here changes checksums. Null names print as empty, but a sequence with a nonzero count
// must have its elements. Null data or an unknown kind leaves the text empty.
void TvIdlDescribeData(uint32_t kind, const void* data, std::string* out) {
  out->clear();
  if (!data) return;
  if (kind == kTvKindStruct) {
    auto* s = static_cast<const TvBusStruct*>(data);
    // No line break follows, unlike for an enumeration, so the first member lands on this same
    // line.
    AppendF(out, "%s (0x%lx)", Text(s->name), static_cast<unsigned long>(s->id));
    for (uint32_t m = 0; m < s->vMember.count; m++) {
      const TvBusStructMember& member = s->vMember.elements[m];
      out->append("     ");
      // Type ids pass through TvTypeName too: a sequence of enumeration 0x10005 reads
      // "TYPE_SEQUENCE ENUM Type(0x10005) ". Each name is copied before the next call can reuse
      // its buffer.
      for (uint32_t w = 0; w < member.vType.count; w++) AppendF(out, "%s ", TvTypeName(member.vType.elements[w]));
      AppendF(out, "%s\n", Text(member.name));
    }
  } else if (kind == kTvKindEnum) {
    auto* e = static_cast<const TvBusEnum*>(data);
    AppendF(out, "%s (0x%lx)\n", Text(e->name), static_cast<unsigned long>(e->id));
    for (uint32_t v = 0; v < e->vValue.count; v++)
      AppendF(out, "     %3d = %s\n", e->vValue.elements[v].value, Text(e->vValue.elements[v].name));
  } else if (kind == kTvKindProtocol) {
    auto* p = static_cast<const TvBusProtocol*>(data);
    AppendF(out, "Protocol %s\n", Text(p->name));
    for (uint32_t s = 0; s < p->vState.count; s++) {
      const TvBusProtocolState& state = p->vState.elements[s];
      AppendF(out, "     State %s\n     {\n", Text(state.name));
      for (uint32_t t = 0; t < state.vTransition.count; t++) {
        const TvBusProtocolTransition& tr = state.vTransition.elements[t];
        const char* dir = tr.direction == 1 ? "send" : tr.direction == 2 ? "receive" : "dir?";
        // nextState is an index into vState; TvIdlCheckDefinition does not look at its range, so
        // it is tested here.
        const char* next =
            tr.nextState < p->vState.count ? Text(p->vState.elements[tr.nextState].name) : "state?";
        AppendF(out, "          %s  0x%lx  %s\n", dir, static_cast<unsigned long>(tr.idMessage), next);
      }
      out->append("     }\n");
    }
  }
}

uint32_t TvIdlCrc32(const void* bytes, size_t length) {
  return ~ZelCrc32Update(0xFFFFFFFFu, bytes, length);
}

// The record's own checksum field is not part of the text, so storing the result there does not
// change it.
uint32_t TvIdlChecksumOf(uint32_t kind, const void* data) {
  std::string text;
  TvIdlDescribeData(kind, data, &text);
  return TvIdlCrc32(text.data(), text.size());
}

ZelStatus TvIdlCheckDefinition(uint32_t kind, const void* data) {
  if (!data) return errTvMalformed;
  if (kind == kTvKindStruct) {
    auto* s = static_cast<const TvBusStruct*>(data);
    if (!s->name || !SequenceOk(s->vMember)) return errTvMalformed;
    for (uint32_t m = 0; m < s->vMember.count; m++) {
      const TvBusStructMember& member = s->vMember.elements[m];
      if (!member.name) return errTvMalformed;
      ZelStatus st = CheckDescriptor(member.vType.elements, member.vType.count);
      if (st != kZelOk) return st;
    }
    return kZelOk;
  }
  if (kind == kTvKindEnum) {
    auto* e = static_cast<const TvBusEnum*>(data);
    if (!e->name || !SequenceOk(e->vValue)) return errTvMalformed;
    for (uint32_t v = 0; v < e->vValue.count; v++)
      if (!e->vValue.elements[v].name) return errTvMalformed;
    return kZelOk;
  }
  if (kind == kTvKindProtocol) {
    auto* p = static_cast<const TvBusProtocol*>(data);
    if (!p->name || !SequenceOk(p->vState)) return errTvMalformed;
    for (uint32_t s = 0; s < p->vState.count; s++) {
      const TvBusProtocolState& state = p->vState.elements[s];
      if (!state.name || !SequenceOk(state.vTransition)) return errTvMalformed;
    }
    return kZelOk;
  }
  return errTvMalformed;
}

ZelStatus TvIdlEncodeDefinition(uint32_t kind, uint32_t kindChecksum, const void* data,
                                std::string* out) {
  out->clear();
  // The check also refuses null names, which is why the results of String can be ignored below.
  ZelStatus st = TvIdlCheckDefinition(kind, data);
  if (st != kZelOk) return st;
  Encoder e{out};
  e.Long(kTvStreamMagic);
  e.Long(kind);
  e.Long(kindChecksum);
  if (kind == kTvKindStruct) {
    auto* s = static_cast<const TvBusStruct*>(data);
    e.Long(s->id);
    e.String(s->name);
    e.Long(s->checksum);
    e.Long(s->vMember.count);
    for (uint32_t m = 0; m < s->vMember.count; m++) {
      const TvBusStructMember& member = s->vMember.elements[m];
      e.String(member.name);
      // A count followed by that many words: SEQUENCE STRING, codes 8 and 7, gives 00000002
      // 00000008 00000007.
      e.Long(member.vType.count);
      for (uint32_t w = 0; w < member.vType.count; w++) e.Long(member.vType.elements[w]);
    }
  } else if (kind == kTvKindEnum) {
    auto* en = static_cast<const TvBusEnum*>(data);
    e.Long(en->id);
    e.String(en->name);
    e.Long(en->checksum);
    e.Long(en->reserved);
    e.Long(en->vValue.count);
    for (uint32_t v = 0; v < en->vValue.count; v++) {
      e.String(en->vValue.elements[v].name);
      // Negative values go out as two's complement: -1 becomes ff ff ff ff.
      e.Long(static_cast<uint32_t>(en->vValue.elements[v].value));
    }
  } else {
    // Only a protocol gets here, as the check above refused unknown kinds.
    auto* p = static_cast<const TvBusProtocol*>(data);
    e.Long(p->id);
    e.String(p->name);
    e.Long(p->checksum);
    e.Long(p->vState.count);
    for (uint32_t s = 0; s < p->vState.count; s++) {
      const TvBusProtocolState& state = p->vState.elements[s];
      e.String(state.name);
      e.Long(state.vTransition.count);
      for (uint32_t t = 0; t < state.vTransition.count; t++) {
        const TvBusProtocolTransition& tr = state.vTransition.elements[t];
        e.Long(tr.direction);
        e.Long(tr.idMessage);
        e.Long(tr.nextState);
        // The flags are stored but do not appear in the described text, so changing them leaves
        // TvIdlChecksumOf's result as it was.
        e.Long(tr.flags);
      }
    }
  }
  return kZelOk;
}

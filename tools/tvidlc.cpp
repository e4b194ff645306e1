// tvidlc: builds the bus's type files (".tvbin") from readable descriptions.
//
//   tvidlc -o OUTDIR FILE.idl...
//
// Every type of every input is written twice into OUTDIR, as "0x<id>.tvbin"
// (lower-case hexadecimal, no leading zeros) and as "<Name>.tvbin", so the
// registry finds it by id and by name. All inputs are read before anything
// is written; names may be used before or after they are declared and
// across files. Nothing is written when any input has an error.
//
// Description syntax ('#' starts a comment that runs to the end of the line;
// numbers are decimal or 0x hexadecimal):
//
//   struct NAME ID [checksum N] {
//       TYPE... MEMBER;              # e.g.  TYPE_SEQUENCE STRUCT TvBusStructMember vMember;
//   }
//   enum NAME ID [checksum N] {
//       VALUENAME = INTEGER;
//   }
//   protocol NAME ID [checksum N] {
//       state STATENAME {
//           send|receive MESSAGE -> NEXTSTATE [flags N];
//       }
//   }
//
// TYPE words are the type-code names the registry prints: SHORT,
// UNSIGNED_SHORT, LONG, UNSIGNED_LONG, LONG_LONG, UNSIGNED_LONG_LONG, STRING,
// TYPE_SEQUENCE, TYPE_OPTIONAL, STRUCT, ENUM, OCTET, BOOLEAN; STRUCT and ENUM
// are followed by the referenced type's name or id. MESSAGE is a structure's
// name or id; NEXTSTATE a state's name or index. "send" runs from server to
// client (direction 1), "receive" from client to server (2).
//
// Without "checksum" a type's checksum is the CRC-32 (zlib's) of its
// canonical description: the text the registry's Describe prints for it.
// Each file's header carries the checksum of its kind's own record
// definition (0x10002 built in; 0x10004 and 0x10009 must be among the
// inputs when enumerations or protocols are).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "events/tvtypefile.h"

namespace {

struct Token {
  std::string text;
  std::string file;
  int line;
};

struct MemberDesc {
  std::string name;
  std::vector<std::string> words;  // type words as written, references resolved later
  std::vector<uint32_t> code;
};

struct TransitionDesc {
  uint32_t direction;
  std::string message;
  std::string next;
  uint32_t flags;
};

struct StateDesc {
  std::string name;
  std::vector<TransitionDesc> transitions;
};

struct TypeDesc {
  uint32_t kind = 0;
  std::string name;
  uint32_t id = 0;
  bool hasChecksum = false;
  uint32_t checksum = 0;
  std::vector<MemberDesc> members;
  std::vector<std::pair<std::string, int32_t>> values;
  std::vector<StateDesc> states;
  std::string where;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  fprintf(stderr, "tvidlc: %s: %s\n", where.c_str(), what.c_str());
  exit(1);
}

std::vector<Token> Tokenize(const std::string& file, const std::string& text) {
  std::vector<Token> out;
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\n') {
      line++;
      i++;
    } else if (isspace(static_cast<unsigned char>(c))) {
      i++;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') i++;
    } else if (c == '{' || c == '}' || c == ';' || c == '=') {
      out.push_back({std::string(1, c), file, line});
      i++;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
      out.push_back({"->", file, line});
      i += 2;
    } else if (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      size_t j = i + 1;
      while (j < text.size() && (isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) j++;
      out.push_back({text.substr(i, j - i), file, line});
      i = j;
    } else {
      Fail(file + ":" + std::to_string(line), std::string("unexpected character '") + c + "'");
    }
  }
  return out;
}

bool ParseNumber(const std::string& s, int64_t* value) {
  if (s.empty()) return false;
  const char* p = s.c_str();
  bool neg = *p == '-';
  if (neg) p++;
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(p, &end, 0);
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  *value = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  void ParseAll(std::vector<TypeDesc>* types) {
    while (pos_ < t_.size()) types->push_back(ParseDecl());
  }

 private:
  const Token& Peek() {
    if (pos_ >= t_.size()) Fail(t_.empty() ? "input" : Where(t_.back()), "unexpected end of input");
    return t_[pos_];
  }
  std::string Next() {
    Peek();
    return t_[pos_++].text;
  }
  static std::string Where(const Token& t) { return t.file + ":" + std::to_string(t.line); }
  std::string Here() { return Where(Peek()); }
  void Expect(const char* what) {
    std::string where = Here();
    std::string got = Next();
    if (got != what) Fail(where, "expected '" + std::string(what) + "', found '" + got + "'");
  }
  uint32_t Number(const char* what) {
    std::string where = Here();
    std::string s = Next();
    int64_t v;
    if (!ParseNumber(s, &v)) Fail(where, std::string("expected ") + what + ", found '" + s + "'");
    return static_cast<uint32_t>(v);
  }
  std::string Name(const char* what) {
    std::string where = Here();
    std::string s = Next();
    if (s.size() == 1 && strchr("{};=", s[0])) Fail(where, std::string("expected ") + what);
    if (s == "->") Fail(where, std::string("expected ") + what);
    return s;
  }

  TypeDesc ParseDecl() {
    TypeDesc d;
    d.where = Here();
    std::string keyword = Next();
    if (keyword == "struct")
      d.kind = kTvKindStruct;
    else if (keyword == "enum")
      d.kind = kTvKindEnum;
    else if (keyword == "protocol")
      d.kind = kTvKindProtocol;
    else
      Fail(d.where, "expected struct, enum or protocol, found '" + keyword + "'");
    d.name = Name("a type name");
    d.id = Number("a type id");
    if (Peek().text == "checksum") {
      Next();
      d.hasChecksum = true;
      d.checksum = Number("a checksum");
    }
    Expect("{");
    while (Peek().text != "}") {
      if (d.kind == kTvKindStruct) {
        MemberDesc m;
        std::string where = Here();
        while (Peek().text != ";") m.words.push_back(Name("a type word"));
        Next();
        if (m.words.size() < 2) Fail(where, "a member needs a type and a name");
        m.name = m.words.back();
        m.words.pop_back();
        d.members.push_back(std::move(m));
      } else if (d.kind == kTvKindEnum) {
        std::string name = Name("a value name");
        Expect("=");
        std::string where = Here();
        int64_t v;
        std::string s = Next();
        if (!ParseNumber(s, &v) || v < INT32_MIN || v > INT32_MAX) Fail(where, "expected a value, found '" + s + "'");
        Expect(";");
        d.values.push_back({name, static_cast<int32_t>(v)});
      } else {
        Expect("state");
        StateDesc st;
        st.name = Name("a state name");
        Expect("{");
        while (Peek().text != "}") {
          std::string where = Here();
          std::string dir = Next();
          TransitionDesc tr;
          if (dir == "send")
            tr.direction = 1;
          else if (dir == "receive")
            tr.direction = 2;
          else
            Fail(where, "expected send or receive, found '" + dir + "'");
          tr.message = Name("a message type");
          Expect("->");
          tr.next = Name("a next state");
          tr.flags = 0;
          if (Peek().text == "flags") {
            Next();
            tr.flags = Number("flags");
          }
          Expect(";");
          st.transitions.push_back(std::move(tr));
        }
        Next();
        d.states.push_back(std::move(st));
      }
    }
    Next();
    return d;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

const std::map<std::string, uint32_t>& CodeNames() {
  static std::map<std::string, uint32_t> names = [] {
    std::map<std::string, uint32_t> m;
    for (uint32_t c = kTvTypeShort; c <= kTvTypeBoolean; c++) m[TvTypeName(c)] = c;
    return m;
  }();
  return names;
}

// Resolves a type name or id among the inputs and the built-ins.
uint32_t Resolve(const std::map<std::string, uint32_t>& ids, const std::string& ref,
                 const std::string& where) {
  int64_t v;
  if (ParseNumber(ref, &v)) return static_cast<uint32_t>(v);
  auto it = ids.find(ref);
  if (it == ids.end()) Fail(where, "unknown type '" + ref + "'");
  return it->second;
}

// Definition data over storage that stays put while the data is used.
struct Built {
  uint32_t kind;
  void* data;
};

struct Storage {
  std::deque<TvBusStruct> structs;
  std::deque<TvBusEnum> enums;
  std::deque<TvBusProtocol> protocols;
  std::deque<std::vector<TvBusStructMember>> members;
  std::deque<std::vector<TvBusEnumValue>> values;
  std::deque<std::vector<TvBusProtocolState>> states;
  std::deque<std::vector<TvBusProtocolTransition>> transitions;
};

Built Build(TypeDesc& d, const std::map<std::string, uint32_t>& ids, Storage* s) {
  if (d.kind == kTvKindStruct) {
    auto& members = s->members.emplace_back();
    for (MemberDesc& m : d.members) {
      for (size_t i = 0; i < m.words.size(); i++) {
        auto code = CodeNames().find(m.words[i]);
        if (code == CodeNames().end()) Fail(d.where, "member " + m.name + ": unknown type word '" + m.words[i] + "'");
        m.code.push_back(code->second);
        if (code->second == kTvTypeStruct || code->second == kTvTypeEnum) {
          if (++i >= m.words.size()) Fail(d.where, "member " + m.name + ": " + m.words[i - 1] + " needs a type");
          m.code.push_back(Resolve(ids, m.words[i], d.where));
        }
      }
      members.push_back({m.name.c_str(), {static_cast<uint32_t>(m.code.size()), m.code.data()}});
    }
    s->structs.push_back({d.id, d.name.c_str(), 0, {static_cast<uint32_t>(members.size()), members.data()}});
    TvBusStruct* st = &s->structs.back();
    ZelStatus check = TvIdlCheckDefinition(kTvKindStruct, st);
    if (check != kZelOk) Fail(d.where, "a member's type is incomplete");
    st->checksum = d.hasChecksum ? d.checksum : TvIdlChecksumOf(kTvKindStruct, st);
    return {kTvKindStruct, st};
  }
  if (d.kind == kTvKindEnum) {
    auto& values = s->values.emplace_back();
    for (auto& [name, value] : d.values) values.push_back({name.c_str(), value});
    s->enums.push_back({d.id, d.name.c_str(), 0, 0, {static_cast<uint32_t>(values.size()), values.data()}});
    TvBusEnum* e = &s->enums.back();
    e->checksum = d.hasChecksum ? d.checksum : TvIdlChecksumOf(kTvKindEnum, e);
    return {kTvKindEnum, e};
  }
  auto& states = s->states.emplace_back();
  for (StateDesc& st : d.states) {
    auto& trs = s->transitions.emplace_back();
    for (TransitionDesc& tr : st.transitions) {
      uint32_t next = 0;
      int64_t v;
      if (ParseNumber(tr.next, &v)) {
        next = static_cast<uint32_t>(v);
      } else {
        size_t k = 0;
        while (k < d.states.size() && d.states[k].name != tr.next) k++;
        if (k == d.states.size()) Fail(d.where, "unknown state '" + tr.next + "'");
        next = static_cast<uint32_t>(k);
      }
      trs.push_back({tr.direction, Resolve(ids, tr.message, d.where), next, tr.flags});
    }
    states.push_back({st.name.c_str(), {static_cast<uint32_t>(trs.size()), trs.data()}});
  }
  s->protocols.push_back({d.id, d.name.c_str(), 0, {static_cast<uint32_t>(states.size()), states.data()}});
  TvBusProtocol* p = &s->protocols.back();
  p->checksum = d.hasChecksum ? d.checksum : TvIdlChecksumOf(kTvKindProtocol, p);
  return {kTvKindProtocol, p};
}

std::string ReadAll(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) Fail(path, strerror(errno));
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

void WriteOut(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir + "/" + name + ".tvbin";
  ZelStatus st = TvIdlWriteFile(path.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size()));
  if (st != kZelOk) Fail(path, "cannot write (" + std::string(strerror(errno)) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir;
  std::vector<const char*> inputs;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      outDir = argv[++i];
    else if (argv[i][0] == '-')
      Fail("usage", "tvidlc -o OUTDIR FILE.idl...");
    else
      inputs.push_back(argv[i]);
  }
  if (outDir.empty() || inputs.empty()) Fail("usage", "tvidlc -o OUTDIR FILE.idl...");

  std::vector<TypeDesc> types;
  for (const char* input : inputs) Parser(Tokenize(input, ReadAll(input))).ParseAll(&types);

  std::map<std::string, uint32_t> ids = {{"TvBusStructMember", kTvBusStructMemberId},
                                         {"TvBusStruct", kTvBusStructId}};
  std::map<uint32_t, std::string> seen = {{kTvBusStructMemberId, "TvBusStructMember"},
                                          {kTvBusStructId, "TvBusStruct"}};
  for (const TypeDesc& d : types) {
    if (!ids.emplace(d.name, d.id).second) Fail(d.where, "type name '" + d.name + "' declared twice");
    if (!seen.emplace(d.id, d.name).second) Fail(d.where, "type id of '" + d.name + "' already used");
  }

  Storage storage;
  std::vector<Built> built;
  for (TypeDesc& d : types) built.push_back(Build(d, ids, &storage));

  // Each file's header names the checksum of its kind's record definition.
  std::map<uint32_t, uint32_t> kindChecksum = {{kTvKindStruct, kTvBusStructChecksum}};
  for (size_t i = 0; i < types.size(); i++)
    if (built[i].kind == kTvKindStruct && (types[i].id == kTvKindEnum || types[i].id == kTvKindProtocol))
      kindChecksum[types[i].id] = static_cast<TvBusStruct*>(built[i].data)->checksum;

  mkdir(outDir.c_str(), 0755);
  for (size_t i = 0; i < types.size(); i++) {
    auto kc = kindChecksum.find(built[i].kind);
    if (kc == kindChecksum.end()) Fail(types[i].where, "the record definition of its kind is not among the inputs");
    std::string bytes;
    if (TvIdlEncodeDefinition(built[i].kind, kc->second, built[i].data, &bytes) != kZelOk)
      Fail(types[i].where, "cannot encode");
    char idName[16];
    snprintf(idName, sizeof idName, "0x%lx", static_cast<unsigned long>(types[i].id));
    WriteOut(outDir, idName, bytes);
    WriteOut(outDir, types[i].name, bytes);
  }
  return 0;
}

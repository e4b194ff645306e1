/*
 * Answers lookups and enumerations over four sections of the network file in the C library's netdb
 * structures. A direct lookup loads its section, finds and parses an entry, and passes it to a
 * Fill function that copies it into the family's one static record. Enumerations advance the
 * configuration module's shared cursor instead and pass over entries whose value does not parse.
 * Records, current file and cursor are shared and no lock is taken here, so calls from several
 * threads need ordering by the caller.
 */
#include "runtime/zelnetconfig.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"
#include "runtime/zelconfig.h"

const char kZelNetworkConfigPath[] = "/etc/keluconfig/network";

namespace {

const char kHost[] = "host";
const char kProto[] = "proto";
const char kService[] = "service";
const char kNetwork[] = "network";

// The network file with the section loaded, or null. Lookups leave the
// enumeration cursor alone.
ZelConfigFile* Section(const char* section) {
  ZelConfigOpen(kZelNetworkConfigPath);
  ZelConfigFile* file = ZelConfigCurrent();
  return file && file->Load(section) ? file : nullptr;
}

void SetEnt(const char* section) {
  ZelConfigOpen(kZelNetworkConfigPath);
  ZelConfigSelectSection(section);
  ZelConfigRewind();
}

// The next entry of the section; the enumeration starts afresh when another
// file or section has become current since.
int32_t NextEnt(const char* section, const char** key, const char** value) {
  ZelConfigFile* file = ZelConfigCurrent();
  // Going on from the last entry needs both the file and the section unchanged. Reading two hosts,
  // then a protocol, then a host again therefore gives the first host once more.
  if (!file || file->Path() != KeluPath(kZelNetworkConfigPath) || !file->HasSection() ||
      file->Section() != section)
    SetEnt(section);
  return ZelConfigNext(key, value);
}

// Four decimal numbers of 0 to 255 joined by "."; nothing else.
int32_t ParseAddress(const char* text, uint8_t out[4]) {
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return 0;
    int32_t value = 0;
    int32_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
      value = value * 10 + (*p - '0');
      // digits does not yet count the current one, so a fourth digit is refused whatever the
      // value: "001" gives 1, "0001" fails. Leading zeros do not mean octal here, so "010" is 10.
      if (value > 255 || digits >= 3) return 0;
    }
    // Refuses an empty part, as in "1..2.3".
    if (digits == 0) return 0;
    out[i] = static_cast<uint8_t>(value);
  }
  return *p == '\0';
}

// A number read with base detection (so "0x" and "0" prefixes work), whole.
int32_t ParseNumber(const char* text, long long low, long long high, long long* out) {
  if (!text || !*text) return 0;
  // strtoll tells of overflow through errno and does not clear it on success, so an older error
  // would otherwise spoil a good number.
  errno = 0;
  char* end = nullptr;
  long long value = strtoll(text, &end, 0);
  // "0x10" gives 16 and "010" gives 8, while "12a" fails because end stops at the "a".
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return 0;
  *out = value;
  return 1;
}

// "port/protocol".
int32_t ParseService(const char* text, int32_t* port, std::string* protocol) {
  const char* slash = strchr(text, '/');
  // Both sides of the slash must have text.
  if (!slash || slash == text || !slash[1]) return 0;
  int32_t value = 0;
  for (const char* p = text; p < slash; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + (*p - '0');
    // Checked at each digit, so value never passes 655359 and can't overflow. "80/tcp" gives port
    // 80 and protocol "tcp".
    if (value > 65535) return 0;
  }
  *port = value;
  protocol->assign(slash + 1);
  return 1;
}

// Owns the storage its record points into. The single alias slot holds the closing null of an
// empty list; the address list has room for one address and its null.
struct HostRecord {
  hostent record;
  std::string name;
  char* aliases[1];
  char* addresses[2];
  uint8_t address[4];
} hostG;

struct ProtoRecord {
  protoent record;
  std::string name;
  char* aliases[1];
} protoG;

struct ServRecord {
  servent record;
  std::string name;
  std::string protocol;
  char* aliases[1];
} servG;

struct NetRecord {
  netent record;
  std::string name;
  char* aliases[1];
} netG;

hostent* FillHost(const char* name, const uint8_t address[4]) {
  hostG.name = name;
  memcpy(hostG.address, address, 4);
  hostG.aliases[0] = nullptr;
  hostG.addresses[0] = reinterpret_cast<char*>(hostG.address);
  hostG.addresses[1] = nullptr;
  // Taken after the name is assigned, because assignment may move the string's storage. The other
  // Fill functions keep the same order.
  hostG.record.h_name = hostG.name.data();
  hostG.record.h_aliases = hostG.aliases;
  hostG.record.h_addrtype = AF_INET;
  hostG.record.h_length = 4;
  hostG.record.h_addr_list = hostG.addresses;
  return &hostG.record;
}

protoent* FillProto(const char* name, int32_t number) {
  protoG.name = name;
  protoG.aliases[0] = nullptr;
  protoG.record.p_name = protoG.name.data();
  protoG.record.p_aliases = protoG.aliases;
  protoG.record.p_proto = number;
  return &protoG.record;
}

servent* FillServ(const char* name, int32_t port, const std::string& protocol) {
  servG.name = name;
  servG.protocol = protocol;
  servG.aliases[0] = nullptr;
  servG.record.s_name = servG.name.data();
  servG.record.s_aliases = servG.aliases;
  servG.record.s_port = htons(static_cast<uint16_t>(port));
  servG.record.s_proto = servG.protocol.data();
  return &servG.record;
}

netent* FillNet(const char* name, uint32_t number) {
  netG.name = name;
  netG.aliases[0] = nullptr;
  netG.record.n_name = netG.name.data();
  netG.record.n_aliases = netG.aliases;
  netG.record.n_addrtype = AF_INET;
  // Stored without a byte swap: netent holds n_net in host byte order, unlike s_port above.
  netG.record.n_net = number;
  return &netG.record;
}

}  // namespace

// --- hosts ---

hostent* ZelGetHostByName(const char* name) {
  // A null name, a section that does not load, an absent entry and a malformed address all end in
  // the same not-found answer.
  ZelConfigFile* file = name ? Section(kHost) : nullptr;
  const char* value = file ? file->Get(name) : nullptr;
  uint8_t address[4];
  if (!value || !ParseAddress(value, address)) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
  }
  return FillHost(name, address);
}

hostent* ZelGetHostByAddr(const void* address, socklen_t length, int type) {
  if (!address || length != 4 || type != AF_INET) {
    h_errno = NO_DATA;
    return nullptr;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(address);
  // Four numbers of up to three digits, three dots and the terminator fill exactly 16.
  char text[16];
  snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  ZelConfigFile* file = Section(kHost);
  const char* key = file ? file->FindKey(text) : nullptr;
  if (!key) {
    h_errno = NO_DATA;
    return nullptr;
  }
  return FillHost(key, bytes);
}

// The argument is ignored, as in the other Set functions; the call only selects the section and
// rewinds.
void ZelSetHostEnt(int) { SetEnt(kHost); }

hostent* ZelGetHostEnt() {
  const char* key;
  const char* value;
  uint8_t address[4];
  while (NextEnt(kHost, &key, &value))
    if (ParseAddress(value, address)) return FillHost(key, address);
  return nullptr;
}

void ZelEndHostEnt() { ZelConfigEnd(); }

// --- protocols ---

protoent* ZelGetProtoByName(const char* name) {
  ZelConfigFile* file = name ? Section(kProto) : nullptr;
  const char* value = file ? file->Get(name) : nullptr;
  long long number;
  // The limits keep the cast to int32_t below from changing the number.
  if (!value || !ParseNumber(value, INT_MIN, INT_MAX, &number)) return nullptr;
  return FillProto(name, static_cast<int32_t>(number));
}

protoent* ZelGetProtoByNumber(int number) {
  char text[16];
  // The search is for the number's decimal text. An entry written "0x11" is read as 17 by name,
  // but the text looked for here is "17".
  snprintf(text, sizeof text, "%d", number);
  ZelConfigFile* file = Section(kProto);
  const char* key = file ? file->FindKey(text) : nullptr;
  return key ? FillProto(key, number) : nullptr;
}

void ZelSetProtoEnt(int) { SetEnt(kProto); }

protoent* ZelGetProtoEnt() {
  const char* key;
  const char* value;
  long long number;
  while (NextEnt(kProto, &key, &value))
    if (ParseNumber(value, INT_MIN, INT_MAX, &number)) return FillProto(key, static_cast<int32_t>(number));
  return nullptr;
}

void ZelEndProtoEnt() { ZelConfigEnd(); }

// --- services ---

servent* ZelGetServByName(const char* name, const char* protocol) {
  ZelConfigFile* file = name ? Section(kService) : nullptr;
  if (!file) return nullptr;
  int32_t port;
  std::string entryProtocol;
  // Walks the entries itself so that a name with the wrong protocol does not end the search: given
  // "echo 7/tcp" and then "echo 7/udp", asking for "udp" passes over the first.
  for (const ZelConfigFile::Entry& e : file->Entries()) {
    if (e.key != name || !ParseService(e.value.c_str(), &port, &entryProtocol)) continue;
    if (protocol && entryProtocol != protocol) continue;
    return FillServ(e.key.c_str(), port, entryProtocol);
  }
  return nullptr;
}

servent* ZelGetServByPort(int port, const char* protocol) {
  ZelConfigFile* file = Section(kService);
  if (!file) return nullptr;
  // The cast keeps the low 16 bits, where a port in network byte order sits.
  int32_t wanted = ntohs(static_cast<uint16_t>(port));
  int32_t entryPort;
  std::string entryProtocol;
  for (const ZelConfigFile::Entry& e : file->Entries()) {
    // Compares parsed numbers instead of text, so an entry "080/tcp" also answers for port 80.
    if (!ParseService(e.value.c_str(), &entryPort, &entryProtocol) || entryPort != wanted) continue;
    if (protocol && entryProtocol != protocol) continue;
    return FillServ(e.key.c_str(), entryPort, entryProtocol);
  }
  return nullptr;
}

void ZelSetServEnt(int) { SetEnt(kService); }

servent* ZelGetServEnt() {
  const char* key;
  const char* value;
  int32_t port;
  std::string protocol;
  while (NextEnt(kService, &key, &value))
    if (ParseService(value, &port, &protocol)) return FillServ(key, port, protocol);
  return nullptr;
}

void ZelEndServEnt() { ZelConfigEnd(); }

// --- networks ---

netent* ZelGetNetByName(const char* name) {
  ZelConfigFile* file = name ? Section(kNetwork) : nullptr;
  const char* value = file ? file->Get(name) : nullptr;
  long long number;
  // The range takes in both signed and unsigned 32-bit spellings: "-1" and "4294967295" both
  // become 0xffffffff.
  if (!value || !ParseNumber(value, INT32_MIN, UINT32_MAX, &number)) return nullptr;
  return FillNet(name, static_cast<uint32_t>(number));
}

netent* ZelGetNetByAddr(uint32_t network, int type) {
  if (type != AF_INET) return nullptr;
  char text[16];
  // Passing through int32_t makes numbers with the top bit set negative, so 0xffffffff is looked
  // for as "-1". The longest text, "-2147483648", fits with its terminator in 12 characters.
  snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(network)));
  ZelConfigFile* file = Section(kNetwork);
  const char* key = file ? file->FindKey(text) : nullptr;
  return key ? FillNet(key, network) : nullptr;
}

void ZelSetNetEnt(int) { SetEnt(kNetwork); }

// Accepts either spelling of a number, as ZelGetNetByName does, since the value is parsed here and
// not matched as text.
netent* ZelGetNetEnt() {
  const char* key;
  const char* value;
  long long number;
  while (NextEnt(kNetwork, &key, &value))
    if (ParseNumber(value, INT32_MIN, UINT32_MAX, &number)) return FillNet(key, static_cast<uint32_t>(number));
  return nullptr;
}

void ZelEndNetEnt() { ZelConfigEnd(); }

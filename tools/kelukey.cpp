// Presses keys on a running box as its remote or front panel would: asks
// the simulated front panel to send the packets.
//
//   kelukey [-d device] [-a address] KEY...   "PLAY", "UP:1200" (held ms), "125" (digits);
//                                             NEC codes, the Sony remote's for keys NEC lacks
//   kelukey [-d device] -f BUTTONS...         front-panel button bits ("0x4", "4:800")
//   kelukey [-d device] [-a address] [-f]     the same words from standard input
//   kelukey [-d device] status                LEDs, micro version, blasts
//   kelukey --virtual [-g group] [KEY...]     the same keys as the virtual remote "Remote"
//   kelukey --grab KEY...                     holds the keys over the bus, prints their events
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "events/TvBusTransport.h"
#include "events/tvmarshalcallouts.h"
#include "input/keluremote.h"
#include "input/tvremoteprotocol.h"
#include "input/usersource.h"
#include "platform/frontpanel.h"
#include "runtime/mempool.h"
#include "runtime/zelsocket.h"
#include "runtime/zelthread.h"

namespace {

// More than the box's release window, so that two words are two presses.
constexpr useconds_t kBetweenUs = 300000;

void Usage() {
  fprintf(stderr,
          "usage: kelukey [-d device] [-a address] [-f] [KEY[:ms]...]\n"
          "       kelukey [-d device] status\n"
          "       kelukey --virtual [-g group] [KEY[:ms]...]\n"
          "       kelukey --grab KEY...\n"
          "KEY is a key name (PLAY, UP, NUM1, ...) or digits (125); with -f, front-panel\n"
          "button bits. Without keys, words are read from standard input.\n");
}

// Gives two lowercase digits per byte with no separators, so {0x80, 0x05} becomes "8005". The
// buffer holds the two digits and their terminating zero.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) snprintf(b, sizeof b, "%02x", v), s += b;
  return s;
}

// Asks the panel to send one packet, then waits until the next one may follow. Any answer but
// exactly "ok" is a failure: it is reported, and false lets the callers stop the remaining words.
bool Send(const std::string& device, const std::vector<uint8_t>& packet, int holdMs) {
  std::string answer = KeluFrontPanelControl("send " + Hex(packet) + " " + std::to_string(holdMs), device);
  if (answer != "ok") {
    fprintf(stderr, "kelukey: the front panel at %s does not answer%s%s\n", device.c_str(),
            answer.empty() ? "" : ": ", answer.c_str());
    return false;
  }
  // The pause covers the hold as well as the gap: a hold of 1200 ms sleeps 1 500 000 us. Without
  // the hold in it, the next word could start while this key is still down.
  usleep(static_cast<useconds_t>(holdMs) * 1000 + kBetweenUs);
  return true;
}

// A header byte with the top bit set and the packet type below it, then the five bytes made from
// the key's code and the address. The key is not checked here; for named keys Press first makes
// sure that the code is not 0.
std::vector<uint8_t> NecPacket(TvKeyCode key, int address) {
  uint8_t p[5];
  MicroNecBytes(NecCodeForKey(key), address, p);
  return {0x80 | IRPACK_NEC, p[0], p[1], p[2], p[3], p[4]};
}

// One word; false when it names nothing or the panel does not answer.
bool Press(const std::string& device, const std::string& word, int address, bool panel) {
  // "UP:1200" splits into the name "UP" and a hold of 1200. Without a colon, or with no number
  // after it, the hold is 0.
  std::string name = word;
  int hold = 0;
  size_t colon = word.find(':');
  if (colon != std::string::npos) {
    name = word.substr(0, colon);
    hold = atoi(word.c_str() + colon + 1);
  }
  if (panel) {
    char* end = nullptr;
    // Base 0 takes hexadecimal, decimal and octal alike: "0x4" and "4" are the same button, "010"
    // is 8. Text left over after the number makes the word bad.
    unsigned long bits = strtoul(name.c_str(), &end, 0);
    // Each data byte carries 7 bits; the box reads p1 + p2 x 256 + ...
    if (name.empty() || *end != 0 || bits == 0 || (bits & 0x80808080ul) != 0 || bits > 0xFFFFFFFFul) {
      fprintf(stderr, "kelukey: bad button bits %s\n", name.c_str());
      return false;
    }
    std::vector<uint8_t> p = {0x80 | IRPACK_FRONTPANEL};
    // Lowest byte first: 0x0102 gives 0x02, 0x01, 0, 0. The check above has already refused any
    // value with a byte's top bit set, so the mask drops no button.
    for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>((bits >> (8 * i)) & 0x7F));
    // Fills the packet to a header and five data bytes, the length the NEC and Sony packets have
    // too.
    p.push_back(0);
    return Send(device, p, hold);
  }
  // Each digit is a press of its own with the full hold and pause, so "125" sends three packets.
  // The empty name is tested first because all_of is true for an empty range. The digit keys'
  // codes must be consecutive from TVKEY_NUM0.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isdigit(c); })) {
    for (char c : name)
      if (!Send(device, NecPacket(TVKEY_NUM0 + (c - '0'), address), hold)) return false;
    return true;
  }
  for (char& c : name) c = static_cast<char>(toupper(c));
  TvKeyCode key = TvKeyFromName(name.c_str());
  // A code of 0 marks a key without an NEC code; such a key falls through to the Sony table.
  if (key != TVKEY_NONE && NecCodeForKey(key) != 0) return Send(device, NecPacket(key, address), hold);
  // Keys the NEC remote lacks (NOWSHOWING) come from the Sony one.
  uint8_t p[5];
  // The order matters: an unknown name stops at the first test, and p is read only after the
  // lookup has returned true and filled it.
  if (key == TVKEY_NONE || !SonyStandAloneBytesForKey(key, p)) {
    fprintf(stderr, "kelukey: no remote key %s\n", name.c_str());
    return false;
  }
  // The address given with -a plays no part in a Sony packet.
  return Send(device, {0x80 | IRPACK_SONY20, p[0], p[1], p[2], p[3], p[4]}, hold);
}

// Parses an answer of the form "ok name=value name=value ..." and skips field names it doesn't
// know. Returns 1 only when the status request itself fails; a failed blast request just has its
// answer printed.
int Status(const std::string& device) {
  std::string s = KeluFrontPanelControl("status", device);
  // An answer shorter than three characters compares unequal, so the substr(3) below has a full
  // prefix to skip.
  if (s.compare(0, 3, "ok ") != 0) {
    fprintf(stderr, "kelukey: the front panel at %s does not answer\n", device.c_str());
    return 1;
  }
  std::istringstream in(s.substr(3));
  std::string field;
  int blasts = 0;
  while (in >> field) {
    // In a field without '=', eq is npos and eq + 1 wraps to 0, so key and value both become the
    // whole field.
    size_t eq = field.find('=');
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "leds") {
      // The value is a hexadecimal bit mask: "5" prints LEDs 0 and 2.
      unsigned leds = static_cast<unsigned>(strtoul(value.c_str(), nullptr, 16));
      printf("LEDs:");
      for (int n = 0; n < 8; n++)
        if (leds & (1u << n)) printf(" %d", n);
      printf("\n");
    } else if (key == "version") {
      printf("Micro version: %s\n", value.c_str());
    } else if (key == "versions") {
      // The box asks once it has opened its line: a key sent before is flushed.
      printf("Version requests: %s\n", value.c_str());
    } else if (key == "blasts") {
      blasts = atoi(value.c_str());
      printf("Blasts: %d\n", blasts);
    }
  }
  // Blasts are fetched one request at a time, numbered from 0. Without a "blasts" field the count
  // stays 0 and nothing is asked.
  for (int i = 0; i < blasts; i++) {
    std::string b = KeluFrontPanelControl("blast " + std::to_string(i), device);
    printf("Blast %d: %s\n", i, b.compare(0, 3, "ok ") == 0 ? b.c_str() + 3 : b.c_str());
  }
  return 0;
}

// --- the virtual remote ---

// The peer of the box's virtual remote, once it has connected.
ZelSocket* gVirtualPeer = nullptr;

// A record is four bytes: the key code's high byte, its low byte, the source, and 1 for press or 0
// for release. gVirtualPeer must be set, which Virtual does before it handles the first word.
bool SendRecord(TvKeyCode key, bool press) {
  uint8_t r[4] = {static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key), kKeySourceRemote, press ? uint8_t{1} : uint8_t{0}};
  if (gVirtualPeer->Send(r, sizeof r) != kZelOk) {
    fprintf(stderr, "kelukey: the virtual remote went away\n");
    return false;
  }
  return true;
}

// Here the pause lies between press and release, so even a hold of 0 keeps the key down for 300
// ms. The release is followed at once by the next key's press. If the press cannot be sent, no
// release is tried.
bool VirtualKey(TvKeyCode key, int holdMs) {
  if (!SendRecord(key, true)) return false;
  usleep(static_cast<useconds_t>(holdMs) * 1000 + kBetweenUs);
  return SendRecord(key, false);
}

// A word as records: a key name or digits, held for its milliseconds.
bool VirtualPress(const std::string& word) {
  std::string name = word;
  int hold = 0;
  size_t colon = word.find(':');
  if (colon != std::string::npos) {
    name = word.substr(0, colon);
    hold = atoi(word.c_str() + colon + 1);
  }
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isdigit(c); })) {
    for (char c : name)
      if (!VirtualKey(TVKEY_NUM0 + (c - '0'), hold)) return false;
    return true;
  }
  for (char& c : name) c = static_cast<char>(toupper(c));
  TvKeyCode key = TvKeyFromName(name.c_str());
  // The box drops codes above its last key event.
  if (key == TVKEY_NONE || key > kTvKeyMaxEvent) {
    fprintf(stderr, "kelukey: no remote key %s\n", name.c_str());
    return false;
  }
  return VirtualKey(key, hold);
}

// Arguments win over standard input. Input is read to its end before anything is returned, so
// Virtual sends no key until the input closes, unlike main's own loop. A word starting with '#'
// discards the rest of its line.
std::vector<std::string> Words(const std::vector<std::string>& args) {
  if (!args.empty()) return args;
  std::vector<std::string> words;
  std::string w;
  while (std::cin >> w) {
    if (w[0] == '#') {
      std::getline(std::cin, w);
      continue;
    }
    words.push_back(w);
  }
  return words;
}

int Virtual(ZelMempool* pool, const std::vector<std::string>& args) {
  ref<ZelServer> server;
  if (ZelServer::CreateUnix(pool, "Remote", &server) != kZelOk) {
    fprintf(stderr, "kelukey: cannot serve \"Remote\"\n");
    return 1;
  }
  printf("Serving %s\n", server->Name());
  // Flushed before the wait in Accept, so that a reader on a pipe learns the socket's name in time
  // to connect to it.
  fflush(stdout);
  ref<ZelSocket> peer;
  if (server->Accept(&peer) != kZelOk) {
    fprintf(stderr, "kelukey: no virtual remote connected\n");
    return 1;
  }
  // A borrowed pointer: peer keeps the reference, and the pointer is cleared below before peer
  // goes out of scope.
  gVirtualPeer = peer.get();
  int rc = 0;
  for (const std::string& w : Words(args))
    if (!VirtualPress(w)) {
      rc = 1;
      break;
    }
  gVirtualPeer = nullptr;
  return rc;
}

// --- grabbing keys over the bus ---

struct Grabbed {
  // Counts the answers to the key request; the first one ends the retries in Grab.
  int responses = 0;
  // Set by OnGrabClose; once it is set, Grab neither waits on the session nor closes it.
  bool closed = false;
};

const char* BusKeyName(int32_t busKey) {
  TvKeyCode code = TvRemoteKeyOfBusKey(busKey);
  const char* name = code == TVKEY_NONE ? "TVKEY_NONE" : TvKeyEventToString(code);
  return strncmp(name, "TVKEY_", 6) == 0 ? name + 6 : name;
}

// Runs for messages arriving while Grab processes bus events; userData is Grab's own Grabbed. The
// unmarshalled message belongs to this function and is freed through the same callouts at the end,
// also for types it prints nothing about.
ZelStatus OnGrabMessage(TvBusSession* s, uint32_t length, void* payload, void* userData) {
  auto* g = static_cast<Grabbed*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(s));
  uint32_t type = TvStreamTypeId(payload, length);
  void* message = nullptr;
  ZelStatus status = TvUnmarshal(callouts, payload, length, &message);
  if (status != kZelOk) return status;
  if (type == kTvRemoteResponseId) {
    auto* m = static_cast<TvRemoteResponse*>(message);
    printf("%s:", m->fRequestGranted ? "Granted" : "Partly granted");
    for (uint32_t i = 0; i < m->vGrantedKey.count; i++) printf(" %s", BusKeyName(m->vGrantedKey.elements[i]));
    printf("\n");
    g->responses++;
  } else if (type == kTvRemoteEventId) {
    auto* m = static_cast<TvRemoteEvent*>(message);
    if (!m->fKeyPress)
      printf("release %s\n", BusKeyName(m->keyCode));
    else if (m->nRepeat == 0)
      printf("press %s\n", BusKeyName(m->keyCode));
    else
      printf("repeat %s %d\n", BusKeyName(m->keyCode), static_cast<int>(m->nRepeat));
  }
  fflush(stdout);
  callouts->free(message, callouts->userData);
  return kZelOk;
}

void OnGrabClose(TvBusSession*, void* userData) { static_cast<Grabbed*>(userData)->closed = true; }

// Checks every name before it touches the bus, so one bad name returns 2 with nothing grabbed.
// Then it opens a session, requests the keys and prints events until the session or the bus ends.
// Returns 1 when there is no bus or no component answers.
int Grab(ZelMempool* pool, const std::vector<std::string>& names) {
  std::vector<int32_t> keys;
  for (std::string name : names) {
    for (char& c : name) c = static_cast<char>(toupper(c));
    int32_t bus = TvRemoteBusKey(TvKeyFromName(name.c_str()));
    if (bus == kTvRemoteNoBusKey) {
      fprintf(stderr, "kelukey: %s is no bus key\n", name.c_str());
      return 2;
    }
    keys.push_back(bus);
  }
  if (keys.empty()) {
    Usage();
    return 2;
  }
  TvMarshalCallouts* callouts = TvNewMarshalCalloutsWithLookup(pool, &TvRemoteLookup, nullptr);
  TvBusConnection* connection = nullptr;
  if (TvBusConnect(callouts, &connection) != kZelOk) {
    fprintf(stderr, "kelukey: no service bus\n");
    TvReleaseMarshalCallouts(callouts);
    return 1;
  }
  // The component may not have registered yet: a refused session is opened
  // again, for about ten seconds.
  Grabbed g;
  TvBusSession* session = nullptr;
  ZelStatus status = kZelOk;
  // A session refused at once costs only the 100 ms sleep below, which gives the ten seconds over
  // 100 attempts. One that stays open but silent is waited on for up to 10 x 100 ms before it is
  // closed and tried again.
  for (int attempt = 0; attempt < 100 && g.responses == 0; attempt++) {
    // Clears the closed flag of the attempt before; left set, it would end this attempt's wait
    // before its first event.
    g = Grabbed();
    status = TvBusOpenSession(connection, kTvRemoteProtocolId, kTvRemoteProtocolChecksum, &OnGrabMessage,
                              &OnGrabClose, &g, nullptr, &session);
    TvRemoteRequest request = {{static_cast<uint32_t>(keys.size()), keys.data()}};
    if (status == kZelOk) status = TvBusSendMessage(session, kTvRemoteRequestId, &request);
    for (int wait = 0; status == kZelOk && wait < 10 && g.responses == 0 && !g.closed; wait++) {
      ZelTime timeout(100 * 1000 * 1000LL);
      ZelStatus s = TvBusProcessOneEvent(connection, &timeout);
      // A timeout just means that nothing came within 100 ms; other errors end the wait.
      if (s != kZelOk && s != errTvBusTimeout) status = s;
    }
    if (g.responses == 0) {
      if (status == kZelOk && !g.closed) TvBusCloseSession(session);
      session = nullptr;
      // A socket error concerns the connection all sessions share, so opening another would not
      // help. Other errors are reset and retried.
      if (status == errTvBusSocket) break;
      status = kZelOk;
      usleep(100000);
    }
  }
  int rc = 0;
  if (g.responses == 0) {
    fprintf(stderr, "kelukey: no remote component on the bus\n");
    rc = 1;
  } else {
    // Events until the component ends the session or the bus goes away.
    while (!g.closed) {
      ZelStatus s = TvBusProcessOneEvent(connection, nullptr);
      if (s != kZelOk && s != errTvBusTimeout) break;
    }
    if (!g.closed) TvBusCloseSession(session);
  }
  // The connection uses the callouts, so it goes first.
  TvBusDisconnect(connection);
  TvReleaseMarshalCallouts(callouts);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (strcmp(argv[1], "--grab") == 0 || strcmp(argv[1], "--virtual") == 0)) {
    // Both words start with "--", so the third character tells them apart: 'g' for --grab, 'v' for
    // --virtual.
    bool grab = argv[1][2] == 'g';
    std::vector<std::string> args(argv + 2, argv + argc);
    if (!grab && args.size() >= 2 && args[0] == "-g") {
      // The box's process group names its sockets.
      ZelThread::SetCurrentGroupId(atoi(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    }
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("kelukey", 1 << 20, nullptr, &pool) != kZelOk) return 1;
    ZelThread::SetCurrentPool(pool);
    return grab ? Grab(pool, args) : Virtual(pool, args);
  }
  // A REMOTE_DEVICE that is set and not empty replaces the default device; -d, parsed later,
  // overrides both.
  std::string device = getenv("REMOTE_DEVICE") && *getenv("REMOTE_DEVICE") ? getenv("REMOTE_DEVICE")
                                                                            : kFrontPanelDevice;
  int address = 0;
  bool panel = false;
  int opt;
  while ((opt = getopt(argc, argv, "d:a:fh")) != -1) {
    switch (opt) {
      case 'd': device = optarg; break;
      // Keeps the low four bits, so the address is 0 to 15: "18" becomes 2.
      case 'a': address = atoi(optarg) & 0xF; break;
      case 'f': panel = true; break;
      default: Usage(); return opt == 'h' ? 0 : 2;
    }
  }
  // Checked after the options, so -d applies to status too. The word counts only in first place;
  // later it would be taken as a key name.
  if (optind < argc && strcmp(argv[optind], "status") == 0) return Status(device);
  std::vector<std::string> words(argv + optind, argv + argc);
  if (words.empty()) {
    std::string w;
    // Each word is pressed as soon as it is read, so another program can drive the keys through a
    // pipe. The first word that fails ends the run with 1.
    while (std::cin >> w) {
      if (w[0] == '#') {
        std::getline(std::cin, w);
        continue;
      }
      if (!Press(device, w, address, panel)) return 1;
    }
    return 0;
  }
  for (const std::string& w : words)
    if (!Press(device, w, address, panel)) return 1;
  return 0;
}

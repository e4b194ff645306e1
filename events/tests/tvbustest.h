#pragma once
// The bus tests' common ground: the switcher in a forked child (default
// keys, so "KELU_KEY" of a personality gets a bus client in), plain
// callouts over malloc with a small test protocol, and stream payloads
// built by hand.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "events/TvBusTransport.h"
#include "events/evtswitcher.h"
#include "events/tests/switcherpeer.h"
#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace bustest {

// Protocol 0x20001: state 0 "Start" takes 0x20010 (to 1) and the flagged
// 0x20012 (to 2, checked but not delivered); state 2 takes 0x20014 (to 1);
// state 1 "Reply" answers 0x20011 (to 0). 0x20002 is a protocol nobody serves.
constexpr uint32_t kProto = 0x20001;
constexpr uint32_t kUnserved = 0x20002;
constexpr uint32_t kRequest = 0x20010, kReply = 0x20011, kFlagged = 0x20012, kRequest2 = 0x20014;

inline TvBusProtocolTransition gStart[] = {{kTvBusDirReceive, kRequest, 1, 0},
                                           {kTvBusDirReceive, kFlagged, 2, kTvBusFlagNotDelivered}};
inline TvBusProtocolTransition gReplyState[] = {{kTvBusDirSend, kReply, 0, 0}};
inline TvBusProtocolTransition gFlaggedState[] = {{kTvBusDirReceive, kRequest2, 1, 0}};
inline TvBusProtocolState gStates[] = {{"Start", {2, gStart}},
                                       {"Reply", {1, gReplyState}},
                                       {"Flagged", {1, gFlaggedState}}};
inline TvBusProtocol gProtocol = {kProto, "TestProto", 0x1234, {3, gStates}};
inline TvBusProtocol gUnserved = {kUnserved, "Unserved", 0x5678, {3, gStates}};

inline std::atomic<int> gAllocs{0};
inline void* Alloc(size_t size, void*) {
  gAllocs++;
  return malloc(size ? size : 1);
}
inline void Free(void* p, void*) { free(p); }
inline void* Lookup(void* user, uint32_t id, uint32_t* kind) {
  if (id == kProto || id == kUnserved) {
    if (*kind != kTvBusKindProtocol) return nullptr;
    return id == kProto ? &gProtocol : &gUnserved;
  }
  return TvIdlBusDebugLookup(user, id, kind);
}
inline TvMarshalCallouts gCallouts = {nullptr, Alloc, Free, Lookup};

// magic, type id, checksum 0, then the words.
inline std::vector<uint8_t> Stream(uint32_t type, std::vector<uint32_t> words = {}) {
  std::vector<uint8_t> s(12 + 4 * words.size());
  EvtPutWireWord(s.data(), 0, kTvBusStreamMagic);
  EvtPutWireWord(s.data(), 4, type);
  for (size_t i = 0; i < words.size(); i++) EvtPutWireWord(s.data(), 12 + 4 * i, words[i]);
  return s;
}
inline uint32_t Word(const void* payload, size_t offset) {
  return EvtGetWireWord(static_cast<const uint8_t*>(payload), offset);
}

using switchertest::ReadAll;
using switchertest::WriteAll;

// True when the peer closed (or reset) within ms.
inline bool PeerClosed(int fd, int ms = kelutest::kPatienceMs) {
  pollfd pf = {fd, POLLIN, 0};
  if (poll(&pf, 1, ms) != 1) return false;
  char c;
  return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

class BusSwitcherTest : public switchertest::ForkedSwitcherTest {
 protected:
  void SetUp() override {
    setenv("kelukeys", "false", 1);
    unsetenv("TVBUS_SERVER");
    ForkedSwitcherTest::SetUp();
  }

  // The production pool (1 MiB), so the tests meet the limits the box has.
  void StartSwitcher() { ForkedSwitcherTest::StartSwitcher({}, 0x100000); }
  bool SwitcherAlive() { return waitpid(switcher_, nullptr, WNOHANG) == 0; }

  // A raw connection with a finished handshake; its connection id in *id.
  int RawBus(const char* personality, uint32_t* id, uint32_t transport = EVT_TRANSPORT_BUS) {
    int fd = Connect();
    if (fd < 0) return -1;
    EvtHandshake h;
    h.transport = transport;
    EvtDecodeKey(personality ? KeluDefaultKey(personality) : nullptr, h.key);
    if (!switchertest::SendHandshake(fd, h)) return -1;
    if (transport != EVT_TRANSPORT_BUS) return fd;
    uint8_t reply[kEvtHandshake2Size];
    if (!ReadAll(fd, reply, sizeof reply)) return -1;
    *id = EvtDecodeHandshake2(reply);
    return fd;
  }
  static bool SendMessage(int fd, const TvBusHeader& h, const std::vector<uint8_t>& body) {
    uint8_t image[kTvBusHeaderSize];
    TvBusEncodeHeader(h, image);
    return WriteAll(fd, image, sizeof image) && WriteAll(fd, body.data(), body.size());
  }
  static bool SendSpecial(int fd, uint32_t key0, uint32_t key1, uint32_t kind, uint32_t a1,
                          uint32_t a2 = 0) {
    TvBusHeader h;
    h.key0 = key0;
    h.key1 = key1;
    h.length = kTvBusSpecialSize;
    std::vector<uint8_t> body(kTvBusSpecialSize);
    TvBusEncodeSpecial(kind, a1, a2, body.data());
    return SendMessage(fd, h, body);
  }
  // One message: the raw header image and the body.
  static bool Receive(int fd, uint8_t image[kTvBusHeaderSize], std::vector<uint8_t>* body,
                      int ms = kelutest::kPatienceMs) {
    if (!ReadAll(fd, image, kTvBusHeaderSize, ms)) return false;
    TvBusHeader h;
    TvBusDecodeHeader(image, &h);
    if (h.length > (1u << 20)) return false;
    body->assign(h.length, 0);
    return h.length == 0 || ReadAll(fd, body->data(), h.length, ms);
  }
};

}  // namespace bustest

// Random and mutated bus messages, a fixed number of them from a fixed seed,
// into the transport's receive and dispatch and into the switcher's relay.
// Nothing may crash, leak or hang, and the switcher must stay up.
#include <random>

#include "events/tests/tvbustest.h"

namespace {

using namespace bustest;

// Blocks handed out and not yet freed. The transport test ends by requiring 0 here, so a leaked
// block on a rejected message shows up.
std::atomic<long> gLive{0};
// A zero size is raised to 1 because malloc(0) may return null, which would look like a failed
// allocation.
void* CountedAlloc(size_t size, void*) {
  gLive++;
  return malloc(size ? size : 1);
}
void CountedFree(void* p, void*) {
  if (p) gLive--;
  free(p);
}
TvMarshalCallouts gCounted = {nullptr, CountedAlloc, CountedFree, Lookup};

ZelStatus Ignore(TvBusSession*, uint32_t, void*, void*) { return kZelOk; }
void CloseAccepted(TvBusSession* s, void*) { TvBusCloseSession(s); }
// Sessions accepted here carry no user data and no destroy function, so the counted blocks are the
// transport's own.
ZelStatus AcceptAll(TvBusSession*, void*, TvBusEventFn* e, TvBusCloseFn* c, void** u, TvBusDestroyFn* d) {
  *e = Ignore;
  *c = CloseAccepted;
  *u = nullptr;
  *d = nullptr;
  return kZelOk;
}

// A plausible message, then a few mutations of its bytes.
std::vector<uint8_t> Mutant(std::mt19937& rng, uint32_t key0, uint32_t key1) {
  std::uniform_int_distribution<uint32_t> any;
  std::vector<uint8_t> body;
  TvBusHeader h;
  h.key0 = key0;
  h.key1 = key1;
  switch (any(rng) % 4) {
    case 0:
      h.protocolId = kProto;
      body = Stream(std::vector<uint32_t>{kRequest, kFlagged, kRequest2, kReply}[any(rng) % 4],
                    {any(rng), any(rng)});
      break;
    // The special's kind ranges from 1 to 6.
    case 1:
      body.assign(kTvBusSpecialSize, 0);
      TvBusEncodeSpecial(1 + any(rng) % 6, kProto, any(rng), body.data());
      break;
    case 2:
      h.protocolId = any(rng);
      body.resize(any(rng) % 64);
      for (uint8_t& b : body) b = static_cast<uint8_t>(any(rng));
      break;
    default:
      h.protocolId = kTvBusDebugProtocolId;
      body = Stream(kTvBusDebugSelectId, {any(rng), any(rng) % 8, any(rng)});
      break;
  }
  // The length is right at this point; only the mutations below can make header and body disagree.
  h.length = static_cast<uint32_t>(body.size());
  std::vector<uint8_t> m(kTvBusHeaderSize);
  TvBusEncodeHeader(h, m.data());
  m.insert(m.end(), body.begin(), body.end());
  // Zero to three mutations, so about a quarter of the messages keep their bytes and reach the
  // deeper paths.
  for (uint32_t n = any(rng) % 4; n > 0; n--) {
    size_t at = any(rng) % m.size();
    switch (any(rng) % 3) {
      case 0: m[at] = static_cast<uint8_t>(any(rng)); break;
      case 1: m[at] ^= static_cast<uint8_t>(1u << (any(rng) % 8)); break;
      // A word that would run past the end is skipped: in a 40-byte message, offset 36 is written
      // and 37 is not.
      default: if (at + 4 <= m.size()) EvtPutWireWord(m.data(), at, any(rng)); break;
    }
  }
  if (any(rng) % 8 == 0) m.resize(any(rng) % m.size());  // cut short
  return m;
}

TEST(TvBusHeaderFuzz, TransportReceiveAndDispatchSurviveMutatedStreams) {
  std::mt19937 rng(20261226);
  // The connection record is counted too: gLive can only return to 0 if TvBusDisconnect frees it
  // through these callouts.
  auto* c = static_cast<TvBusConnection*>(CountedAlloc(sizeof(TvBusConnection), nullptr));
  *c = {&gCounted, -1, 5, 0, 0, nullptr, nullptr, 0};
  TvBusConnection& connection = *c;
  // Registered even though the announcement had nowhere to go.
  ASSERT_EQ(TvBusRegisterServer(&connection, kProto, 0x1234, AcceptAll, nullptr, nullptr),
            errTvBusSocket);
  for (int i = 0; i < 20000; i++) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    connection.fd = pair[0];
    // Payload still owed from the previous round's socket must not be skipped on this new one.
    connection.pending = 0;
    TvBusSession* mine = nullptr;
    // Sessions opened here are not closed within the round, so later rounds can hit them; the
    // drain loop after the rounds closes them.
    if (i % 50 == 0)
      TvBusOpenSession(&connection, kProto, 0, Ignore, nullptr, nullptr, nullptr, &mine);
    std::string stream;
    for (int n = 0; n < 3; n++) {
      // Half the keys match the 5 given to the connection, and two thirds of key1 fall in 0 to 3,
      // so that many messages find an existing session.
      std::vector<uint8_t> m = Mutant(rng, rng() % 2 ? 5 : rng(), rng() % 3 ? rng() % 4 : rng());
      stream.append(m.begin(), m.end());
    }
    ASSERT_TRUE(WriteAll(pair[1], stream.data(), stream.size()));
    // Ending the stream lets a message with too large a length fail at once instead of waiting for
    // more bytes.
    shutdown(pair[1], SHUT_WR);
    ZelTime wait(ZelTime::kNsPerSec);
    // Up to eight events for three messages, since mutated lengths can split the stream
    // differently.
    for (int n = 0; n < 8; n++) {
      ZelStatus s = TvBusProcessOneEvent(&connection, &wait);
      ASSERT_LE(connection.pending, kTvBusMaxPayload);
      if (s == errTvBusSocket || s == errTvBusTimeout || s == errTvBusPayloadPending) break;
    }
    close(pair[0]);
    close(pair[1]);
  }
  // The last socket is closed, so the closes below must not write to its old number.
  connection.fd = -1;
  while (connection.sessions) {
    TvBusSession* s = connection.sessions;
    TvBusCloseSession(s);
    if (connection.sessions == s) {  // an accepted one waits for its client: let it go
      // With no socket left to bring the client's close, its header is built from the session's
      // own keys and dispatched directly.
      TvBusHeader close;
      close.key0 = s->key0;
      close.key1 = s->key1;
      close.length = kTvBusSpecialSize;
      TvBusDispatch(&connection, s, close, nullptr);
    }
  }
  TvBusDisconnect(c);
  EXPECT_EQ(gLive.load(), 0);
}

class SwitcherFuzzTest : public BusSwitcherTest {};

TEST_F(SwitcherFuzzTest, TheRelayStaysUpUnderMutatedMessages) {
  StartSwitcher();
  uint32_t serverId = 0;
  int server = RawBus("mcp", &serverId);
  ASSERT_GE(server, 0);
  ASSERT_TRUE(SendSpecial(server, 0, 0, TVBUS_SPECIAL_REGISTER, kProto, 0x1234));
  std::mt19937 rng(53162);
  for (int c = 0; c < 200; c++) {
    uint32_t id = 0;
    int fd = RawBus(c % 2 ? "vismora" : "ApgManager", &id);
    ASSERT_GE(fd, 0);
    for (int n = 0; n < 20; n++) {
      // A quarter of the messages draw a random sender key in place of the client's own id.
      std::vector<uint8_t> m = Mutant(rng, rng() % 4 ? id : rng(), rng() % 3 ? rng() % 8 : rng());
      // A failed write is accepted, as the switcher may drop a client that sends garbage.
      if (!WriteAll(fd, m.data(), m.size())) break;
    }
    // Keep the server's side drained so the relay never waits on it.
    char sink[65536];
    while (recv(server, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    close(fd);
    // The number just closed can be reused by the next RawBus, so it must leave the list; erase
    // needs it to be present.
    fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
  }
  ASSERT_TRUE(SwitcherAlive());
  // Still relaying: a fresh client's message to an unserved protocol is answered.
  uint32_t id = 0;
  int fd = RawBus("vismora", &id);
  ASSERT_GE(fd, 0);
  TvBusHeader h;
  h.key0 = id;
  h.key1 = 1;
  h.protocolId = kUnserved;
  std::vector<uint8_t> request = Stream(kRequest);
  h.length = static_cast<uint32_t>(request.size());
  ASSERT_TRUE(SendMessage(fd, h, request));
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(fd, image, &body));
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_NO_SERVER);
}

}  // namespace

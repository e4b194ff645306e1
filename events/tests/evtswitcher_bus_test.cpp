// The switcher's bus relay spoken to through raw sockets: 20-byte headers,
// 32-byte specials, the monitor protocol and the TCP listener.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "events/tests/tvbustest.h"

namespace {

using namespace bustest;

class SwitcherBusTest : public BusSwitcherTest {
 protected:
  void SetUp() override {
    BusSwitcherTest::SetUp();
    StartSwitcher();
  }
  // A raw server of kProto and a raw client.
  void ServerAndClient() {
    server_ = RawBus("mcp", &serverId_);
    ASSERT_GE(server_, 0);
    ASSERT_TRUE(SendSpecial(server_, 0, 0, TVBUS_SPECIAL_REGISTER, kProto, 0x1234));
    ASSERT_TRUE(SawLog("supports protocol 0x20001 (00001234)"));
    client_ = RawBus("vismora", &clientId_);
    ASSERT_GE(client_, 0);
  }
  // A message on the client's session `key1` (bit 31 set: its server end).
  bool SendOnSession(int fd, uint32_t key1, const std::vector<uint8_t>& body, uint32_t protocol = kProto) {
    TvBusHeader h;
    h.key0 = clientId_;
    h.key1 = key1;
    h.protocolId = protocol;
    h.length = static_cast<uint32_t>(body.size());
    return SendMessage(fd, h, body);
  }
  int server_ = -1, client_ = -1;
  uint32_t serverId_ = 0, clientId_ = 0;
};

TEST_F(SwitcherBusTest, RelaysBothWaysFlippingBit31AndClearingTheStateBytes) {
  ServerAndClient();
  ASSERT_NE(serverId_, clientId_);
  TvBusHeader h;
  h.key0 = clientId_;
  h.key1 = 7;
  h.protocolId = kProto;
  h.stateBefore = 3;
  h.stateAfter = 4;
  h.flags = 5;
  std::vector<uint8_t> request = Stream(kRequest, {0xCAFEBABE});
  h.length = static_cast<uint32_t>(request.size());
  ASSERT_TRUE(SendMessage(client_, h, request));

  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(server_, image, &body));
  // An independent reading of the image: offsets as the wire has them.
  EXPECT_EQ(Word(image, 0), clientId_);
  EXPECT_EQ(Word(image, 4), 0x80000007u);
  EXPECT_EQ(Word(image, 8), kProto);
  EXPECT_EQ(Word(image, 12), request.size());
  EXPECT_EQ(Word(image, 16), 0u);
  EXPECT_EQ(body, request);

  TvBusHeader back;
  back.key0 = clientId_;
  back.key1 = 0x80000007u;
  back.protocolId = kProto;
  std::vector<uint8_t> reply = Stream(kReply);
  back.length = static_cast<uint32_t>(reply.size());
  back.stateBefore = 1;
  ASSERT_TRUE(SendMessage(server_, back, reply));
  ASSERT_TRUE(Receive(client_, image, &body));
  EXPECT_EQ(Word(image, 4), 7u);
  EXPECT_EQ(Word(image, 16), 0u);
  EXPECT_EQ(body, reply);

  // The client's close ends the session and reaches the server end.
  ASSERT_TRUE(SendSpecial(client_, clientId_, 7, TVBUS_SPECIAL_CLOSE, 0));
  ASSERT_TRUE(Receive(server_, image, &body));
  EXPECT_EQ(Word(image, 4), 0x80000007u);
  EXPECT_EQ(Word(image, 8), 0u);
  ASSERT_EQ(body.size(), kTvBusSpecialSize);
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_CLOSE);
}

TEST_F(SwitcherBusTest, AProtocolNobodyServesGetsKind3WithTheProtocolId) {
  ServerAndClient();
  std::vector<uint8_t> request = Stream(kRequest);
  ASSERT_TRUE(SendOnSession(client_, 3, request, kUnserved));
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(client_, image, &body));
  EXPECT_EQ(Word(image, 0), clientId_);
  EXPECT_EQ(Word(image, 4), 3u);
  EXPECT_EQ(Word(image, 8), 0u);
  ASSERT_EQ(body.size(), kTvBusSpecialSize);
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_NO_SERVER);
  EXPECT_EQ(Word(body.data(), 4), kUnserved);
  EXPECT_TRUE(SawLog("No such server: 0x20002"));
  // The session was not created: the next message is refused again.
  ASSERT_TRUE(SendOnSession(client_, 3, request, kUnserved));
  ASSERT_TRUE(Receive(client_, image, &body));
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_NO_SERVER);
}

TEST_F(SwitcherBusTest, UnregisteredProtocolIsNoLongerServed) {
  ServerAndClient();
  ASSERT_TRUE(SendSpecial(server_, 0, 0, TVBUS_SPECIAL_UNREGISTER, kProto));
  ASSERT_TRUE(SawLog("no longer supports protocol 0x20001"));
  ASSERT_TRUE(SendOnSession(client_, 0, Stream(kRequest)));
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(client_, image, &body));
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_NO_SERVER);
}

// Each bad input ends only its own connection; the relay goes on.
TEST_F(SwitcherBusTest, BadLengthsAndSpecialsDropOnlyThatConnection) {
  ServerAndClient();
  struct Case {
    const char* what;
    uint32_t protocol, length, kind;
    const char* log;
  } cases[] = {
      {"huge length", kProto, 0xFFFFFFF0u, 0, "bytes, disconnecting"},
      {"length above the cap", kProto, kTvBusMaxPayload + 1, 0, "bytes, disconnecting"},
      {"bad special kind", 0, kTvBusSpecialSize, 9, "sent bad special event, type = 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t id = 0;
    int bad = RawBus("vismora", &id);
    ASSERT_GE(bad, 0);
    TvBusHeader h;
    h.key0 = id;
    h.protocolId = c.protocol;
    h.length = c.length;
    std::vector<uint8_t> body;
    if (c.protocol == 0) {
      body.assign(kTvBusSpecialSize, 0);
      TvBusEncodeSpecial(c.kind, 0, 0, body.data());
    }
    ASSERT_TRUE(SendMessage(bad, h, body));
    EXPECT_TRUE(PeerClosed(bad));
    EXPECT_TRUE(SawLog(c.log));
  }
  ASSERT_TRUE(SwitcherAlive());
  TvBusHeader h;
  h.key0 = clientId_;
  h.key1 = 1;
  h.protocolId = kProto;
  std::vector<uint8_t> request = Stream(kRequest);
  h.length = static_cast<uint32_t>(request.size());
  ASSERT_TRUE(SendMessage(client_, h, request));
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(server_, image, &body));
  EXPECT_EQ(body, request);
}

TEST_F(SwitcherBusTest, AMessageCutShortIsLoggedByTheReadThatFailed) {
  struct Case {
    const char* what;
    uint32_t protocol, length;
    size_t sent;  // bytes of header and body written before the end
    const char* log;
  } cases[] = {
      {"in the header", kProto, 8, 10, "disconnecting"},
      {"before a special's body", 0, kTvBusSpecialSize, kTvBusHeaderSize,
       "Err 0x50006 calling Receive(), getting payload"},
      {"in a special's body", 0, kTvBusSpecialSize, kTvBusHeaderSize + 5,
       "Err 0x50006 calling Receive(), getting payload"},
      {"in a payload", kProto, 8, kTvBusHeaderSize + 4,
       "Error reading payload of normal bus event: 0x50006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t id = 0;
    int bad = RawBus("vismora", &id);
    ASSERT_GE(bad, 0);
    TvBusHeader h;
    h.key0 = id;
    h.protocolId = c.protocol;
    h.length = c.length;
    std::vector<uint8_t> bytes(kTvBusHeaderSize + c.length, 0);
    TvBusEncodeHeader(h, bytes.data());
    ASSERT_TRUE(switchertest::WriteAll(bad, bytes.data(), c.sent));
    shutdown(bad, SHUT_WR);
    EXPECT_TRUE(SawLog(c.log));
    EXPECT_TRUE(PeerClosed(bad));
  }
  ASSERT_TRUE(SwitcherAlive());
}

// Clients that announce the largest payload and stall hold pool memory; past
// the switcher's bytes in flight they are dropped, the pool never fills and
// small messages still pass.
TEST_F(SwitcherBusTest, StalledLargePayloadsDropOnlyTheirConnections) {
  ServerAndClient();
  constexpr int kStalled = 8;
  const int kHeld = static_cast<int>((kEvtPayloadBytesInFlight - kEvtPayloadReserveBytes) / kTvBusMaxPayload);
  std::vector<int> stalled;
  for (int i = 0; i < kStalled; i++) {
    uint32_t id = 0;
    int fd = RawBus("vismora", &id);
    ASSERT_GE(fd, 0);
    TvBusHeader h;
    h.key0 = id;
    h.key1 = 1;
    h.protocolId = kProto;
    h.length = kTvBusMaxPayload;
    // One past the room may be dropped before its first bytes are all out.
    bool sent = SendMessage(fd, h, std::vector<uint8_t>(16, 0));
    if (i < kHeld) {
      ASSERT_TRUE(sent) << i;
    }
    stalled.push_back(fd);
  }
  // The relay goes on beside them.
  auto relay = [this](uint32_t key1, size_t words) {
    TvBusHeader h;
    h.key0 = clientId_;
    h.key1 = key1;
    h.protocolId = kProto;
    std::vector<uint8_t> request = Stream(kRequest, std::vector<uint32_t>(words, 0x5a5a5a5a));
    h.length = static_cast<uint32_t>(request.size());
    uint8_t image[kTvBusHeaderSize];
    std::vector<uint8_t> body;
    return SendMessage(client_, h, request) && Receive(server_, image, &body) && body == request;
  };
  ASSERT_TRUE(relay(1, 1));
  // The first ones hold their room; the switcher had read every header
  // before the relay above.
  for (int i = 0; i < kStalled; i++) EXPECT_EQ(PeerClosed(stalled[i], i < kHeld ? 0 : kelutest::kPatienceMs), i >= kHeld) << i;
  EXPECT_TRUE(SawLog("no room for a bus message of 131072 bytes, disconnecting"));
  // Their bytes come back when they go: a largest message passes again.
  for (int fd : stalled) shutdown(fd, SHUT_RDWR);
  ASSERT_GE(logs_->Count("being removed", kStalled), kStalled);
  ASSERT_TRUE(relay(2, (kTvBusMaxPayload - 12) / 4));
  ASSERT_TRUE(SwitcherAlive());
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/reboots")), "");
}

// Protocols and sessions past a connection's limits are refused, the
// connection stays, and a closed session makes room again.
TEST_F(SwitcherBusTest, ProtocolsAndSessionsStopAtAConnectionsLimits) {
  ServerAndClient();
  std::vector<uint8_t> registers;
  for (int i = 1; i <= kEvtMaxProtocols; i++) {
    TvBusHeader h;
    h.length = kTvBusSpecialSize;
    uint8_t image[kTvBusHeaderSize + kTvBusSpecialSize];
    TvBusEncodeHeader(h, image);
    TvBusEncodeSpecial(TVBUS_SPECIAL_REGISTER, 0x30000 + i, 0, image + kTvBusHeaderSize);
    registers.insert(registers.end(), image, image + sizeof image);
  }
  ASSERT_TRUE(WriteAll(server_, registers.data(), registers.size()));
  EXPECT_TRUE(SawLog("serves more than 64 protocols: 0x30040 refused"));

  auto open = [this](uint32_t number) {
    TvBusHeader h;
    h.key0 = clientId_;
    h.key1 = number;
    h.protocolId = kProto;
    std::vector<uint8_t> request = Stream(kRequest);
    h.length = static_cast<uint32_t>(request.size());
    return SendMessage(client_, h, request);
  };
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  for (uint32_t n = 1; n <= static_cast<uint32_t>(kEvtMaxSessions); n++) {
    ASSERT_TRUE(open(n));
    ASSERT_TRUE(Receive(server_, image, &body)) << n;
  }
  ASSERT_TRUE(open(kEvtMaxSessions + 1));
  ASSERT_TRUE(Receive(client_, image, &body));
  EXPECT_EQ(Word(image, 4), static_cast<uint32_t>(kEvtMaxSessions + 1));
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_CLOSE);
  EXPECT_TRUE(SawLog("opens more than 256 sessions: session 257 refused"));
  ASSERT_TRUE(SendSpecial(client_, clientId_, 1, TVBUS_SPECIAL_CLOSE, 0));
  ASSERT_TRUE(Receive(server_, image, &body));
  ASSERT_TRUE(open(kEvtMaxSessions + 2));
  ASSERT_TRUE(Receive(server_, image, &body));
  EXPECT_EQ(Word(image, 4), (kEvtMaxSessions + 2) | kTvBusServerEndBit);
}

TEST_F(SwitcherBusTest, AnEndThatGoesAwayClosesTheSessionAtTheOther) {
  ServerAndClient();
  ASSERT_TRUE(SendOnSession(client_, 2, Stream(kRequest)));
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(server_, image, &body));
  // The server's program ends: the requester hears a close of its session.
  shutdown(server_, SHUT_RDWR);
  ASSERT_TRUE(Receive(client_, image, &body));
  EXPECT_EQ(Word(image, 0), clientId_);
  EXPECT_EQ(Word(image, 4), 2u);
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_CLOSE);
}

// A client that sends its last message and exits while the server's reply
// to it is on the way: the reply finds it gone, and its message still
// reaches the server. The switcher is held so both wait for one pass, the
// server's (older) connection read first.
TEST_F(SwitcherBusTest, AClientsLastMessageBeforeItsCloseIsRelayed) {
  ServerAndClient();
  ASSERT_TRUE(SendOnSession(client_, 7, Stream(kRequest)));
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(server_, image, &body));

  ASSERT_EQ(kill(switcher_, SIGSTOP), 0);
  ASSERT_TRUE(SendOnSession(server_, 0x80000007u, Stream(kReply)));
  std::vector<uint8_t> last = Stream(kRequest2, {0x1A57});
  ASSERT_TRUE(SendOnSession(client_, 7, last));
  shutdown(client_, SHUT_RDWR);  // its program ends
  ASSERT_EQ(kill(switcher_, SIGCONT), 0);

  ASSERT_TRUE(Receive(server_, image, &body));
  EXPECT_EQ(body, last);
  // Then its end closes the session.
  ASSERT_TRUE(Receive(server_, image, &body));
  ASSERT_EQ(body.size(), kTvBusSpecialSize);
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_CLOSE);
  EXPECT_TRUE(SwitcherAlive());
}

TEST_F(SwitcherBusTest, AKeyThatMatchesNoServiceIsRefused) {
  uint32_t id = 0;
  EXPECT_LT(RawBus(nullptr, &id), 0);
  EXPECT_TRUE(SawLog("Invalid service attempted to attach?"));
}

TEST_F(SwitcherBusTest, AcknowledgeStartupIsLogged) {
  uint32_t id = 0;
  int fd = RawBus("mcp", &id);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendSpecial(fd, 0, 0, TVBUS_SPECIAL_ACKNOWLEDGE_STARTUP, 0));
  EXPECT_TRUE(SawLog("acknowledged startup"));
}

// The monitor: a TvBusDebugSelect, then notices for what the switcher relays.
TEST_F(SwitcherBusTest, MonitorReportsConnectionsSessionsAndRelayedMessages) {
  TvMarshalCallouts debug = {nullptr, Alloc, Free, TvIdlBusDebugLookup};
  uint32_t monId = 0;
  int mon = RawBus("ApgManager", &monId);
  ASSERT_GE(mon, 0);
  uint32_t watched[] = {kProto};
  TvBusDebugSelect select{1, {1, watched}};
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(TvMarshal(&debug, kTvBusDebugSelectId, &select, &bytes, &length), kZelOk);
  TvBusHeader h;
  h.key0 = monId;
  h.key1 = 0;
  h.protocolId = kTvBusDebugProtocolId;
  h.length = length;
  ASSERT_TRUE(SendMessage(mon, h, std::vector<uint8_t>(bytes, bytes + length)));
  free(bytes);

  // The monitor's own connection is reported first.
  uint8_t image[kTvBusHeaderSize];
  std::vector<uint8_t> body;
  ASSERT_TRUE(Receive(mon, image, &body));
  EXPECT_EQ(Word(image, 8), kTvBusDebugProtocolId);
  EXPECT_EQ(TvStreamTypeId(body.data(), static_cast<uint32_t>(body.size())), kTvBusDebugConnectionStatusId);

  ServerAndClient();
  // Two client notices (server, client), then the session and the message.
  std::vector<uint32_t> types;
  TvBusHeader r;
  r.key0 = clientId_;
  r.key1 = 5;
  r.protocolId = kProto;
  std::vector<uint8_t> request = Stream(kRequest, {42});
  r.length = static_cast<uint32_t>(request.size());
  r.stateBefore = 0;
  r.stateAfter = 1;
  ASSERT_TRUE(SendMessage(client_, r, request));
  void* event = nullptr;
  for (int i = 0; i < 6 && !event; i++) {
    ASSERT_TRUE(Receive(mon, image, &body));
    uint32_t type = TvStreamTypeId(body.data(), static_cast<uint32_t>(body.size()));
    types.push_back(type);
    if (type == kTvBusDebugEventId) {
      ASSERT_EQ(TvUnmarshal(&debug, body.data(), static_cast<uint32_t>(body.size()), &event), kZelOk);
    }
  }
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(std::count(types.begin(), types.end(), kTvBusDebugConnectionStatusId), 2);
  EXPECT_EQ(std::count(types.begin(), types.end(), kTvBusDebugSessionStatusId), 1);
  auto* e = static_cast<TvBusDebugEvent*>(event);
  EXPECT_EQ(e->session.idConnection, clientId_);
  EXPECT_EQ(e->session.idSession, 5u);
  EXPECT_EQ(e->session.idProtocol, kProto);
  EXPECT_EQ(e->fFromServer, 0u);
  EXPECT_EQ(e->stateBefore, 0u);
  EXPECT_EQ(e->stateAfter, 1u);
  ASSERT_EQ(e->serialEvent.count, request.size());
  EXPECT_EQ(memcmp(e->serialEvent.elements, request.data(), request.size()), 0);
  free(event);

  // A second request is refused: the switcher closes the monitor session.
  ASSERT_EQ(TvMarshal(&debug, kTvBusDebugSelectId, &select, &bytes, &length), kZelOk);
  ASSERT_TRUE(SendMessage(mon, h, std::vector<uint8_t>(bytes, bytes + length)));
  free(bytes);
  ASSERT_TRUE(Receive(mon, image, &body));
  EXPECT_EQ(Word(image, 8), 0u);
  EXPECT_EQ(Word(body.data(), 0), TVBUS_SPECIAL_CLOSE);
}

class SwitcherTcpTest : public BusSwitcherTest {};

// "tcp_tvbus": a keyed bus client gets in over TCP (TVBUS_SERVER), anything
// else on that listener is dropped.
TEST_F(SwitcherTcpTest, TheTcpListenerTakesOnlyKeyedBusClients) {
  // The port is fixed: an address of this process's own on the loopback
  // network keeps the switchers of test programs run beside this one (another
  // tree's) off it.
  const pid_t self = getpid();
  const std::string address = "127." + std::to_string((self >> 16) & 255) + "." +
                              std::to_string((self >> 8) & 255) + "." + std::to_string(self & 255);
  setenv("tcp_tvbus", "1", 1);
  setenv("tcp_tvbus_address", address.c_str(), 1);
  StartSwitcher();
  unsetenv("tcp_tvbus");
  unsetenv("tcp_tvbus_address");
  auto tcpConnect = [this, &address]() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kEvtSwitcherTcpPort);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    for (int i = 0; i < 100; i++) {
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        fds_.push_back(fd);
        return fd;
      }
      usleep(20000);
    }
    close(fd);
    return -1;
  };
  struct Case {
    const char* personality;
    uint32_t transport;
  } refused[] = {{"vismora", EVT_TRANSPORT_EVENT}, {nullptr, EVT_TRANSPORT_BUS},
                 {nullptr, EVT_TRANSPORT_TERMINATE}, {nullptr, EVT_TRANSPORT_LAUNCH}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.transport);
    int fd = tcpConnect();
    ASSERT_GE(fd, 0);
    EvtHandshake hs;
    hs.transport = c.transport;
    EvtDecodeKey(c.personality ? KeluDefaultKey(c.personality) : nullptr, hs.key);
    uint8_t image[kEvtHandshakeSize];
    EvtEncodeHandshake(hs, image);
    ASSERT_TRUE(WriteAll(fd, image, sizeof image));
    EXPECT_TRUE(PeerClosed(fd));
  }
  ASSERT_TRUE(SwitcherAlive());

  setenv("TVBUS_SERVER", address.c_str(), 1);
  setenv("KELU_KEY", KeluDefaultKey("vismora"), 1);
  TvBusConnection* connection = nullptr;
  ASSERT_EQ(TvBusConnect(&gCallouts, &connection), kZelOk);
  EXPECT_GT(connection->connectionId, 0u);
  // A protocol nobody serves answers kind 3 over TCP as well.
  TvBusSession* session = nullptr;
  ASSERT_EQ(TvBusOpenSession(connection, kUnserved, 0, nullptr, nullptr, nullptr, nullptr, &session),
            kZelOk);
  std::vector<uint8_t> request = Stream(kRequest);
  ASSERT_EQ(TvBusSend(session, static_cast<uint32_t>(request.size()), request.data()), kZelOk);
  ZelTime wait(kelutest::kPatienceMs * 1000000LL);
  ASSERT_EQ(TvBusProcessOneEvent(connection, &wait), kZelOk);
  EXPECT_EQ(TvBusSessionGetState(session), TvBusSession::kClosedByPeer);
  TvBusCloseSession(session);
  TvBusDisconnect(connection);
  unsetenv("TVBUS_SERVER");
  unsetenv("KELU_KEY");
}

}  // namespace

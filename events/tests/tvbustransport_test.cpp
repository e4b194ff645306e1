// The bus transport between real processes through the real switcher: a
// forked server of the test protocol and the test process as client; and
// the transport's own edges over a socket pair.
#include "events/tests/tvbustest.h"

#include <thread>

namespace {

using namespace bustest;

// --- the server process ---
// Answers kRequest and kRequest2 with kReply {command, delivered count,
// destroyed sessions}; command 1 closes the session after the reply, twice.
int gDelivered = 0;
int gDestroyed = 0;

ZelStatus ServerEvent(TvBusSession* session, uint32_t length, void* payload, void*) {
  gDelivered++;
  uint32_t command = length >= 16 ? Word(payload, 12) : 0;
  std::vector<uint8_t> reply = Stream(kReply, {command, static_cast<uint32_t>(gDelivered),
                                               static_cast<uint32_t>(gDestroyed)});
  ZelStatus status = TvBusSend(session, static_cast<uint32_t>(reply.size()), reply.data());
  if (command == 1) {
    TvBusCloseSession(session);
    TvBusCloseSession(session);  // state 3 already: nothing
  }
  return status;
}
void ServerClose(TvBusSession* session, void*) { TvBusCloseSession(session); }
void ServerDestroy(void*, TvBusSession*) { gDestroyed++; }
ZelStatus Accept(TvBusSession*, void*, TvBusEventFn* event, TvBusCloseFn* close, void** user,
                 TvBusDestroyFn* destroy) {
  *event = ServerEvent;
  *close = ServerClose;
  *user = nullptr;
  *destroy = ServerDestroy;
  return kZelOk;
}

// --- the client side ---
struct ClientLog {
  std::vector<std::vector<uint8_t>> replies;
  int closes = 0;
};
ZelStatus ClientEvent(TvBusSession*, uint32_t length, void* payload, void* user) {
  auto* log = static_cast<ClientLog*>(user);
  const auto* p = static_cast<const uint8_t*>(payload);
  log->replies.emplace_back(p, p + length);
  return kZelOk;
}
void ClientClose(TvBusSession*, void* user) { static_cast<ClientLog*>(user)->closes++; }

class TransportTest : public BusSwitcherTest {
 protected:
  void SetUp() override {
    BusSwitcherTest::SetUp();
    StartSwitcher();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      setenv("KELU_KEY", KeluDefaultKey("mcp"), 1);
      TvBusConnection* c = nullptr;
      if (TvBusConnect(&gCallouts, &c) != kZelOk) _exit(2);
      if (TvBusRegisterServer(c, kProto, 0x1234, Accept, nullptr, nullptr) != kZelOk) _exit(3);
      if (TvBusAcknowledgeStartup(c) != kZelOk) _exit(4);
      // The switcher has the registration once it answered a monitor-less
      // ping of our own: a session to a protocol nobody serves.
      TvBusSession* probe = nullptr;
      TvBusOpenSession(c, kUnserved, 0, nullptr, nullptr, nullptr, nullptr, &probe);
      std::vector<uint8_t> request = Stream(kRequest);
      TvBusSend(probe, static_cast<uint32_t>(request.size()), request.data());
      ZelTime wait(5 * ZelTime::kNsPerSec);
      if (TvBusProcessOneEvent(c, &wait) != kZelOk) _exit(5);
      TvBusCloseSession(probe);
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(6);
      ZelTime idle(30 * ZelTime::kNsPerSec);
      for (;;) {
        ZelStatus s = TvBusProcessOneEvent(c, &idle);
        if (s == errTvBusSocket || s == errTvBusTimeout) _exit(0);
      }
    }
    ASSERT_GT(pid, 0);
    children_.push_back(pid);
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    setenv("KELU_KEY", KeluDefaultKey("vismora"), 1);
    ASSERT_EQ(TvBusConnect(&gCallouts, &connection_), kZelOk);
  }
  void TearDown() override {
    if (connection_) TvBusDisconnect(connection_);
    unsetenv("KELU_KEY");
    BusSwitcherTest::TearDown();
  }
  TvBusSession* Open(ClientLog* log, uint32_t protocol = kProto) {
    TvBusSession* s = nullptr;
    EXPECT_EQ(TvBusOpenSession(connection_, protocol, 0x1234, ClientEvent, ClientClose, log, nullptr, &s),
              kZelOk);
    return s;
  }
  ZelStatus Send(TvBusSession* s, uint32_t type, std::vector<uint32_t> words = {}) {
    std::vector<uint8_t> m = Stream(type, std::move(words));
    return TvBusSend(s, static_cast<uint32_t>(m.size()), m.data());
  }
  ZelStatus Pump() {
    ZelTime wait(3 * ZelTime::kNsPerSec);
    return TvBusProcessOneEvent(connection_, &wait);
  }
  TvBusConnection* connection_ = nullptr;
};

TEST_F(TransportTest, RequestAndReplyCreateTheServerSessionOnTheFirstMessage) {
  ClientLog log;
  TvBusSession* s = Open(&log);
  EXPECT_EQ(s->key0, connection_->connectionId);
  EXPECT_EQ(s->key1 & kTvBusServerEndBit, 0u);
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 0);
  EXPECT_EQ(TvBusSessionGetPreviousState(s), -1);
  ASSERT_EQ(Send(s, kRequest, {0}), kZelOk);
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 1);
  EXPECT_EQ(TvBusSessionGetPreviousState(s), 0);
  ASSERT_EQ(Pump(), kZelOk);
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_EQ(TvBusPayloadTypeId(log.replies[0].data(), 24), kReply);
  EXPECT_EQ(Word(log.replies[0].data(), 16), 1u);  // delivered once
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 0);
  // A second session of the same connection is a new number.
  ClientLog log2;
  TvBusSession* s2 = Open(&log2);
  EXPECT_NE(s2->key1, s->key1);
  TvBusCloseSession(s2);
  TvBusCloseSession(s);
}

TEST_F(TransportTest, AMessageTheStateRefusesIsNotSent) {
  ClientLog log;
  TvBusSession* s = Open(&log);
  // A reply is the server's to send, and 0x20014 needs state 2.
  EXPECT_EQ(Send(s, kReply), errTvBusBadState);
  EXPECT_EQ(Send(s, kRequest2), errTvBusBadState);
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 0);
  EXPECT_EQ(TvBusSessionGetPreviousState(s), -1);
  // Payload without a stream header: type 0, refused too.
  uint8_t junk[8] = {};
  EXPECT_EQ(TvBusSend(s, sizeof junk, junk), errTvBusBadState);
  ASSERT_EQ(Send(s, kRequest, {0}), kZelOk);
  ASSERT_EQ(Pump(), kZelOk);
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_EQ(Word(log.replies[0].data(), 16), 1u);  // nothing refused got there
  // In state 0 a reply that arrives is refused on receipt and changes nothing.
  TvBusHeader h;
  h.key0 = s->key0;
  h.key1 = s->key1;
  h.protocolId = kProto;
  std::vector<uint8_t> reply = Stream(kReply);
  h.length = static_cast<uint32_t>(reply.size());
  void* payload = malloc(reply.size());
  memcpy(payload, reply.data(), reply.size());
  EXPECT_EQ(TvBusDispatch(connection_, s, h, payload), errTvBusBadState);
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 0);
  EXPECT_EQ(log.replies.size(), 1u);
  TvBusCloseSession(s);
}

TEST_F(TransportTest, AFlaggedTransitionAdvancesBothEndsButIsNotDelivered) {
  ClientLog log;
  TvBusSession* s = Open(&log);
  ASSERT_EQ(Send(s, kFlagged), kZelOk);
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 2);
  // Only valid at the server if its state moved to 2 as well.
  ASSERT_EQ(Send(s, kRequest2, {0}), kZelOk);
  ASSERT_EQ(Pump(), kZelOk);
  ASSERT_EQ(log.replies.size(), 1u);
  EXPECT_EQ(Word(log.replies[0].data(), 16), 1u);
  TvBusCloseSession(s);
}

TEST_F(TransportTest, ServerCloseReachesTheClientOnceAndTheClientsCloseDestroysTheServerRecord) {
  ClientLog log;
  TvBusSession* s = Open(&log);
  ASSERT_EQ(Send(s, kRequest, {1}), kZelOk);
  ASSERT_EQ(Pump(), kZelOk);  // the reply
  ASSERT_EQ(Pump(), kZelOk);  // the server's close
  EXPECT_EQ(TvBusSessionGetState(s), TvBusSession::kClosedByPeer);
  EXPECT_EQ(log.closes, 1);
  EXPECT_EQ(TvBusSessionIsOpen(s), 0);
  EXPECT_EQ(Send(s, kRequest, {0}), errTvBusSessionNotOpen);
  // The server closed twice but sent one close.
  ZelTime none(200 * 1000 * 1000);
  EXPECT_EQ(TvBusProcessOneEvent(connection_, &none), errTvBusTimeout);
  TvBusCloseSession(s);
  // A later session sees the first server record destroyed.
  ClientLog log2;
  TvBusSession* s2 = Open(&log2);
  ASSERT_EQ(Send(s2, kRequest, {0}), kZelOk);
  ASSERT_EQ(Pump(), kZelOk);
  ASSERT_EQ(log2.replies.size(), 1u);
  EXPECT_EQ(Word(log2.replies[0].data(), 20), 1u);
  TvBusCloseSession(s2);
}

TEST_F(TransportTest, AProtocolNobodyServesClosesTheSessionLikeAPeer) {
  ClientLog log;
  TvBusSession* s = Open(&log, kUnserved);
  ASSERT_EQ(Send(s, kRequest), kZelOk);
  uint32_t key0, key1, protocol, kind;
  void* message = nullptr;
  ASSERT_EQ(TvBusRawReceiveAndUnmarshal(connection_, &key0, &key1, &protocol, &kind, &message), kZelOk);
  EXPECT_EQ(kind, TVBUS_SPECIAL_NO_SERVER);
  EXPECT_EQ(protocol, 0u);
  EXPECT_EQ(key0, s->key0);
  EXPECT_EQ(key1, s->key1);
  EXPECT_EQ(Word(message, 4), kUnserved);
  free(message);
  // Dispatched, the same special closes the session.
  TvBusHeader h;
  h.key0 = key0;
  h.key1 = key1;
  h.length = kTvBusSpecialSize;
  EXPECT_EQ(TvBusDispatch(connection_, s, h, nullptr), kZelOk);
  EXPECT_EQ(TvBusSessionGetState(s), TvBusSession::kClosedByPeer);
  EXPECT_EQ(log.closes, 1);
  TvBusCloseSession(s);
}

TEST_F(TransportTest, AWaitOfZeroAnswersAtOnce) {
  ZelTime zero(0);
  TvBusHeader h;
  void* payload = nullptr;
  EXPECT_EQ(TvBusRawReceive(connection_, &zero, &h, &payload), errTvBusTimeout);
  EXPECT_EQ(payload, nullptr);
}

TEST_F(TransportTest, AKeyOfAnotherLengthIsTheZeroKeyAndIsRefused) {
  std::string key = KeluDefaultKey("vismora");
  for (const std::string& k : {key.substr(0, 31), key + "0"}) {
    setenv("KELU_KEY", k.c_str(), 1);
    TvBusConnection* c = nullptr;
    EXPECT_EQ(TvBusConnect(&gCallouts, &c), errTvBusSocket) << k.size();
    EXPECT_EQ(c, nullptr);
  }
}

TEST_F(TransportTest, RegisteringSomethingThatIsNotAProtocolFails) {
  EXPECT_EQ(TvBusRegisterServer(connection_, 0x30303, 0, Accept, nullptr, nullptr), errTvBusBadState);
  EXPECT_EQ(TvBusRegisterServer(connection_, kTvBusDebugSelectId, 0, Accept, nullptr, nullptr),
            errTvBusBadState);
  TvBusSession* s = nullptr;
  EXPECT_EQ(TvBusOpenSession(connection_, 0x30303, 0, nullptr, nullptr, nullptr, nullptr, &s),
            errTvBusBadState);
  EXPECT_EQ(connection_->registrations, nullptr);
}

// --- over a socket pair, no switcher ---

class PairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    connection_ = {&gCallouts, fds_[0], 9, 0, 0, nullptr, nullptr, 0};
  }
  void TearDown() override {
    while (connection_.sessions) TvBusCloseSession(connection_.sessions);
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fds_[2];
  TvBusConnection connection_;
};

TEST_F(PairTest, HeaderImageIsBigEndianWordsAndThreeStateBytes) {
  TvBusHeader h;
  h.key0 = 0x01020304;
  h.key1 = 0x85060708;
  h.protocolId = 0x00010195;
  h.length = 0x20;
  h.stateBefore = 0xA1;
  h.stateAfter = 0xB2;
  h.flags = 0xC3;
  uint8_t image[kTvBusHeaderSize];
  TvBusEncodeHeader(h, image);
  const uint8_t want[kTvBusHeaderSize] = {1, 2, 3, 4, 0x85, 6, 7, 8, 0, 1, 1, 0x95,
                                          0, 0, 0, 0x20, 0xA1, 0xB2, 0xC3, 0};
  EXPECT_EQ(memcmp(image, want, sizeof want), 0);
  TvBusHeader back;
  TvBusDecodeHeader(image, &back);
  EXPECT_EQ(back.key1, h.key1);
  EXPECT_EQ(back.flags, h.flags);
  uint8_t special[kTvBusSpecialSize];
  TvBusEncodeSpecial(TVBUS_SPECIAL_REGISTER, 0x20001, 0xdeadbeef, special);
  const uint8_t head[12] = {0, 0, 0, 2, 0, 2, 0, 1, 0xde, 0xad, 0xbe, 0xef};
  EXPECT_EQ(memcmp(special, head, sizeof head), 0);
  for (size_t i = 12; i < kTvBusSpecialSize; i++) EXPECT_EQ(special[i], 0) << i;
  EXPECT_EQ(TvBusPayloadTypeId(head, 11), 0u);
}

TEST_F(PairTest, AFailedSendLeavesTheStateWhereItWas) {
  TvBusSession* s = nullptr;
  ASSERT_EQ(TvBusOpenSession(&connection_, kProto, 0, nullptr, nullptr, nullptr, nullptr, &s), kZelOk);
  close(fds_[1]);
  fds_[1] = -1;
  std::vector<uint8_t> m = Stream(kRequest);
  EXPECT_EQ(TvBusSend(s, static_cast<uint32_t>(m.size()), m.data()), errTvBusSocket);
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 0);
  EXPECT_EQ(TvBusSessionGetPreviousState(s), -1);
}

TEST_F(PairTest, AMessageAboveTheCapIsNotSent) {
  TvBusSession* s = nullptr;
  ASSERT_EQ(TvBusOpenSession(&connection_, kProto, 0, nullptr, nullptr, nullptr, nullptr, &s), kZelOk);
  std::vector<uint8_t> m = Stream(kRequest);
  m.resize(kTvBusMaxPayload + 1);
  EXPECT_EQ(TvBusSend(s, static_cast<uint32_t>(m.size()), m.data()), errTvBusSocket);
  EXPECT_EQ(TvBusSessionGetCurrentState(s), 0);
  uint8_t byte;
  EXPECT_EQ(recv(fds_[1], &byte, 1, MSG_DONTWAIT), -1);
  // At the cap it goes; the peer drains it, which may outgrow the buffer.
  m.resize(kTvBusMaxPayload);
  size_t got = 0;
  std::thread drain([&] {
    std::vector<uint8_t> in(kTvBusHeaderSize + kTvBusMaxPayload);
    while (got < in.size()) {
      ssize_t n = recv(fds_[1], in.data() + got, in.size() - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  });
  EXPECT_EQ(TvBusSend(s, static_cast<uint32_t>(m.size()), m.data()), kZelOk);
  drain.join();
  EXPECT_EQ(got, kTvBusHeaderSize + kTvBusMaxPayload);
}

TEST_F(PairTest, APeersLengthAboveTheCapIsRefusedBeforeAnyAllocation) {
  TvBusHeader h;
  h.protocolId = kProto;
  h.length = kTvBusMaxPayload + 1;
  uint8_t image[kTvBusHeaderSize];
  TvBusEncodeHeader(h, image);
  ASSERT_TRUE(WriteAll(fds_[1], image, sizeof image));
  int allocs = gAllocs;
  TvBusHeader got;
  void* payload = nullptr;
  EXPECT_EQ(TvBusRawReceive(&connection_, nullptr, &got, &payload), errTvBusSocket);
  EXPECT_EQ(gAllocs, allocs);
  EXPECT_EQ(payload, nullptr);
  // The connection carries nothing more.
  EXPECT_EQ(TvBusRawReceive(&connection_, nullptr, &got, &payload), errTvBusSocket);
}

TEST_F(PairTest, PendingPayloadAndShortReads) {
  // A header whose payload never comes: a short read, the memory freed.
  TvBusHeader h;
  h.protocolId = kProto;
  h.length = 100;
  uint8_t image[kTvBusHeaderSize];
  TvBusEncodeHeader(h, image);
  ASSERT_TRUE(WriteAll(fds_[1], image, sizeof image));
  ASSERT_TRUE(WriteAll(fds_[1], image, 10));
  shutdown(fds_[1], SHUT_WR);
  TvBusHeader got;
  void* payload = nullptr;
  EXPECT_EQ(TvBusRawReceive(&connection_, nullptr, &got, &payload), errTvBusSocket);
  EXPECT_EQ(payload, nullptr);
  EXPECT_EQ(connection_.pending, 100u);
  EXPECT_EQ(TvBusRawReceive(&connection_, nullptr, &got, &payload), errTvBusPayloadPending);
}

TEST_F(PairTest, AStaleSocketFileIsSkippedAndNotRemoved) {
  unsetenv("TVBUS_SERVER");
  KeluMakeDirs(KeluTmpDir());
  // A socket file whose number names no live process, bound but not listening.
  std::string stale = KeluTmpDir() + "/S_EventSwitcherSocket999999";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening, and hanging up on whoever comes: taking it would fail the
  // handshake instead of finding no switcher.
  ASSERT_EQ(listen(fd, 4), 0);
  std::thread hangUp([fd] {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1000) == 1) close(accept(fd, nullptr, nullptr));
  });
  TvBusConnection* c = nullptr;
  EXPECT_EQ(TvBusConnect(&gCallouts, &c), errEvtNoSwitcher);
  EXPECT_EQ(access(stale.c_str(), F_OK), 0);
  hangUp.join();
  close(fd);
}

}  // namespace

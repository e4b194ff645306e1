// The video presentation session over the real OSD manager and screens:
// the display is handed back to whoever had it, and each message's answer
// and effect. The session's answers are caught where they would be sent;
// then the same over the bus, from a client to the interface's bus services.
#include "ui/watch/videopresentation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "events/TvBusTransport.h"
#include "events/evtswitcher.h"
#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "graphics/osd.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/tvremoteprotocol.h"
#include "platform/kelupath.h"
#include "platform/osddevice.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "ui/framework/uilibservices.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/watch/watchvideowidget.h"

namespace {

// One answer the session wanted to send. The bytes are a copy, so a test can still read them after
// the handler's own record is gone.
struct Sent {
  uint32_t type;
  std::vector<uint8_t> bytes;
};

class ProbeSession : public VideoPresentationSession {
 public:
  using VideoPresentationSession::VideoPresentationSession;
  // Takes the place of the bus send. The record arrives as a bare pointer, so the copy length has
  // to be picked from the type. An unlisted type gets length 0, and then nothing is read through
  // the pointer, even if it is null.
  ZelStatus Answer(uint32_t typeId, const void* record, bool) override {
    // Other answers (the base's one-byte ones) are kept by type alone.
    size_t size = typeId == kVideoWindowSetId              ? sizeof(VideoWindowSet)
                  : typeId == kPresentationIndicatorSetId ? sizeof(int32_t)
                                                          : 0;
    auto* p = static_cast<const uint8_t*>(record);
    sent.push_back({typeId, std::vector<uint8_t>(p, p + size)});
    return status;
  }
  std::vector<Sent> sent;
  std::vector<TvVideoRect> applied;
  // What Answer returns; a test puts an error here to act out a failed send.
  ZelStatus status = kZelOk;

 protected:
  // Gets the rectangle after scaling, so it differs from both the widget's rectangle and the
  // echoed one.
  void ApplyVideoRect(const TvVideoRect& rect) override { applied.push_back(rect); }
};

class VideoPresentationTest : public UiScreenFixture {
 protected:
  // The first call makes the service and later calls reuse it, so nested sessions belong to the
  // same one.
  ref<ProbeSession> Open() {
    if (!service) service = new (pool) VideoPresentationService();
    return new (pool) ProbeSession(service.get(), nullptr);
  }
  // The bus layer's end of a session: the service lets it go.
  static void End(ref<ProbeSession>* session) {
    (*session)->Detach();
    *session = nullptr;
  }
  void TearDown() override {
    // The service was made from the fixture's pool, so its reference is dropped before the base
    // teardown runs.
    service = nullptr;
    UiScreenFixture::TearDown();
  }
  ref<VideoPresentationService> service;
};

TEST_F(VideoPresentationTest, SessionsGiveTheDisplayBackToWhoeverHadIt) {
  const int32_t self = static_cast<int32_t>(getpid());
  // Runs once from an id of 0 and once from a foreign process id; either must be back after the
  // last session has ended.
  for (int32_t before : {0, 4242}) {
    manager->nAccessorPidM = before;
    {
      ref<ProbeSession> outer = Open();
      EXPECT_EQ(manager->nAccessorPidM, self);
      ASSERT_TRUE(outer->Screen());
      EXPECT_EQ(outer->Screen()->GetRegionCount(), 1);
      OsdRegion* shown = outer->Screen()->GetRegion(0)->GetOsdRegion();
      EXPECT_EQ(shown->GetX(), 0);
      EXPECT_EQ(shown->GetY(), 0);
      EXPECT_EQ(shown->GetWidth(), 720);
      EXPECT_EQ(shown->GetHeight(), 480);
      {
        // A nested session saves and restores the outer one's id.
        ref<ProbeSession> inner = Open();
        // The outer session has already put this process's id in the manager, so the inner one
        // saves that and not 4242. Sessions therefore have to end in reverse order: if the outer
        // ended first, the inner would write this process's id back last.
        EXPECT_EQ(inner->SavedAccessorPid(), self);
        End(&inner);
      }
      EXPECT_EQ(manager->nAccessorPidM, self);
      End(&outer);
    }
    EXPECT_EQ(manager->nAccessorPidM, before);
  }
  // The second round leaves 4242 in the manager, so it is cleared before the fixture comes down.
  manager->nAccessorPidM = 0;
}

TEST_F(VideoPresentationTest, IndicatorFlagIsAlwaysEchoed) {
  ref<ProbeSession> session = Open();
  // The values 7 and -1 show that the full 32 bits come back, without being folded to 0 or 1.
  for (int32_t flag : {1, 0, 7, -1}) {
    session->sent.clear();
    EXPECT_EQ(session->HandleMessage(kPresentationIndicatorId, &flag), kZelOk);
    ASSERT_EQ(session->sent.size(), 1u) << flag;
    EXPECT_EQ(session->sent[0].type, kPresentationIndicatorSetId);
    int32_t echoed = 0;
    // The byte vector is copied into an integer instead of being read through a cast pointer,
    // which keeps clear of aliasing rules.
    memcpy(&echoed, session->sent[0].bytes.data(), sizeof echoed);
    EXPECT_EQ(echoed, flag);
  }
  // Even a send failure is answered 0: the echo is best effort.
  session->status = 0x180001;
  int32_t flag = 1;
  EXPECT_EQ(session->HandleMessage(kPresentationIndicatorId, &flag), kZelOk);
}

TEST_F(VideoPresentationTest, RectangleScalesTheVideoAndIsEchoedAsReceived) {
  ref<ProbeSession> session = Open();
  // Left and right grow by a tenth: 100 * 11 / 10 = 110 and 200 * 11 / 10 = 220. Top and bottom
  // stay. The third and fourth fields act as right and bottom edges, so 200 becomes 220 without
  // the 100 being added.
  VideoWindow window = {100, 20, 200, 300, nullptr};
  EXPECT_EQ(session->HandleMessage(kVideoWindowId, &window), kZelOk);
  ASSERT_EQ(session->applied.size(), 1u);
  EXPECT_EQ(session->applied[0].left, 110);
  EXPECT_EQ(session->applied[0].top, 20);
  EXPECT_EQ(session->applied[0].right, 220);
  EXPECT_EQ(session->applied[0].bottom, 300);
  // The widget keeps the rectangle as received; scaling touches just the one handed to
  // ApplyVideoRect.
  const TvVideoRect& widget = session->Widget()->GetRect();
  EXPECT_EQ(widget.left, 100);
  EXPECT_EQ(widget.right, 200);
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(session->sent[0].type, kVideoWindowSetId);
  // The answer record has the four numbers but not the pointer that ends VideoWindow.
  const VideoWindowSet expect = {100, 20, 200, 300};
  EXPECT_EQ(memcmp(session->sent[0].bytes.data(), &expect, sizeof expect), 0);
  // A peer's rectangle off the screen or wrapped past 16 bits draws
  // nothing outside the region and is still echoed.
  for (VideoWindow odd : {VideoWindow{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, nullptr},
                          VideoWindow{700, 470, 0x8000, 0x7FFF, nullptr}, VideoWindow{0, 0, 0, 0, nullptr}}) {
    // Read as signed 16 bits, 0xFFFF is -1 and 0x8000 is -32768, so a right edge can lie far to
    // the left of its left edge. The echo must still carry the received numbers, not clipped ones.
    session->sent.clear();
    EXPECT_EQ(session->HandleMessage(kVideoWindowId, &odd), kZelOk) << odd.x;
    ASSERT_EQ(session->sent.size(), 1u);
    // Compares the leading part of the window, which relies on VideoWindow beginning with the same
    // four fields as VideoWindowSet.
    EXPECT_EQ(memcmp(session->sent[0].bytes.data(), &odd, sizeof(VideoWindowSet)), 0);
  }
  // The reply's send status is the result.
  session->status = 0x180001;
  // Unlike the indicator's echo, a failed send is passed on to the caller here.
  EXPECT_EQ(session->HandleMessage(kVideoWindowId, &window), 0x180001);
}

TEST_F(VideoPresentationTest, KeysReachTheWidgetAndOtherTypesTheBase) {
  ref<ProbeSession> session = Open();
  TvRemoteEvent key = {};
  key.keyCode = 0;
  EXPECT_EQ(session->HandleMessage(kPresentationKeyId, &key), kZelOk);
  // A key has no answer message, so nothing may turn up among the sent ones.
  EXPECT_TRUE(session->sent.empty());
  // Attach without a video manager fails through the base.
  EXPECT_EQ(session->HandleMessage(kVideoAttachId, nullptr), kZelOk);
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(session->sent[0].type, kVideoFailedId);
  // A type that neither the session nor its base knows must give the not-handled status, not
  // kZelOk.
  EXPECT_EQ(session->HandleMessage(0x17999, nullptr), kVideoBusNotHandled);
}

// A client reads the protocol and its messages from the built type files.
TEST_F(VideoPresentationTest, TypeFilesCarryTheProtocol) {
  // The path must be in the environment before the registry goes looking for its files.
  setenv("TV_IDL_PATH", KELU_TV_IDL_DIR, 1);
  ref<TvIdlRegistryZelImpl> registry(new (pool) TvIdlRegistryZelImpl(nullptr, nullptr));
  // Registry and callouts need each other. The registry is made without callouts, the callouts
  // then get it as their lookup, and SetCallouts closes the ring before the first definition is
  // asked for.
  TvMarshalCallouts* callouts =
      TvNewMarshalCalloutsWithLookup(pool, &TvIdlRegistryZelImpl::LookupCallout, registry.get());
  registry->SetCallouts(callouts);
  registry->SetSearchFiles(1);
  uint32_t kind = 0;
  // The cast holds only if kind comes back as kTvKindProtocol, which is checked before the
  // checksum is trusted.
  auto* protocol = static_cast<TvBusProtocol*>(registry->GetDefinitionData(kVideoPresentationProtocol, &kind));
  ASSERT_NE(protocol, nullptr);
  EXPECT_EQ(kTvKindProtocol, kind);
  // Clients hand this same constant to TvBusOpenSession, so the built file has to agree with it.
  EXPECT_EQ(kVideoPresentationSignature, protocol->checksum);
  for (uint32_t id : {kPresentationIndicatorId, kPresentationIndicatorSetId}) {
    // A negative value would expose a lost sign or a shortened field after the round trip.
    int32_t flag = -2;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kZelOk, TvMarshal(callouts, id, &flag, &bytes, &length)) << std::hex << id;
    EXPECT_EQ(kTvStreamHeaderSize + 4, length);
    void* back = nullptr;
    ASSERT_EQ(kZelOk, TvUnmarshal(callouts, bytes, length, &back));
    EXPECT_EQ(-2, *static_cast<int32_t*>(back));
    // The message and the stream both go back through the callouts' own free, with the userData
    // that belongs to it.
    callouts->free(back, callouts->userData);
    callouts->free(bytes, callouts->userData);
  }
  // The definitions go back through the callouts: the registry first.
  registry = nullptr;
  TvReleaseMarshalCallouts(callouts);
  unsetenv("TV_IDL_PATH");
}

TEST(VideoPresentationRect, SixteenBitScaling) {
  // The scaling is value * 11 / 10 in whole numbers: 720 gives 792, while 9 gives 99 / 10 = 9 with
  // the fraction dropped. The fixed 5 and 6 below show that the vertical edges pass through
  // unscaled.
  struct Case {
    uint16_t x, width;
    int16_t left, right;
  } cases[] = {{100, 200, 110, 220}, {0, 720, 0, 792}, {9, 1, 9, 1}};
  for (const Case& c : cases) {
    TvVideoRect r = VideoPresentationSession::ScaledVideoRect({c.x, 5, c.width, 6});
    EXPECT_EQ(r.left, c.left) << c.x;
    EXPECT_EQ(r.right, c.right) << c.width;
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.bottom, 6);
  }
}

}  // namespace

namespace {

// Filled by the bus callbacks through their userData pointer, so an instance has to outlive the
// session opened with it.
struct BusReceived {
  struct Message {
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> messages;
  int closes = 0;
};

// Turns the marshalled stream back into a record, keeps a copy of its fixed-size part and frees
// the record. A stream that can't be unmarshalled is not recorded; its error goes back to the bus.
// Types without a known size are kept with no bytes.
ZelStatus OnBusMessage(TvBusSession* s, uint32_t length, void* payload, void* userData) {
  auto* r = static_cast<BusReceived*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(s));
  const uint32_t type = TvStreamTypeId(payload, length);
  void* message = nullptr;
  ZelStatus status = TvUnmarshal(callouts, payload, length, &message);
  if (status != kZelOk) return status;
  const size_t size = type == kVideoWindowSetId ? sizeof(VideoWindowSet) : type == kPresentationIndicatorSetId ? 4 : 0;
  auto* bytes = static_cast<const uint8_t*>(message);
  r->messages.push_back({type, std::vector<uint8_t>(bytes, bytes + size)});
  callouts->free(message, callouts->userData);
  return kZelOk;
}

// OpenServed watches this count to stop waiting as soon as a session is turned away.
void OnBusClose(TvBusSession*, void* userData) { static_cast<BusReceived*>(userData)->closes++; }

// Runs three processes: the test as client, a switcher and the interface's services. The
// environment and the ignored SIGPIPE are set up before the forks, so the children inherit them.
class PresentationBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    setenv("kelukeys", "false", 1);
    setenv("KELU_KEY", KeluDefaultKey("Test"), 1);
    setenv("TV_IDL_PATH", KELU_TV_IDL_DIR, 1);
    unsetenv("TVBUS_SERVER");
    // Writing to a peer that has gone then returns an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    KeluMakeDirs(KeluTmpDir());
    ASSERT_EQ(ZelMempool::CreatePrivate("client", 1 << 22, nullptr, &pool_), kZelOk);
    ZelThread::SetCurrentPool(pool_);
    // The order matters: the switcher's socket has to exist before the services register and the
    // client connects.
    StartSwitcher();
    StartServices();
    callouts_ = TvNewMarshalCallouts(pool_);
    ASSERT_EQ(TvBusConnect(callouts_, &connection_), kZelOk);
  }
  void TearDown() override {
    // The connection was made with these callouts, so it is closed before they are released.
    if (connection_) TvBusDisconnect(connection_);
    TvReleaseMarshalCallouts(callouts_);
    if (stopFd_ >= 0) {
      (void)!write(stopFd_, "s", 1);
      close(stopFd_);
    }
    // The services' process stops its handler before it exits.
    if (server_ > 0) {
      // Exit code 0 also proves that the services started, because the child reports a failed
      // start as 33 when it ends.
      EXPECT_EQ(WaitExit(server_), 0);
    }
    // Signals the child's whole process group and then the child itself, in case the group is not
    // there. Children already reaped by WaitExit are no longer in the list.
    for (pid_t p : children_) kill(-p, SIGKILL), kill(p, SIGKILL);
    for (pid_t p : children_) waitpid(p, nullptr, 0);
    unsetenv("TV_IDL_PATH");
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }

  // Runs body in a child and returns its pid to the parent. The flush keeps buffered output from
  // being printed by both processes, and _exit keeps the child from running the test program's
  // exit handlers.
  pid_t Fork(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // The child is killed if the test dies without reaching TearDown.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      _exit(body());
    }
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(pid, pid);
    children_.push_back(pid);
    return pid;
  }
  void StartSwitcher() {
    pid_t pid = Fork([] {
      ZelMempool* pool = nullptr;
      if (ZelMempool::CreatePrivate("switcher", 0x200000, nullptr, &pool) != kZelOk) return 20;
      ZelThread::SetCurrentPool(pool);
      auto* s = new (pool) EvtSwitcher(pool, 0);
      // This reference keeps the switcher alive for as long as Loop runs.
      ref<EvtSwitcher> held = s;
      if (s->Start() != 0) return 21;
      s->Loop();
      return 0;
    });
    std::string path = KeluTmpDir() + "/S_EventSwitcherSocket" + std::to_string(pid);
    // The socket's name holds the child's pid. It is polled for up to 500 * 10 ms = 5 s, as the
    // child needs time to start.
    for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; i++) usleep(10000);
    ASSERT_EQ(access(path.c_str(), F_OK), 0) << path;
  }
  // The interface's process as far as the service needs it: the display,
  // the library globals and its bus services, until a byte on the pipe.
  void StartServices() {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    server_ = Fork([p]() -> int {
      // Without this the child would hold a write end itself, and its read could not see the end
      // of the pipe when the test goes away.
      close(p[1]);
      ZelMempool* pool = nullptr;
      if (ZelMempool::CreatePrivate("uilib", 8 << 20, nullptr, &pool) != kZelOk) return 30;
      ZelThread::CreateMainThread(pool, "uilib");
      ZelThread::SetCurrentPool(pool);
      if (!KeluOsdDeviceCreate(256 * 1024)) return 31;
      OsdManager::Create(pool);
      if (Osd::Create(pool) != 0 || CreateUiLibGlobals() != 0) return 32;
      VxOsdManager::Create(pool);
      ZelStatus status;
      {
        ref<UiLibServices> services = new (pool) UiLibServices();
        // The status is kept until after the stop, so a failed start still waits for the byte and
        // leaves in order.
        status = services->StartServices(pool, nullptr);
        char c;
        (void)!read(p[0], &c, 1);
        services->StopServices(pool);
      }
      return status == kZelOk ? 0 : 33;
    });
    close(p[0]);
    stopFd_ = p[1];
  }
  // Polls for about 5 s. Returns the exit code, -1 if the child did not exit by itself, or -2 on
  // timeout, when the pid stays listed for TearDown to kill.
  int WaitExit(pid_t pid) {
    for (int i = 0; i < 500; i++) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // A reaped pid may be given to another process, so it must not be signalled later.
        children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -2;
  }
  // Handles bus events until done() holds, for at most 100 waits of 50 ms, or 5 s. A timeout is
  // normal; another error fails the test but does not stop the loop.
  bool Pump(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); i++) {
      ZelTime timeout(50 * 1000 * 1000LL);
      ZelStatus status = TvBusProcessOneEvent(connection_, &timeout);
      if (status != kZelOk && status != errTvBusTimeout) ADD_FAILURE() << std::hex << status;
    }
    return done();
  }
  // A session whose first indicator was answered; the switcher may refuse
  // the first ones while the services still register.
  TvBusSession* OpenServed(BusReceived* r, int32_t flag) {
    for (int attempt = 0; attempt < 50; attempt++) {
      *r = BusReceived();
      TvBusSession* s = nullptr;
      EXPECT_EQ(TvBusOpenSession(connection_, kVideoPresentationProtocol, kVideoPresentationSignature, &OnBusMessage,
                                 &OnBusClose, r, nullptr, &s),
                kZelOk);
      EXPECT_EQ(TvBusSendMessage(s, kPresentationIndicatorId, &flag), kZelOk);
      Pump([&] { return !r->messages.empty() || r->closes > 0; });
      if (!r->messages.empty()) return s;
      TvBusCloseSession(s);
      usleep(50000);
    }
    ADD_FAILURE() << "the presentation protocol was never served";
    return nullptr;
  }
  static int32_t Flag(const BusReceived::Message& m) {
    int32_t flag = 0;
    memcpy(&flag, m.bytes.data(), sizeof flag);
    return flag;
  }

  ZelMempool* pool_ = nullptr;
  TvMarshalCallouts* callouts_ = nullptr;
  TvBusConnection* connection_ = nullptr;
  std::vector<pid_t> children_;
  pid_t server_ = -1;
  int stopFd_ = -1;
};

TEST_F(PresentationBusTest, AnswersTheIndicatorAndTheWindowAndServesTheNextSession) {
  BusReceived r;
  TvBusSession* s = OpenServed(&r, 1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].type, kPresentationIndicatorSetId);
  EXPECT_EQ(Flag(r.messages[0]), 1);

  // The window comes back as it was sent, off the screen or not.
  for (VideoWindow window : {VideoWindow{100, 20, 200, 300, nullptr}, VideoWindow{700, 470, 0x8000, 0x7FFF, nullptr}}) {
    // Counting first lets the wait below tell the new answer from the earlier ones.
    const size_t before = r.messages.size();
    ASSERT_EQ(TvBusSendMessage(s, kVideoWindowId, &window), kZelOk);
    ASSERT_TRUE(Pump([&] { return r.messages.size() > before; })) << window.x;
    const BusReceived::Message& m = r.messages.back();
    EXPECT_EQ(m.type, kVideoWindowSetId);
    const VideoWindowSet expect = {window.x, window.y, window.width, window.height};
    ASSERT_EQ(m.bytes.size(), sizeof expect);
    EXPECT_EQ(memcmp(m.bytes.data(), &expect, sizeof expect), 0) << window.x;
  }
  int32_t off = 0;
  ASSERT_EQ(TvBusSendMessage(s, kPresentationIndicatorId, &off), kZelOk);
  // Four messages: the first indicator, two windows and this indicator.
  ASSERT_TRUE(Pump([&] { return r.messages.size() == 4; }));
  EXPECT_EQ(Flag(r.messages.back()), 0);
  // The off-screen window must not have cost the client its session.
  EXPECT_EQ(r.closes, 0);

  // Closed, it hands the display back; the next session is served afresh.
  TvBusCloseSession(s);
  BusReceived next;
  // The flag 7 was not used before, so its echo can't be left over from the first session.
  TvBusSession* again = OpenServed(&next, 7);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Flag(next.messages[0]), 7);
  TvBusCloseSession(again);
}

}  // namespace

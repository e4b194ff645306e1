#pragma once
// A real switcher for tests: forked into a group of its own before any pool
// of the test exists, with a raw client `raw` subscribed to the types given,
// and more raw clients on request.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "events/evtconnection.h"
#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace switchertest {

using Image = std::array<uint8_t, 32>;

class SwitcherLink {
 public:
  void Start(std::initializer_list<uint32_t> types) {
    unsetenv("KELU_KEY");
    fflush(nullptr);
    switcher = fork();
    if (switcher == 0) {
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      ZelMempool* own = nullptr;
      if (ZelMempool::CreatePrivate("switcher", 0x100000, nullptr, &own) != kZelOk) _exit(20);
      ZelThread::SetCurrentPool(own);
      ref<EvtSwitcher> s = new (own) EvtSwitcher(own, 0);
      if (s->Start() != 0) _exit(21);
      s->Loop();
      _exit(0);
    }
    ASSERT_GT(switcher, 0);
    raw = Client(4343);
    ASSERT_GE(raw, 0);
    for (uint32_t type : types) ASSERT_TRUE(Put(Control(ON_EVENT, 4343, 0, type)));
    // The switcher answers a PING after it has taken the subscriptions.
    Image ping = Control(PING, 1, 2, 3);
    ASSERT_TRUE(Put(ping));
    ASSERT_EQ(ping, Get());
  }
  void Stop() {
    if (raw >= 0) close(raw);
    raw = -1;
    if (switcher > 0) {
      kill(switcher, SIGKILL);
      waitpid(switcher, nullptr, 0);
    }
    switcher = -1;
  }
  // Another raw client of group `groupId`, its handshake sent; -1 when the
  // switcher cannot be reached.
  int Client(uint32_t groupId) const {
    std::string path = std::string(ZelTmpDir()) + "/S_EventSwitcherSocket" + std::to_string(switcher);
    int fd = kelutest::ConnectUnix(path);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return -1;
    EvtHandshake h;
    h.groupId = groupId;
    uint8_t image[kEvtHandshakeSize];
    EvtEncodeHandshake(h, image);
    if (send(fd, image, sizeof image, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof image)) {
      ADD_FAILURE() << "handshake";
      close(fd);
      return -1;
    }
    return fd;
  }
  static Image Control(uint32_t subCode, uint32_t w1, uint32_t w2, uint32_t w3) {
    Image e;
    EvtEncodeControl(subCode, w1, w2, w3, e.data());
    return e;
  }
  bool Put(const Image& e) { return send(raw, e.data(), e.size(), MSG_NOSIGNAL) == 32; }
  // The next event the subscriber gets; all 0xEE when none comes.
  Image Get() {
    Image e;
    size_t got = 0;
    while (got < e.size()) {
      pollfd p = {raw, POLLIN, 0};
      if (poll(&p, 1, kelutest::kPatienceMs) != 1) break;
      ssize_t r = read(raw, e.data() + got, e.size() - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got < e.size()) e.fill(0xEE);
    return e;
  }
  static uint32_t Word(const Image& e, int i) { return ZelGetBe32(e.data() + 4 * i); }

  pid_t switcher = -1;
  int raw = -1;
};

}  // namespace switchertest

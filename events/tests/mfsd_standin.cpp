// Stands in for the file-system daemon in the launcher's tests (as
// KELU_ROOT/tvbin/mfsd): attaches "MfsdSemaphore", posts the semaphore of
// key 1234 and connects to the switcher as an event client of its own group,
// then stays until the switcher goes. Notes each step in
// KELU_ROOT/var/testsvc/mfsd.seen. With "KELU_TEST_MFSD_FAIL" set it ends
// before posting, as a daemon that dies during its start would.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "events/evtwire.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelinit.h"
#include "runtime/zelsema.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelthread.h"

namespace {

void Note(const std::string& text) {
  std::string dir = KeluPath("/var/testsvc");
  KeluMakeDirs(dir);
  int fd = open((dir + "/mfsd.seen").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  static ZelInitInfo info("mfsd", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, 0x100000, &info);
  Note("pid=" + std::to_string(getpid()) + "\n");
  if (getenv("KELU_TEST_MFSD_FAIL")) return 7;

  ZelMempool* pool = nullptr;
  if (ZelMempool::Attach("MfsdSemaphore", &pool) != 0 || !pool) return 3;
  auto* ready = static_cast<ZelSema*>(pool->GetRegistry()->Lookup(1234));
  if (!ready) return 4;
  ready->Up();
  Note("posted\n");

  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (ZelFindSocketPath(kEvtSwitcherSocketName, addr.sun_path, sizeof addr.sun_path, nullptr) != 0)
    return 5;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 6;
  EvtHandshake handshake;
  EvtDecodeKey(getenv("KELU_KEY"), handshake.key);
  handshake.groupId = static_cast<uint32_t>(ZelThread::CurrentGroupId());
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(handshake, image);
  if (send(fd, image, sizeof image, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof image)) return 6;
  Note("connected\n");

  char buffer[kEvtWireEventSize];
  while (recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  return 0;
}

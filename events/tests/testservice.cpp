// A service program for the launcher's tests, put under KELU_ROOT/tvbin by
// the table's names. It notes what the launcher gave it, connects to the
// switcher with the key from "KELU_KEY", acknowledges its start-up with
// CLIENT_STARTUP and stays until the switcher goes or tells it to die.
//
// Under KELU_ROOT/var/testsvc it writes <name>.seen (key, folder, pid) and
// appends its name to "order"; it reads <name>.acks (the counts to send, one
// CLIENT_STARTUP each, default "1", "none" for no acknowledgement), holds
// its acknowledgement while <name>.hold exists, and appends "died" to
// <name>.died on CLIENT_DIE.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "events/evtwire.h"
#include "platform/kelupath.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelwrite.h"

namespace {

std::string dirG;
std::string nameG;

void Append(const std::string& file, const std::string& text) {
  int fd = open((dirG + "/" + file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

bool Exists(const std::string& file) {
  struct stat st;
  return stat((dirG + "/" + file).c_str(), &st) == 0;
}

// 1 when the switcher closed the connection.
bool SwitcherGone(int fd, int waitMs) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, waitMs) != 1) return false;
  char c;
  return recv(fd, &c, 1, MSG_PEEK) <= 0;
}

}  // namespace

int main(int, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  nameG = slash ? slash + 1 : argv[0];
  dirG = KeluPath("/var/testsvc");
  KeluMakeDirs(dirG);

  const char* key = getenv("KELU_KEY");
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::ostringstream seen;
  seen << "key=" << (key ? key : "(unset)") << "\ncwd=" << cwd << "\npid=" << getpid() << "\n";
  Append(nameG + ".seen", seen.str());
  Append("order", nameG + "\n");

  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (ZelFindSocketPath(kEvtSwitcherSocketName, addr.sun_path, sizeof addr.sun_path, nullptr) != 0)
    return 2;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 3;

  EvtHandshake handshake;
  EvtDecodeKey(key, handshake.key);
  handshake.transport = EVT_TRANSPORT_EVENT;
  handshake.groupId = static_cast<uint32_t>(getpid());
  uint8_t image[kEvtHandshakeSize];
  EvtEncodeHandshake(handshake, image);
  if (!ZelSendAll(fd, image, sizeof image)) return 4;

  while (Exists(nameG + ".hold"))
    if (SwitcherGone(fd, 10)) return 0;

  std::vector<uint32_t> counts = {1};
  std::ifstream acks(dirG + "/" + nameG + ".acks");
  if (acks) {
    counts.clear();
    std::string word;
    while (acks >> word)
      if (word != "none") counts.push_back(static_cast<uint32_t>(strtoul(word.c_str(), nullptr, 10)));
  }
  for (uint32_t count : counts) {
    uint8_t event[kEvtWireEventSize];
    EvtEncodeControl(CLIENT_STARTUP, count, 0, 0, event);
    if (!ZelSendAll(fd, event, sizeof event)) return 5;
  }

  for (;;) {
    uint8_t event[kEvtWireEventSize];
    size_t got = 0;
    while (got < sizeof event) {
      ssize_t n = recv(fd, event + got, sizeof event - got, 0);
      if (n <= 0) return 0;
      got += static_cast<size_t>(n);
    }
    if (EvtGetWireWord(event, 0) == EvtControlWord0(CLIENT_DIE)) {
      Append(nameG + ".died", "died\n");
      return 0;
    }
  }
}

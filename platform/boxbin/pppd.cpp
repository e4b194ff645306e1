// pppd's stand-in: the box starts KELU_ROOT's "/sbin/pppd"; this one keeps
// the argument list in "/var/tmp/pppd.argv" (one per line), checks the
// modem's carrier unless "local" is given, writes "/var/tmp/pppaddr" as the
// PPP start-up script would and waits for SIGTERM.
//
// "PPPD_MODE" (environment): "up" (the default), "never" (runs, no link),
// "exit" (ends at once, status 1), "die:N" (the link comes up, pppd ends
// after N seconds). A failed exec is the box's case: no program installed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "platform/modemlines.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

bool Carrier() {
  int fd = KeluDevOpen(kKeluModemPort, O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  uint32_t status = 0;
  bool up = KeluSerialIoctl(fd, kSerialIoLineStatus, &status) == 0 && (status & kSerialStatusCarrier);
  KeluDevClose(fd);
  return up;
}

}  // namespace

int main(int argc, char** argv) {
  std::string args;
  bool local = false;
  for (int i = 0; i < argc; i++) {
    args += std::string(argv[i]) + "\n";
    local = local || strcmp(argv[i], "local") == 0;
  }
  WriteFile(KeluPath("/var/tmp/pppd.argv"), args);
  const char* mode = getenv("PPPD_MODE");
  std::string m = mode ? mode : "up";
  if (m == "exit") return 1;
  if (!local && !Carrier()) {
    fprintf(stderr, "pppd: no carrier on %s\n", kKeluModemPort);
    return 1;
  }
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  if (m != "never" && !WriteFile(KeluPath("/var/tmp/pppaddr"), "127.0.0.1\n")) return 1;
  if (m.compare(0, 4, "die:") == 0) {
    struct timespec wait = {atoi(m.c_str() + 4), 0};
    if (sigtimedwait(&term, nullptr, &wait) < 0) return 1;
    return 0;
  }
  int signal = 0;
  sigwait(&term, &signal);
  return 0;
}

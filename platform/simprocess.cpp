#include "platform/simprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"

namespace {

// What the image plays: "<kind>:<parent pid>:<description>".
constexpr char kServeVariable[] = "KELU_SIMULATOR";
// Where the image finds the pipe on which it says whether it is ready.
constexpr int kReadyFd = 997;

// The parent's side: the child's pid once it said it is ready, else it is
// reaped and -1.
pid_t AwaitReady(pid_t pid, int ready) {
  char byte = 0;
  ssize_t got;
  do {
    got = read(ready, &byte, 1);
  } while (got < 0 && errno == EINTR);
  close(ready);
  if (got == 1 && byte == 1) return pid;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

// The child's side, once it exists: tied to the parent, then opened, then
// served; it never returns.
[[noreturn]] void Serve(pid_t parent, int ready, const std::function<bool()>& open,
                        const std::function<void()>& serve) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone before the death signal was armed.
  if (getppid() != parent) _exit(1);
  signal(SIGPIPE, SIG_IGN);
  bool ok = open();
  char byte = ok ? 1 : 0;
  if (write(ready, &byte, 1) != 1 || !ok) _exit(1);
  close(ready);
  serve();
  _exit(0);
}

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unhex(const std::string& hex, std::string* text) {
  if (hex.size() % 2) return false;
  text->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = Digit(hex[i]);
    int low = Digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *text += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace

pid_t KeluSpawnSimulator(const char* kind, const std::string& description) {
  // Everything the child needs is made before it exists: between its fork
  // and its exec it may call nothing that takes a lock.
  std::string variable =
      std::string(kServeVariable) + "=" + kind + ":" + std::to_string(getpid()) + ":" + description;
  std::vector<char*> env;
  size_t prefix = strlen(kServeVariable) + 1;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, variable.c_str(), prefix) != 0) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  char* argv[] = {self, nullptr};
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
  // A dup2 onto itself keeps close-on-exec.
  if (ready[1] == kReadyFd) fcntl(ready[1], F_SETFD, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    return -1;
  }
  return AwaitReady(pid, ready[0]);
}

void KeluServeSimulatorIfAsked(const char* kind, const std::function<bool(const std::string&)>& open,
                               const std::function<void()>& serve) {
  const char* asked = getenv(kServeVariable);
  size_t length = strlen(kind);
  if (!asked || strncmp(asked, kind, length) != 0 || asked[length] != ':') return;
  std::string rest(asked + length + 1);
  unsetenv(kServeVariable);
  size_t colon = rest.find(':');
  char* end = nullptr;
  long parent = strtol(rest.c_str(), &end, 10);
  // A variable this program did not write is no parent's: it ends here.
  if (colon == std::string::npos || end != rest.c_str() + colon || parent <= 0) _exit(1);
  std::string description = rest.substr(colon + 1);
  Serve(static_cast<pid_t>(parent), kReadyFd, [&] { return open(description); }, serve);
}

std::string KeluSimulatorFields(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); i++) out += (i ? "." : "") + Hex(fields[i]);
  return out;
}

bool KeluSimulatorParseFields(const std::string& description, std::vector<std::string>* fields) {
  fields->clear();
  size_t at = 0;
  while (at <= description.size()) {
    size_t end = description.find('.', at);
    if (end == std::string::npos) end = description.size();
    std::string field;
    if (!Unhex(description.substr(at, end - at), &field)) return false;
    fields->push_back(field);
    at = end + 1;
  }
  return true;
}

pid_t KeluStartSimulator(const std::function<bool()>& open, const std::function<void()>& serve) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(ready[0]);
    Serve(parent, ready[1], open, serve);
  }
  close(ready[1]);
  return AwaitReady(pid, ready[0]);
}

bool KeluOpenLinkedPty(const char* boxName, int* master, int* terminal) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
  const char* name = ptsname(*master);
  if (!name) return false;
  *terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios raw;
  if (*terminal < 0 || tcgetattr(*terminal, &raw) != 0) return false;
  cfmakeraw(&raw);
  tcsetattr(*terminal, TCSANOW, &raw);
  std::string port = KeluPath(boxName);
  if (!KeluMakeDirs(port.substr(0, port.rfind('/')))) return false;
  unlink(port.c_str());
  return symlink(name, port.c_str()) == 0;
}

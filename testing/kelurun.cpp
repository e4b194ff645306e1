#include "testing/kelurun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "testing/kelutest.h"

namespace kelutest {

namespace {

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// The program's output pipes, read as they fill.
struct Pipes {
  pollfd p[2];
  std::string* sink[2];
  int open = 2;

  // Waits up to `ms` for output and reads what came; whether anything
  // happened on the pipes (an end counts).
  bool Read(int ms) {
    int n = poll(p, 2, ms);
    if (n <= 0) return false;
    for (int i = 0; i < 2; i++) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got > 0) {
        sink[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(p[i].fd);
        p[i].fd = -1;
        open--;
      }
    }
    return true;
  }
  void Close() {
    for (pollfd& q : p)
      if (q.fd >= 0) close(q.fd);
    open = 0;
  }
};

// Signals the program's group, or the program when it left the group.
void End(pid_t pid, int sig) {
  if (kill(-pid, sig) != 0) kill(pid, sig);
}

// Whether the program has ended, without reaping it: its pid, and so its
// group's, stays taken until it is waited for.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

Outcome RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& cwd,
               const std::vector<std::pair<std::string, std::string>>& env, int silenceSeconds,
               int endSeconds) {
  Outcome r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, so that a stuck program is ended with whatever it
    // started.
    setpgid(0, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(path.c_str(), args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return r;
  }
  // Here too: the group exists whichever of the two runs first.
  setpgid(pid, pid);

  // Both pipes at once, so a talkative program cannot block on either. Once
  // both are closed, the program still has to end within the silence.
  Pipes pipes{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}, {&r.out, &r.err}};
  const long long silenceMs = silenceSeconds * 1000LL;
  long long heard = NowMs();
  int status = 0;
  bool silent = false;
  for (;;) {
    long long left = silenceMs - (NowMs() - heard);
    if (pipes.open == 0) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (left <= 0) {
        silent = true;
        break;
      }
      poll(nullptr, 0, static_cast<int>(std::min(left, 20LL)));
      continue;
    }
    if (left <= 0) {
      silent = true;
      break;
    }
    if (pipes.Read(static_cast<int>(left))) heard = NowMs();
  }

  if (silent) {
    // TERM lets a script run its trap (and clean what it made); its last
    // words are still read. KILL ends what is left of the group.
    End(pid, SIGTERM);
    const long long deadline = NowMs() + endSeconds * 1000LL;
    bool killed = false;
    while (!Ended(pid)) {
      long long left = deadline - NowMs();
      if (left <= 0) {
        killed = true;
        break;
      }
      pipes.Read(static_cast<int>(std::min(left, 50LL)));
    }
    End(pid, SIGKILL);
    // What the pipes hold already; a holder outside the group is not waited for.
    const long long until = NowMs() + 1000;
    while (pipes.open > 0 && NowMs() < until && pipes.Read(0)) {
    }
    waitpid(pid, &status, 0);
    if (!r.err.empty() && r.err.back() != '\n') r.err += '\n';
    r.err += "silent for " + std::to_string(silenceSeconds) + " s: ended";
    if (killed) r.err += ", killed " + std::to_string(endSeconds) + " s after SIGTERM";
    r.err += '\n';
  }
  pipes.Close();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  return r;
}

std::string LineAfter(const std::string& text, const std::string& prefix) {
  size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return "";
  at += 1 + prefix.size();
  return text.substr(at, text.find('\n', at) - at);
}

std::string Section(const std::string& out, const std::string& title) {
  size_t at = out.find("\n--- " + title);
  if (at == std::string::npos) return "";
  return out.substr(at, out.find("\n--- ", at + 1) - at) + "\n";
}

std::string KeluappLink(const std::string& name) {
  std::string link = Root() + "/" + name;
  unlink(link.c_str());
  if (symlink(Program("keluapp").c_str(), link.c_str()) != 0) return "";
  return link;
}

}  // namespace kelutest

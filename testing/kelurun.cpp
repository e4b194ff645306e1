#include "testing/kelurun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/kelutest.h"

namespace kelutest {

Outcome RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& cwd,
               const std::vector<std::pair<std::string, std::string>>& env, int silenceSeconds) {
  Outcome r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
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
  // Both pipes at once, so a talkative program cannot block on either.
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sink[2] = {&r.out, &r.err};
  int open_ = 2;
  while (open_ > 0 && poll(p, 2, silenceSeconds * 1000) > 0) {
    for (int i = 0; i < 2; i++) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        sink[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(p[i].fd);
        p[i].fd = -1;
        open_--;
      }
    }
  }
  for (pollfd& q : p)
    if (q.fd >= 0) close(q.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  return r;
}

std::string LineAfter(const std::string& text, const std::string& prefix) {
  size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return "";
  at += 1 + prefix.size();
  return text.substr(at, text.find('\n', at) - at);
}

std::string KeluappLink(const std::string& name) {
  std::string link = Root() + "/" + name;
  unlink(link.c_str());
  if (symlink(Program("keluapp").c_str(), link.c_str()) != 0) return "";
  return link;
}

}  // namespace kelutest

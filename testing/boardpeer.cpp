#include "testing/boardpeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/captureboard.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace kelutest {

BoardPeer::BoardPeer(const Options& options) {
  logM = Root() + "/fpgahost.log";
  std::string program = Program("fpgahost");
  std::vector<std::string> args = {"fpgahost", "sTVStandard=" + options.standard};
  args.insert(args.end(), options.parameters.begin(), options.parameters.end());
  std::string pidFile = KeluPath("/var/run/fpgahost.pid");
  unlink(pidFile.c_str());
  pidM = fork();
  if (pidM == 0) {
    int fd = open(logM.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("KELU_BOARD_KIND", std::to_string(options.kind).c_str(), 1);
    setenv("KELU_BOARD_STANDARD", options.standard.c_str(), 1);
    setenv("KELU_BOARD_MEDIA", options.media.c_str(), 1);
    setenv("KELU_BOARD_PACE", options.manual ? "manual" : "realtime", 1);
    setenv("KELU_BOARD_CARRIERS", options.carriers.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  bool up = Eventually([&] {
    int status;
    if (waitpid(pidM, &status, WNOHANG) == pidM) {
      pidM = -1;
      return true;
    }
    return access(pidFile.c_str(), F_OK) == 0;
  });
  if (!up) Stop();
}

BoardPeer::~BoardPeer() { Stop(); }

int BoardPeer::Stop() {
  if (pidM <= 0) return -1;
  kill(pidM, SIGTERM);
  int status = 0;
  waitpid(pidM, &status, 0);
  pidM = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
}

std::string BoardPeer::Log() const { return ReadFile(logM); }

std::string BoardPeer::Command(const std::string& command) const {
  std::string answer;
  return CaptureBoardAsk(command, &answer) ? answer : "no board";
}

namespace {

bool Ok(const std::string& answer) { return answer.rfind("ok", 0) == 0; }

}  // namespace

bool BoardPeer::Play(uint32_t frames) const { return Ok(Command("play " + std::to_string(frames))); }

bool BoardPeer::SetLock(int input, bool locked) const {
  return Ok(Command("lock " + std::to_string(input) + (locked ? " 1" : " 0")));
}

bool BoardPeer::Stall(int input, uint32_t frames) const {
  return Ok(Command("stall " + std::to_string(input) + " " + std::to_string(frames)));
}

bool BoardPeer::JumpClock(int input, int64_t delta) const {
  return Ok(Command("clock " + std::to_string(input) + " " + std::to_string(delta)));
}

bool BoardPeer::Captions(int input, int field, const std::vector<uint8_t>& bytes, uint32_t perPicture) const {
  std::string hex;
  char two[3];
  for (uint8_t b : bytes) {
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return Ok(Command("caption " + std::to_string(input) + " " + std::to_string(field) + " " +
                    std::to_string(perPicture) + " " + hex));
}

bool BoardPeer::ChannelChange(int input) const { return Ok(Command("channelchange " + std::to_string(input))); }

bool BoardPeer::AudioEvent(int input, int type) const {
  return Ok(Command("audioevent " + std::to_string(input) + " " + std::to_string(type)));
}

bool BoardPeer::AudioForm27MHz(int input, bool form27) const {
  return Ok(Command("audioform " + std::to_string(input) + (form27 ? " 27" : " 90")));
}

std::string BoardPeer::Trace(const std::string& name) const { return Command("trace " + name); }

}  // namespace kelutest

// The fuzz targets' box root and their hooks on the box's fatal path.
#include "testing/fuzz/kelufuzz.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testing/boxroot.h"

namespace kelufuzz {
namespace {

std::string rootG;
std::string poolDirG;
pid_t ownerG = 0;
// Made once and never destroyed: the watcher removes what it holds.
kelutest::BoxRoot* boxG = nullptr;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A process of its own session that outlives the target: when the target
// ends (normally, by a signal, or killed) the watcher ends the target's
// process group, where the thread processes a target starts stay behind,
// then removes the root's segments and files.
void StartWatcher(const std::string& root, const std::string& poolDir) {
  // The target leads a group of its own, so its threads can be found.
  setpgid(0, 0);
  pid_t target = getpid();
  pid_t group = getpgrp();
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &usr1, &saved);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGUSR1);
    if (getppid() == target) {
      int signal = 0;
      sigwait(&usr1, &signal);
    }
    if (group == target) kill(-group, SIGKILL);
    kelutest::RemoveSegments(poolDir);
    nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// At a normal end the root goes at once, so a check of the host's segments
// right after the run sees none of the target's. Thread processes that end
// through exit leave it alone.
void RemoveRoot() {
  if (getpid() != ownerG) return;
  kelutest::RemoveSegments(poolDirG);
  nftw(rootG.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& Root() { return rootG; }

void Start() {
  if (!rootG.empty()) return;
  boxG = new kelutest::BoxRoot("f_");
  rootG = boxG->Path();
  // The fatal path's waits are for a person at the box, not for a fuzzer.
  setenv("ZEL_FATAL_WAIT", "0", 1);
  poolDirG = boxG->PoolDir();
  ownerG = getpid();
  StartWatcher(rootG, poolDirG);
  atexit(RemoveRoot);
}

std::vector<uint8_t> ReadHexFile(const std::string& path) {
  std::ifstream in(path);
  std::vector<uint8_t> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream words(line);
    std::string pair;
    while (words >> pair)
      for (size_t i = 0; i + 1 < pair.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(pair.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace kelufuzz

namespace {

[[noreturn]] void FatalPathReached(const char* what) {
  static const char kText[] = "kelufuzz: the box's fatal path was reached (";
  (void)!write(2, kText, sizeof kText - 1);
  (void)!write(2, what, strlen(what));
  (void)!write(2, "): aborting so the input is kept\n", 33);
  abort();
}

}  // namespace

// The fatal path becomes a fresh image of the program, the reboot stand-in,
// which would end this process with status 0 and lose the input: a target
// aborts instead, in the dying process, where the fuzzer sees it.
extern "C" int execve(const char* path, char* const argv[], char* const envp[]) noexcept {
  for (char* const* e = envp; e && *e; ++e)
    if (strncmp(*e, "KELU_REBOOT_STANDIN=", 20) == 0) FatalPathReached("reboot stand-in");
  return static_cast<int>(syscall(SYS_execve, path, argv, envp));
}

// KeluReboot(int32_t), wrapped by the linker (--wrap): a reboot without the
// stand-in (the stand-in's own, or a caller's ZelReboot) aborts as well.
extern "C" [[noreturn]] void __wrap__Z10KeluRebooti(int32_t) { FatalPathReached("reboot"); }

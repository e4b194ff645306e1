// Box roots of tests and benchmarks.
#include "testing/boxroot.h"

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "platform/kelupath.h"

namespace kelutest {
namespace {

void RemoveTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d) {
    while (dirent* e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      std::string child = path + "/" + e->d_name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(child);
      else
        unlink(child.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

// The live processes of the root: this process's descendants, and any
// process started with the root in its environment (a daemon that left the
// tree). Zombies are left to be reaped.
std::vector<pid_t> RootProcesses(const std::string& root) {
  std::map<pid_t, pid_t> parent;
  std::vector<pid_t> out;
  const std::string mine = "KELU_ROOT=" + root;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 1 || pid == getpid()) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    char stat[512] = {};
    FILE* f = fopen((dir + "/stat").c_str(), "r");
    if (!f) continue;
    size_t n = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[n] = '\0';
    const char* close = strrchr(stat, ')');
    char state = 0;
    int ppid = 0;
    if (!close || sscanf(close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') continue;
    parent[pid] = ppid;
    f = fopen((dir + "/environ").c_str(), "r");
    if (!f) continue;
    std::string env;
    char buf[4096];
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) env.append(buf, n);
    fclose(f);
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      std::string_view var(env.data() + at, end - at);
      if (var == mine || (var.starts_with(mine) && var[mine.size()] == '/')) {
        out.push_back(pid);
        break;
      }
      at = end + 1;
    }
  }
  closedir(d);
  for (const auto& [pid, ppid] : parent) {
    for (pid_t up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
      if (up == getpid()) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

// Ends every process of the root before its files and segments go: one
// that outlived its test would write into a root made again, or hold a
// segment. Bounded, so that a process that cannot be ended fails no test here.
void EndProcesses(const std::string& root) {
  for (int round = 0; round < 200; round++) {
    std::vector<pid_t> live = RootProcesses(root);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (live.empty()) return;
    for (pid_t pid : live) kill(pid, SIGKILL);
    poll(nullptr, 0, 10);
  }
}

// What a root leaves: its processes, its segments, its files.
void RemoveRoot(const std::string& path, const std::string& poolDir) {
  EndProcesses(path);
  RemoveSegments(poolDir);
  if (!getenv("KELU_KEEP_ROOT")) RemoveTree(path);
}

// Roots not yet destroyed. A benchmark's fixture often lives for the whole
// program and is never destroyed: its root goes when the process exits.
// Never freed, so that it outlives every static destructor.
std::vector<BoxRoot*>* gLiveRootsG = nullptr;

void RemoveLiveRootsAtExit() {
  if (!gLiveRootsG) return;
  for (BoxRoot* root : *gLiveRootsG)
    if (root->Owner() == getpid()) RemoveRoot(root->Path(), root->PoolDir());
  gLiveRootsG->clear();
}

}  // namespace

BoxRoot::BoxRoot(const char* poolPrefix) : ownerM(getpid()) {
  // Under "TMPDIR" when set: a test run keeps its roots in a folder of its
  // own, where whatever a test leaves behind is found and removed.
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelu-test-XXXXXX";
  const char* made = mkdtemp(tmpl.data());
  if (!made) abort();
  pathM = made;
  poolDirM = pathM + "/var/tmp/";
  for (const char* sub : {"/tmp", "/var/tmp", "/var/log", "/dev"}) KeluMakeDirs(pathM + sub);
  setenv("KELU_ROOT", pathM.c_str(), 1);
  setenv("TMP_DIR", (pathM + "/tmp").c_str(), 1);
  setenv("ZEL_POOL_DIR", poolDirM.c_str(), 1);
  setenv("ZEL_POOL_PREFIX", poolPrefix, 1);
  setenv("ZEL_RTPRI", "none", 1);
  if (!gLiveRootsG) {
    gLiveRootsG = new std::vector<BoxRoot*>();
    atexit(RemoveLiveRootsAtExit);
  }
  gLiveRootsG->push_back(this);
}

BoxRoot::~BoxRoot() {
  if (gLiveRootsG) std::erase(*gLiveRootsG, this);
  if (getpid() != ownerM) return;
  RemoveRoot(pathM, poolDirM);
}

void RemoveSegments(const std::string& poolDir) {
  DIR* d = opendir(poolDir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    size_t n = strlen(e->d_name);
    if (n < 6 || strcmp(e->d_name + n - 6, ".mpkey") != 0) continue;
    std::string path = poolDir + "/" + e->d_name;
    unsigned char record[12] = {};
    bool recorded = false;
    FILE* f = fopen(path.c_str(), "rb");
    if (f) {
      size_t got = fread(record, 1, sizeof record, f);
      fclose(f);
      if (got == sizeof record) {
        recorded = true;
        // The third big-endian word is the segment's key.
        uint32_t key = (uint32_t{record[8]} << 24) | (uint32_t{record[9]} << 16) |
                       (uint32_t{record[10]} << 8) | uint32_t{record[11]};
        int id = shmget(static_cast<key_t>(key), 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
      }
    }
    // The key follows from the inode only when the record is damaged: with
    // a record, the inode's key may be another live pool's (a pool takes
    // the next free key past it).
    struct stat st;
    if (!recorded && stat(path.c_str(), &st) == 0) {
      key_t k = static_cast<key_t>(0x53000000u | (static_cast<uint32_t>(st.st_ino) & 0x00ffffffu));
      int id = shmget(k, 0, 0);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
  }
  closedir(d);
}

}  // namespace kelutest

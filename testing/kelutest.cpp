#include "testing/kelutest.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kelupath.h"

namespace kelutest {
namespace {

std::string gRootG;
std::string gPoolDirG;
// A death-test child runs in its parent's root and leaves it to the parent.
bool gDeathChildG = false;
std::unique_ptr<BoxRoot> gBoxG;

class BoxRootListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (gDeathChildG && getenv("KELU_ROOT")) {
      gRootG = getenv("KELU_ROOT");
      gPoolDirG = gRootG + "/var/tmp/";
      return;
    }
    gBoxG = std::make_unique<BoxRoot>("t_");
    gRootG = gBoxG->Path();
    gPoolDirG = gBoxG->PoolDir();
    // The product waits seconds before a crash reboots; tests need not.
    setenv("ZEL_FATAL_WAIT", "0", 1);
    // A user process's retry after a conflict waits 3 to 8 s on the box;
    // tests retry as soon as a foreground thread would.
    setenv("MFS_RETRY_BACKOFF_TICKS", "6", 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (gDeathChildG) return;
    gBoxG.reset();
  }
};

}  // namespace

const std::string& Root() { return gRootG; }

std::string Program(const std::string& name) {
  const char* build = getenv("KELU_BUILD_DIR");
  std::string dir = build ? build : ".";
  if (!build) {
    // Run by hand: the build tree is the folder above the test program's own.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      std::string exe(self);
      std::string folder = exe.substr(0, exe.rfind('/'));
      dir = folder.substr(0, folder.rfind('/'));
    }
  }
  for (const char* sub : {"/app/", "/tools/", "/platform/", "/"}) {
    std::string p = dir + sub + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return dir + "/app/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Eventually(const std::function<bool()>& cond, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (int pause = 1; !cond(); pause = pause < 16 ? pause * 2 : pause) {
    if (std::chrono::steady_clock::now() >= end) return cond();
    poll(nullptr, 0, pause);
  }
  return true;
}

int ConnectUnix(const std::string& path) {
  sockaddr_un a{};
  if (path.size() >= sizeof a.sun_path) return -1;
  a.sun_family = AF_UNIX;
  memcpy(a.sun_path, path.data(), path.size());
  int fd = -1;
  Eventually([&] {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    close(fd);
    fd = -1;
    return false;
  });
  return fd;
}

bool HasLine(const std::string& text, const std::string& line) {
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    size_t end = at + line.size();
    if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n')) return true;
  }
  return false;
}

void WriteFile(const std::string& path, const std::string& data) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) KeluMakeDirs(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

namespace {

// Whether the test was written in `source` (a path from the source tree's
// top); the compiler may have been handed the file by a relative path.
bool WrittenIn(const char* file, const std::string& source) {
  std::string f = file ? file : "";
  if (f.size() < source.size() || f.compare(f.size() - source.size(), source.size(), source) != 0) return false;
  return f.size() == source.size() || f[f.size() - source.size() - 1] == '/';
}

// The filter that runs the tests of one source file: whole suites where the
// file holds all of a suite, single tests otherwise. "" when it holds none.
std::string FilterOfSource(const std::string& source) {
  std::string filter;
  const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit->total_test_suite_count(); s++) {
    const ::testing::TestSuite* suite = unit->GetTestSuite(s);
    std::vector<std::string> mine;
    for (int t = 0; t < suite->total_test_count(); t++) {
      const ::testing::TestInfo* info = suite->GetTestInfo(t);
      if (WrittenIn(info->file(), source)) mine.push_back(std::string(suite->name()) + "." + info->name());
    }
    if (mine.empty()) continue;
    if (static_cast<int>(mine.size()) == suite->total_test_count()) {
      filter += std::string(filter.empty() ? "" : ":") + suite->name() + ".*";
      continue;
    }
    for (const std::string& name : mine) filter += (filter.empty() ? "" : ":") + name;
  }
  return filter;
}

}  // namespace

int RunAllTests(int argc, char** argv) {
  // A folder's test files share one program; "--kelu_file=<source>" runs one
  // file's tests. A filter given as well wins (a death test's child has one).
  std::string source;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--kelu_file=", 12) == 0) {
      source = argv[i] + 12;
      continue;
    }
    if (strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) gDeathChildG = true;
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  ::testing::InitGoogleTest(&argc, argv);
  if (!source.empty() && GTEST_FLAG_GET(filter) == "*") {
    std::string filter = FilterOfSource(source);
    if (filter.empty()) {
      fprintf(stderr, "kelutest: no test of %s in this program\n", source.c_str());
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  // Death tests fork; "threadsafe" re-executes the test binary, which keeps
  // pool state of the parent out of the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::UnitTest::GetInstance()->listeners().Append(new BoxRootListener);
  return RUN_ALL_TESTS();
}

}  // namespace kelutest

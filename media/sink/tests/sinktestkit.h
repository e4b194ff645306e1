#pragma once
// What the sink tests share: the decoder simulator's records and ffprobe's
// reading of them, bounded waits, captured log lines, and a transform that
// says when the sink has given back every buffer.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/xfrm/zelxfrm.h"
#include "platform/kelupath.h"
#include "runtime/zelsema.h"

namespace sinktest {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Record(const char* name) { return Slurp(KeluPath(std::string("/var/decoder/") + name)); }

// ffprobe's answer for one entry of the first stream of that kind.
inline std::string Probe(const std::string& path, const char* stream, const char* entries) {
  std::string cmd = std::string(KELU_FFPROBE) + " -v error -count_frames -select_streams " + stream +
                    " -show_entries stream=" + entries + " -of csv=p=0 " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[128] = {};
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
  return s;
}

// The requests of a node's trace, in order ("1000", "write", ...).
inline std::vector<std::string> Requests(const char* node) {
  std::vector<std::string> out;
  std::string text = Record((std::string(node) + ".trace").c_str());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    char request[32] = {};
    if (sscanf(text.substr(at, end - at).c_str(), "%*s %31s", request) == 1) out.push_back(request);
    at = end + 1;
  }
  return out;
}

inline int32_t Count(const std::vector<std::string>& requests, const std::string& what) {
  int32_t n = 0;
  for (const std::string& r : requests) n += r == what;
  return n;
}

// Waits for a condition another process makes true; bounded, never timed.
template <class F>
bool Until(F&& done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    sched_yield();
  }
  return true;
}

// The log lines of a scope (also when an assertion leaves it early).
class Captured {
 public:
  Captured() { testing::internal::CaptureStdout(); }
  // Failures met inside were written into the capture: they go on.
  ~Captured() {
    if (!doneM) fputs(Text().c_str(), stderr);
  }
  // Failures reported so far went into the capture too: they are shown.
  std::string Text() {
    doneM = true;
    textM = testing::internal::GetCapturedStdout();
    if (testing::Test::HasFailure()) fputs(textM.c_str(), stderr);
    return textM;
  }

 private:
  bool doneM = false;
  std::string textM;
};

// Hands out the buffers queued by the test and says when the sink has given
// the last of them back.
class TestXfrm : public ZelXfrm {
 public:
  explicit TestXfrm(EvtPipeControl* graph) : ZelXfrm(graph, "TestXfrm") { pDoneM = new (Pool()) ZelSema(0); }
  ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer) override {
    ZelXfrm::releaseEmptyBuf(buffer);
    if (__atomic_add_fetch(&nReleasedM, 1, __ATOMIC_ACQ_REL) == nExpectedM) pDoneM->Up();
    return 0;
  }
  ref<ZelSema> pDoneM;
  volatile int32_t nReleasedM = 0;
  volatile int32_t nExpectedM = -1;
};

}  // namespace sinktest

#pragma once
// A pipe element that queues a query's events for the test's thread.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "db/query/dbquery.h"
#include "events/evtpipe.h"
#include "runtime/zeltime.h"

namespace querytest {

// body() in a process of its own, as the guide load runs beside the
// screens: its status, or -1 when the process did not end by itself.
inline int InOtherProcess(const std::function<ZelStatus()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body() == kZelOk ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct Seen {
  uint16_t subCode;
  int32_t index;
  int32_t step = 0;  // word 3
  uint32_t task = 0;  // the query's serial
};

// The events seen, kept inside the element: it lives in a pool the task
// manager's thread shares and may be destroyed there, so it holds nothing
// from one process's own heap.
struct SeenLog {
  static constexpr size_t kCapacity = 512;
  Seen items[kCapacity];
  size_t count = 0;
  void push_back(const Seen& s) {
    if (count < kCapacity) items[count++] = s;
  }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const Seen& back() const { return items[count - 1]; }
  const Seen& operator[](size_t i) const { return items[i]; }
};

class Listener : public EvtPipeElem {
 public:
  explicit Listener(EvtPipeControl* control) : EvtPipeElem(control, "query") {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    if (event.Type() == kDbQueryEventType)
      seen.push_back({event.SubCode(), static_cast<int32_t>(event.Word(2)), static_cast<int32_t>(event.Word(3)),
                      event.Word(1)});
    task = event.Word(1);
    return CONSUMED;
  }
  // Handles events until the settled one; false when it never came.
  bool UntilSettled() {
    for (int32_t i = 0; i < 1000; i++) {
      ZelTime timeout(ZelTime::kNsPerSec);
      PollEvent(&timeout);
      if (!seen.empty() && seen.back().subCode == kDbQuerySettled) return true;
    }
    return false;
  }
  SeenLog seen;
  uint32_t task = 0;
};

// An item that holds a number and is always valid.
class NumberItem : public DbQueryItem {
 public:
  explicit NumberItem(int32_t v) : value(v) {}
  ZelStatus Fill(int32_t, int32_t* more) override {
    *more = 0;
    return kZelOk;
  }
  int32_t FStillValid() override { return 1; }
  int32_t value;
};

}  // namespace querytest

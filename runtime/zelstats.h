#pragma once
// The records the performance log keeps in memory: counters with their
// accumulators, single events and intervals, and what it knows of each
// process. All of them live in the program's pool beside ZelPerformance.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zellist.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

// Record types of "/var/log/perflog".
enum ZelStatType : int32_t {
  kZelStatEvent = 1,
  kZelStatValue = 2,
  kZelStatText = 3,
  kZelStatInterval = 4,
  kZelStatCounter = 5,
  kZelStatProcess = 6,
};

// Minimum, maximum, total and count of the values added.
struct ZelStatAccumulator {
  uint64_t startMark;   // time base when the accumulator began
  int32_t minimum;
  int32_t maximum;      // starts at 0
  uint32_t total;       // wraps
  int32_t minimumValid;
  uint32_t count;

  void Clear() { *this = ZelStatAccumulator{}; }
  void Add(int32_t v) {
    count++;
    if (!minimumValid || v < minimum) {
      minimum = v;
      minimumValid = 1;
    }
    if (v > maximum) maximum = v;
    total += static_cast<uint32_t>(v);
  }
};

// What a counter is looked up by.
struct ZelStatCounterKey {
  uint32_t key;
  // The full process id: host pids may pass 16 bits, and two processes must
  // not share a counter; only the record on disk keeps the low 16 bits.
  int32_t pid;
};
uint32_t ZelStatCounterHash(const ZelStatCounterKey* k);
int32_t ZelStatCounterCompare(const ZelStatCounterKey* a, const ZelStatCounterKey* b);

class ZelStatCounter : public ZelCore {
 public:
  ZelStatCounter(uint32_t key, int32_t pid);
  ~ZelStatCounter() override;

  static const ZelStatCounterKey* KeyOf(ZelStatCounter* c) { return &c->idM; }

  ZelStatAccumulator accM;
  ZelStatCounterKey idM;
};

// One event, value, text or interval.
class ZelStatElement : public ZelCore {
 public:
  // Takes the time and the time base now.
  ZelStatElement(int32_t type, uint32_t key, int32_t pid);
  ~ZelStatElement() override;

  ZelTime timeM;
  uint64_t startMarkM;
  uint32_t durationMsM;
  uint32_t keyM;
  int32_t typeM;
  uint32_t key2M;  // the start key while an interval is closed under another key
  uint32_t parentKeyM;
  ref<ZelString> textM;  // text records only
  int32_t valueM;        // value records only
  int32_t pidM;          // see ZelStatCounterKey
  int16_t depthM;
};

// A process the log has seen: its name and its open scopes.
class ZelStatPidMapping : public ZelCore {
 public:
  ZelStatPidMapping(int32_t pid, const char* name);
  ~ZelStatPidMapping() override;

  int32_t depthM;  // scopes open now
  int32_t pidM;
  ref<ZelString> nameM;  // null when the thread has no name
  ZelList stackM;        // open ZelStatElement of ZelPerfScope, top first
};

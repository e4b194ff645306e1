#pragma once
// The performance log: counters, intervals and values kept in memory by the
// program's one ZelPerformance object and appended as little-endian records
// to "/var/log/perflog" on Flush.
//
// The log is on only after Init found "ZEL_PERF_SERVER" set or
// "/var/persist/enable-perflog" present; otherwise every call returns after
// one flag test and allocates nothing. All threads (processes) of a program
// share the object through its thread group.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zellist.h"
#include "runtime/zelstats.h"

class ZelMempool;
class ZelString;

// Keys of the runtime's own samples.
constexpr uint32_t kZelPerfMemFirst = 0x10005;  // "/proc/meminfo" fields, table order
constexpr uint32_t kZelPerfMemFree = 0x10006;
constexpr uint32_t kZelPerfCpu = 0x10014;        // 4 numbers of "cpu"
constexpr uint32_t kZelPerfPage = 0x10018;       // 2 numbers of "page"
constexpr uint32_t kZelPerfSwap = 0x1001A;       // 2 numbers of "swap"
constexpr uint32_t kZelPerfCtxt = 0x1001C;
constexpr uint32_t kZelPerfBtime = 0x1001D;
constexpr uint32_t kZelPerfProcesses = 0x1001E;
constexpr uint32_t kZelPerfDigitalTuners = 0x10020;
constexpr uint32_t kZelPerfAnalogTuners = 0x10021;
constexpr uint32_t kZelPerfOne = 0x10022;
constexpr uint32_t kZelPerfSatellite = 0x10023;
constexpr uint32_t kZelPerfUsesApg = 0x10024;
constexpr uint32_t kZelPerfTvStandard = 0x10025;
constexpr uint32_t kZelPerfFramePeriod = 0x10026;
constexpr uint32_t kZelPerfSampleStart = 0x10027;

// More pending records than this and new ones are dropped.
constexpr int32_t kZelPerfMaxPending = 10000;
// A text or process record never exceeds the record buffer.
constexpr int32_t kZelPerfRecordMax = 128;

class ZelPerformance : public ZelCore {
 public:
  // The performance registry of a program, made by the thread group
  // constructor in the group's pool (owner 9): a new reference in *out.
  // The group finds it through the maker this file registers with it.
  static void Create(ref<ZelPerformance>* out, ZelMempool* pool);

  // REQUIRES: made by operator new (size, pool). Disabled, not initialised.
  ZelPerformance();
  ~ZelPerformance() override;

  // The program's object: the current thread group's registry, or null.
  static ZelPerformance* Current();

  // The operations below act on Current() and do nothing when there is
  // none or the log is off.

  // Program start: switches the log on when "ZEL_PERF_SERVER" is set or
  // "/var/persist/enable-perflog" exists, and marks it initialised.
  static void Init();
  static int32_t IsEnabled();
  // Switches the program's log off (a process that must not write it).
  static void Disable();
  // Adds n to the counter of (key, calling process).
  static void Count(uint32_t key, int32_t n);
  // Starts, or starts again, the open interval of key.
  static void StartInterval(uint32_t key);
  // Closes the open interval of startKey (of key when startKey is 0) and
  // queues an interval record for key with its duration; remove takes the
  // interval out of the open table.
  static void EndInterval(uint32_t key, uint32_t startKey, int32_t remove);
  static void LogValue(uint32_t key, int32_t value);
  // The record holds a reference to text until it is written.
  static void LogText(uint32_t key, ZelString* text);
  // Logs memory (and, unless memFreeOnly, processor and board) values.
  static void Sample(int32_t memFreeOnly);
  // Appends process records (withProcesses), every counter and every
  // pending record to the log file, then empties counters and pending.
  static void Flush(int32_t withProcesses);
  // Empties the log file.
  static void Truncate();

  // For tests.
  int32_t PendingCount() const { return nPendingM; }
  int32_t CounterCount() const { return countersM.Count(); }

 private:
  friend class ZelPerfScope;
  friend class ZelPerfTimer;

  // An object whose log is on, after the per-process cached look; else null.
  static ZelPerformance* Enabled();
  void Lock();
  void Unlock();

  ZelStatPidMapping* PidMappingLocked(int32_t pid);
  void QueueLocked(ZelStatElement* element);
  void LogValueLocked(uint32_t key, int32_t value);
  void SampleFileLocked(const char* path, int32_t memFreeOnly, int32_t isStat);
  void FlushLocked(int32_t withProcesses);

  using CounterTable = ZelSimpleHashTable<const ZelStatCounterKey*, ZelStatCounter>;

  int32_t nEnabledM;
  int32_t nInitialisedM;
  // Serialises every change and the flush across the program's processes.
  ZelLockUnshared* pLockM;
  CounterTable countersM;                      // (key, pid) -> counter
  ZelHashIntToCore<ZelStatElement> openM;      // key -> open interval
  ZelHashIntToCore<ZelStatPidMapping> pidsM;   // pid -> process
  ZelList pendingM;                            // of ZelStatElement, oldest first
  int32_t nPendingM;
};

// A nested interval for the scope of a local: the constructor opens it, the
// destructor logs it with the enclosing scope's key as parent. Scopes close
// in reverse order of opening within a process; one closed out of order is
// not logged.
class ZelPerfScope {
 public:
  explicit ZelPerfScope(uint32_t key);
  ~ZelPerfScope();
  ZelPerfScope(const ZelPerfScope&) = delete;
  ZelPerfScope& operator=(const ZelPerfScope&) = delete;

 private:
  uint32_t nKeyM;
  int32_t nEnabledM;
};

// Adds the milliseconds of its scope to the counter of key.
class ZelPerfTimer {
 public:
  explicit ZelPerfTimer(uint32_t key);
  ~ZelPerfTimer();
  ZelPerfTimer(const ZelPerfTimer&) = delete;
  ZelPerfTimer& operator=(const ZelPerfTimer&) = delete;

 private:
  uint32_t nKeyM;
  // As ZelPerfScope: a scope begun with the log off is not counted, and
  // reads no clock (transactions and path walks open several).
  bool fEnabledM;
  uint64_t nStartM;
};

// The milliseconds since a time-base mark, as the log measures them.
uint32_t ZelPerfElapsedMs(uint64_t mark);

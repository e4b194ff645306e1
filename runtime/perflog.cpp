/*
 * Gathers counters, timed intervals, single values and texts in a registry attached to the thread
 * group, and appends them as binary records to a log file on a flush. Recording starts with
 * Enabled(), which answers from a cache held in each process, then takes the registry's lock and
 * updates a table or the pending list. FlushLocked encodes the tables and the list into one image
 * and empties counters and list once it is written. Until Init has run Enabled() answers null, so
 * nothing is recorded. Methods whose names end in Locked expect the caller to hold the lock.
 */
#include "runtime/perflog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwrite.h"

namespace {

constexpr int32_t kCounterBuckets = 101;
constexpr int32_t kOpenBuckets = 31;
constexpr int32_t kPidBuckets = 11;
constexpr const char* kLogPath = "/var/log/perflog";
constexpr const char* kEnablePath = "/var/persist/enable-perflog";

// Process globals: each forked thread keeps its own copy.
// The enabled flag as this process last looked at it, for that object.
const ZelPerformance* pCachedForG = nullptr;
// Meaningful only while pCachedForG points to the current registry.
int32_t nCachedEnabledG = 0;

ZelCore* MakeRegistry(ZelMempool* pool) { return new (pool) ZelPerformance(); }

// Every thread group of the program makes its registry with this.
struct RegisterMaker {
  // Runs during static initialisation, so no explicit call is needed to install the maker.
  RegisterMaker() { ZelThreadGroup::SetPerformanceRegistryMaker(&MakeRegistry); }
} gRegisterMakerG;

// --- record images: every field little-endian ---

class RecordImage {
 public:
  // Appends to a buffer shared by many records. Each record is a Begin, its fields and a Finish,
  // and records do not nest because there is a single start_.
  explicit RecordImage(std::vector<uint8_t>* out) : out_(out) {}

  // Starts a record; Finish fills in its length byte.
  void Begin(int32_t type, const ZelTime& time, int32_t pid, uint32_t key) {
    // Kept as an index, since the vector may move its storage as it grows.
    start_ = out_->size();
    U8(0);
    U8(static_cast<uint8_t>(type));
    int32_t seconds, microseconds;
    time.ToSecondsUs(&seconds, &microseconds);
    U32(static_cast<uint32_t>(seconds));
    U32(static_cast<uint32_t>(microseconds));
    // Only the low 16 bits of the pid are stored.
    U16(static_cast<uint16_t>(pid));
    U32(key);
  }
  void U8(uint8_t v) { out_->push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  // Zero-terminated, cut (at a character boundary) so that the record fits
  // the record buffer and its length byte.
  void Text(const char* s) {
    // The 1 is room for the terminating zero. After Begin alone 16 bytes are in use, so the text
    // may take kZelPerfRecordMax - 17.
    size_t room = kZelPerfRecordMax - (out_->size() - start_) - 1;
    size_t n = strlen(s);
    if (n > room) {
      n = room;
      while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) n--;
    }
    out_->insert(out_->end(), s, s + n);
    U8(0);
  }
  // The length byte does not count itself: a value record has 16 bytes from Begin and 4 of value,
  // so it holds 19.
  void Finish() { (*out_)[start_] = static_cast<uint8_t>(out_->size() - start_ - 1); }

 private:
  std::vector<uint8_t>* out_;
  size_t start_ = 0;
};

// Encodes what sits in the pending list; FlushLocked writes counters and process names itself. An
// element of another type comes out as its common fields alone.
void EncodeElement(RecordImage* r, const ZelStatElement* e) {
  r->Begin(e->typeM, e->timeM, e->pidM, e->keyM);
  switch (e->typeM) {
    case kZelStatValue:
      r->U32(static_cast<uint32_t>(e->valueM));
      break;
    case kZelStatText:
      r->Text(e->textM ? e->textM->Utf8() : "");
      break;
    case kZelStatInterval:
      r->U32(e->parentKeyM);
      r->U32(e->durationMsM);
      r->U16(static_cast<uint16_t>(e->depthM));
      break;
    default:
      break;
  }
  r->Finish();
}

// Writes all of data; on failure takes back what went out, so the log never
// ends in a torn record.
bool WriteAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  if (ZelWriteAll(fd, data.data(), data.size(), &done)) return true;
  if (done > 0) {
    // The file is open for appending, so after a partial write the offset stands just behind our
    // last byte, and end - done is where this image began. If the file's size differs from that
    // offset, cutting could take away someone else's records.
    off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    // Only when nobody appended behind us.
    if (end >= static_cast<off_t>(done) && fstat(fd, &st) == 0 && st.st_size == end)
      (void)!ftruncate(fd, end - static_cast<off_t>(done));
  }
  return false;
}

// One line of at most 127 characters; the rest of a longer line is skipped
// so that its tail is never read as a line of its own.
bool ReadLine(FILE* f, char (&line)[128]) {
  if (!fgets(line, sizeof line, f)) return false;
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n') {
    // A last line without a newline is short of a full buffer and passes unchanged. Only a full
    // buffer with no newline has a tail to skip.
    line[n - 1] = 0;
  } else if (n == sizeof line - 1) {
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
  }
  return true;
}

// The decimal number after the spaces at *p; false when there is none.
bool NextNumber(const char** p, int32_t* value) {
  const char* s = *p;
  while (*s == ' ') s++;
  // strtoull would accept a sign and gives 0 for text without digits, so a digit is required
  // first.
  if (*s < '0' || *s > '9') return false;
  char* end;
  // Parsed wide and then cut to its low 32 bits: 4294967301 is returned as 5. Moving *p past the
  // number lets repeated calls walk along a line.
  unsigned long long v = strtoull(s, &end, 10);
  *value = static_cast<int32_t>(static_cast<uint32_t>(v));
  *p = end;
  return true;
}

// The index of a name is added to kZelPerfMemFirst to form its key, so the order is part of the
// log format.
const char* const kMemFields[] = {
    "MemTotal:", "MemFree:",     "MemShared:",   "Buffers:",   "Cached:",
    "Active:",   "Inact_dirty:", "Inact_clean:", "Inact_target:", "HighTotal:",
    "HighFree:", "LowTotal:",    "LowFree:",     "SwapTotal:", "SwapFree:",
};

// The first `numbers` values after `word` are logged under key, key + 1 and so on, so each entry
// takes up that many consecutive keys.
struct StatLine {
  const char* word;
  uint32_t key;
  int32_t numbers;
};
// Words are compared whole, so "cpu" takes the summary line and leaves "cpu0" and its siblings
// alone.
const StatLine kStatLines[] = {
    {"cpu", kZelPerfCpu, 4},          {"page", kZelPerfPage, 2},     {"swap", kZelPerfSwap, 2},
    {"ctxt", kZelPerfCtxt, 1},        {"btime", kZelPerfBtime, 1},
    {"processes", kZelPerfProcesses, 1},
};

}  // namespace

uint32_t ZelPerfElapsedMs(uint64_t mark) {
  return static_cast<uint32_t>(ElapsedTimeSince(mark).Value() / 1000000);
}

// --- the object ---

void ZelPerformance::Create(ref<ZelPerformance>* out, ZelMempool* pool) {
  *out = new (pool) ZelPerformance();
}

// Starts disabled and not initialised; Init decides. The lock is a seed of its own, and the
// reference taken on it here is given back by the destructor.
ZelPerformance::ZelPerformance()
    : ZelCore(kOwnerExecutive),
      nEnabledM(0),
      nInitialisedM(0),
      pLockM(static_cast<ZelLockUnshared*>(ZelSeed::RefSeed(new (pPoolM) ZelLockUnshared()))),
      countersM(pPoolM, kCounterBuckets, 1, &ZelStatCounter::KeyOf, &ZelStatCounterHash,
                &ZelStatCounterCompare, kOwnerExecutive),
      openM(pPoolM, kOpenBuckets, 0, kOwnerExecutive),
      pidsM(pPoolM, kPidBuckets, 0, kOwnerExecutive),
      pendingM(kOwnerExecutive),
      nPendingM(0) {
  // A new object may stand where an old one was.
  pCachedForG = nullptr;
}

ZelPerformance::~ZelPerformance() {
  // Keeps a later registry at the same address from inheriting this one's cached answer.
  if (pCachedForG == this) pCachedForG = nullptr;
  ZelSeed::UnrefSeed(pLockM);
}

ZelPerformance* ZelPerformance::Current() {
  // The slot is filled once by the group constructor: read it without the
  // group's lock and without a reference, so a disabled log stays cheap.
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  return group ? static_cast<ZelPerformance*>(group->pPerfRegistryM) : nullptr;
}

void ZelPerformance::Lock() { pLockM->Lock(); }
void ZelPerformance::Unlock() { pLockM->Unlock(); }

// A null result means do not record. Once cached, the answer holds in this process until Init or
// Disable runs here or a registry is made or destroyed, so a change made by another process is not
// noticed.
ZelPerformance* ZelPerformance::Enabled() {
  ZelPerformance* p = Current();
  if (!p) return nullptr;
  if (pCachedForG == p) return nCachedEnabledG ? p : nullptr;
  // Before Init nothing is cached, so the first look after it decides.
  if (!__atomic_load_n(&p->nInitialisedM, __ATOMIC_ACQUIRE)) return nullptr;
  p->Lock();
  nCachedEnabledG = p->nEnabledM;
  pCachedForG = p;
  p->Unlock();
  return nCachedEnabledG ? p : nullptr;
}

void ZelPerformance::Init() {
  ZelPerformance* p = Current();
  if (!p) return;
  // The variable only has to exist, whatever its value; likewise the file is tested for existence,
  // not content.
  int32_t on = getenv("ZEL_PERF_SERVER") != nullptr || access(KeluPath(kEnablePath).c_str(), F_OK) == 0;
  p->Lock();
  p->nEnabledM = on;
  // Stored after nEnabledM, and paired with the acquire load in Enabled(), so whoever sees it set
  // also sees the decision.
  __atomic_store_n(&p->nInitialisedM, 1, __ATOMIC_RELEASE);
  p->Unlock();
  // Makes the next Enabled() in this process read the new setting.
  if (pCachedForG == p) pCachedForG = nullptr;
}

int32_t ZelPerformance::IsEnabled() { return Enabled() != nullptr; }

// Stores the answer in the cache at once, so recording in this process stops with the next call.
// Records already pending stay in memory, and Flush, which asks Enabled() first, no longer writes
// them.
void ZelPerformance::Disable() {
  ZelPerformance* p = Current();
  if (!p) return;
  p->Lock();
  p->nEnabledM = 0;
  p->Unlock();
  nCachedEnabledG = 0;
  pCachedForG = p;
}

// Finds or makes the entry for a process. A new entry takes the name of the calling thread, so
// callers pass their own pid.
ZelStatPidMapping* ZelPerformance::PidMappingLocked(int32_t pid) {
  ZelStatPidMapping* m = nullptr;
  if (pidsM.LookupValue(static_cast<uint32_t>(pid), &m)) return m;
  m = new (pPoolM) ZelStatPidMapping(pid, ZelThread::CurrentName());
  pidsM.Store(static_cast<uint32_t>(pid), m);
  return m;
}

void ZelPerformance::QueueLocked(ZelStatElement* element) {
  ref<ZelStatElement> hold(element);  // a dropped record goes away here
  // When the list is full the new record is dropped and the older ones stay.
  if (nPendingM > kZelPerfMaxPending) return;
  // Makes sure that a flush with processes can name the process behind this record.
  PidMappingLocked(ZelThread::CurrentPid());
  pendingM.Append(element);
  nPendingM++;
}

// Counters are kept per key and process and merge samples in place, so frequent events do not use
// up the pending list. A flush removes them, and the next sample starts a new one.
void ZelPerformance::Count(uint32_t key, int32_t n) {
  ZelPerformance* p = Enabled();
  if (!p) return;
  int32_t pid = ZelThread::CurrentPid();
  ZelStatCounterKey id = {key, pid};
  p->Lock();
  ZelStatCounter* c = p->countersM.LookupEntry(&id);
  if (!c) {
    c = new (p->pPoolM) ZelStatCounter(key, pid);
    p->countersM.Store(c);
    p->PidMappingLocked(pid);
  }
  c->accM.Add(n);
  p->Unlock();
}

// The table is keyed by the key alone, without the pid, so the end need not come from the thread
// that made the start.
void ZelPerformance::StartInterval(uint32_t key) {
  ZelPerformance* p = Enabled();
  if (!p) return;
  p->Lock();
  p->openM.Store(key, new (p->pPoolM) ZelStatElement(kZelStatInterval, key, ZelThread::CurrentPid()));
  p->Unlock();
}

// Logs the time since the interval stored under startKey, or under key when startKey is 0. After
// StartInterval(A), EndInterval(B, A, 0) logs B with the time since A and leaves A open for
// further ends.
void ZelPerformance::EndInterval(uint32_t key, uint32_t startKey, int32_t remove) {
  ZelPerformance* p = Enabled();
  if (!p) return;
  uint32_t from = startKey ? startKey : key;
  p->Lock();
  ZelStatElement* open = nullptr;
  if (!p->openM.LookupValue(from, &open)) {
    p->Unlock();
    return;
  }
  // Holds the element, because RemoveKey below may let go of the table's reference.
  ref<ZelStatElement> found(open);
  uint32_t ms = ZelPerfElapsedMs(found->startMarkM);
  found->durationMsM = ms;
  if (remove) p->openM.RemoveKey(from);
  ref<ZelStatElement> logged;
  if (key != from) {
    logged = new (p->pPoolM) ZelStatElement(kZelStatInterval, key, ZelThread::CurrentPid());
    logged->key2M = from;
  } else if (remove) {
    // The table no longer has this element, so it can be queued itself without a copy.
    logged = found;
  } else {
    // The open interval stays and may end again: queue a copy, so that a
    // later end does not rewrite a record already waiting to be written.
    logged = new (p->pPoolM) ZelStatElement(kZelStatInterval, key, found->pidM);
    logged->timeM = found->timeM;
    logged->startMarkM = found->startMarkM;
  }
  logged->durationMsM = ms;
  logged->parentKeyM = 0;
  logged->depthM = 0;
  p->QueueLocked(logged);
  p->Unlock();
}

void ZelPerformance::LogValueLocked(uint32_t key, int32_t value) {
  // QueueLocked makes the same test; doing it here avoids building an element only to drop it.
  if (nPendingM > kZelPerfMaxPending) return;
  ZelStatElement* e = new (pPoolM) ZelStatElement(kZelStatValue, key, ZelThread::CurrentPid());
  e->valueM = value;
  QueueLocked(e);
}

void ZelPerformance::LogValue(uint32_t key, int32_t value) {
  ZelPerformance* p = Enabled();
  if (!p) return;
  p->Lock();
  p->LogValueLocked(key, value);
  p->Unlock();
}

void ZelPerformance::LogText(uint32_t key, ZelString* text) {
  ZelPerformance* p = Enabled();
  if (!p) return;
  p->Lock();
  if (p->nPendingM <= kZelPerfMaxPending) {
    ZelStatElement* e = new (p->pPoolM) ZelStatElement(kZelStatText, key, ZelThread::CurrentPid());
    e->textM = text;
    p->QueueLocked(e);
  }
  p->Unlock();
}

// Reads lines of the form "word numbers" and logs those whose word is in the table chosen by
// isStat. A file that cannot be opened logs nothing, and lines without a space are skipped.
void ZelPerformance::SampleFileLocked(const char* path, int32_t memFreeOnly, int32_t isStat) {
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[128];
  while (ReadLine(f, line)) {
    const char* space = strchr(line, ' ');
    if (!space) continue;
    std::string word(line, static_cast<size_t>(space - line));
    const char* rest = space;
    int32_t value;
    if (!isStat) {
      for (size_t i = 0; i < sizeof kMemFields / sizeof kMemFields[0]; i++) {
        if (word != kMemFields[i]) continue;
        uint32_t key = kZelPerfMemFirst + static_cast<uint32_t>(i);
        // With memFreeOnly set only MemFree passes; without it every listed field except MemFree
        // does.
        if ((key == kZelPerfMemFree) == (memFreeOnly != 0) && NextNumber(&rest, &value))
          LogValueLocked(key, value);
        break;
      }
      continue;
    }
    for (const StatLine& s : kStatLines) {
      if (word != s.word) continue;
      // "cpu  10 20 30 40 50" logs 10, 20, 30 and 40 under kZelPerfCpu to kZelPerfCpu + 3. A line
      // with fewer numbers ends the loop early.
      for (int32_t i = 0; i < s.numbers && NextNumber(&rest, &value); i++)
        LogValueLocked(s.key + static_cast<uint32_t>(i), value);
      break;
    }
  }
  fclose(f);
}

void ZelPerformance::Sample(int32_t memFreeOnly) {
  ZelPerformance* p = Enabled();
  if (!p) return;
  // The lock is held for the whole sample, so its values stand together in the pending list.
  p->Lock();
  if (!memFreeOnly) {
    p->LogValueLocked(kZelPerfSampleStart, 0);
    ZelThreadGroup* group = ZelThread::CurrentGroup();
    if (ZelHwCap* hw = group ? static_cast<ZelHwCap*>(group->pHwCapM) : nullptr) {
      ZelTime frame;
      hw->GetFramePeriod(&frame);
      p->LogValueLocked(kZelPerfDigitalTuners, hw->GetDigitalTunerCount());
      p->LogValueLocked(kZelPerfAnalogTuners, hw->GetAnalogTunerCount());
      p->LogValueLocked(kZelPerfOne, 1);
      p->LogValueLocked(kZelPerfSatellite, hw->IsSatelliteBoard());
      p->LogValueLocked(kZelPerfUsesApg, hw->UsesApg());
      p->LogValueLocked(kZelPerfTvStandard, hw->GetTvStandard());
      p->LogValueLocked(kZelPerfFramePeriod, static_cast<int32_t>(frame.Value() / 1000000));
    }
  }
  p->SampleFileLocked("/proc/meminfo", memFreeOnly, 0);
  if (!memFreeOnly) p->SampleFileLocked("/proc/stat", 0, 1);
  p->Unlock();
}

void ZelPerformance::FlushLocked(int32_t withProcesses) {
  // One time stamps all process and counter records of this flush; pending records keep their own.
  ZelTime now;
  now.Now();
  int fd = open(KeluPath(kLogPath).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Nothing has been removed yet, so everything waits for a later flush.
  if (fd < 0) return;

  std::vector<uint8_t> image;
  RecordImage r(&image);
  if (withProcesses) {
    for (ZelHashIterator it(&pidsM); it.IsValid(); it.Next()) {
      auto* m = reinterpret_cast<ZelHashIntToCore<ZelStatPidMapping>::Pair*>(it.Current())->value;
      r.Begin(kZelStatProcess, now, m->pidM, 0);
      r.Text(m->nameM ? m->nameM->Utf8() : "NULL");
      r.Finish();
    }
  }
  for (ZelHashIterator it(&countersM); it.IsValid(); it.Next()) {
    auto* c = reinterpret_cast<ZelStatCounter*>(it.Current());
    r.Begin(kZelStatCounter, now, c->idM.pid, c->idM.key);
    r.U32(static_cast<uint32_t>(c->accM.minimum));
    r.U32(static_cast<uint32_t>(c->accM.maximum));
    r.U32(c->accM.total);
    r.U32(c->accM.count);
    r.Finish();
  }
  for (pendingM.First(); pendingM.IsValid(); pendingM.Next())
    EncodeElement(&r, static_cast<ZelStatElement*>(pendingM.Current().get()));

  // What could not be written stays for the next flush.
  bool written = WriteAll(fd, image);
  close(fd);
  if (!written) return;
  // pidsM is not emptied, because its entries hold the stacks of scopes that are still open.
  countersM.RemoveAll();
  pendingM.RemoveAll();
  nPendingM = 0;
}

void ZelPerformance::Flush(int32_t withProcesses) {
  ZelPerformance* p = Enabled();
  if (!p) return;
  p->Lock();
  p->FlushLocked(withProcesses);
  p->Unlock();
}

void ZelPerformance::Truncate() {
  ZelPerformance* p = Enabled();
  if (!p) return;
  p->Lock();
  // Without O_CREAT a missing log is not made. Records still in memory are untouched.
  int fd = open(KeluPath(kLogPath).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) close(fd);
  p->Unlock();
}

// --- scopes ---

ZelPerfScope::ZelPerfScope(uint32_t key) : nKeyM(key), nEnabledM(0) {
  ZelPerformance* p = ZelPerformance::Enabled();
  if (!p) return;
  // Tells the destructor that an element was pushed and has to be popped.
  nEnabledM = 1;
  int32_t pid = ZelThread::CurrentPid();
  p->Lock();
  ZelStatPidMapping* m = p->PidMappingLocked(pid);
  ref<ZelStatElement> e(new (p->pPoolM) ZelStatElement(kZelStatInterval, key, pid));
  // The outermost scope has depth 0 and each nested one is a level deeper. Prepending keeps the
  // innermost at the head, where the destructor looks.
  e->depthM = static_cast<int16_t>(m->depthM);
  m->stackM.Prepend(e);
  m->depthM++;
  p->Unlock();
}

ZelPerfScope::~ZelPerfScope() {
  if (!nEnabledM) return;
  // Uses Current() rather than Enabled(), so a scope opened before logging was disabled still
  // leaves the stack.
  ZelPerformance* p = ZelPerformance::Current();
  if (!p) return;
  p->Lock();
  ZelStatPidMapping* m = nullptr;
  if (p->pidsM.LookupValue(static_cast<uint32_t>(ZelThread::CurrentPid()), &m) && !m->stackM.IsEmpty()) {
    ref<ZelStatElement> top(static_cast<ZelStatElement*>(m->stackM.GetHead().get()));
    // Scopes have to end in the reverse order of their start; if another key is on top, the stack
    // is left as it is and nothing is logged.
    if (top->keyM == nKeyM) {
      m->stackM.Remove(top);
      m->depthM--;
      // After the removal the head is the enclosing scope. For B inside A, B is logged with parent
      // A and depth 1, then A with parent 0 and depth 0.
      ref<ZelCore> next = m->stackM.GetHead();
      top->parentKeyM = next ? static_cast<ZelStatElement*>(next.get())->keyM : 0;
      top->durationMsM = ZelPerfElapsedMs(top->startMarkM);
      p->QueueLocked(top);
    }
  }
  p->Unlock();
}

// nStartM depends on fEnabledM, which must therefore be initialised first. A disabled log does not
// even read the clock.
ZelPerfTimer::ZelPerfTimer(uint32_t key)
    : nKeyM(key), fEnabledM(ZelPerformance::Enabled() != nullptr), nStartM(fEnabledM ? ZelReadTimeBase() : 0) {}

ZelPerfTimer::~ZelPerfTimer() {
  // The elapsed milliseconds become one sample of the counter, so repeated runs merge instead of
  // queueing a record each.
  if (fEnabledM) ZelPerformance::Count(nKeyM, static_cast<int32_t>(ZelPerfElapsedMs(nStartM)));
}

// Kernel services in a process: one lock stands for the single CPU with its
// interrupts (cli takes it, a sleep gives it up), an interrupt thread runs
// the handlers, printk goes to the box's log sink.
#include "drivers/fpga/host/hostkernel.h"

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "runtime/zellog.h"

// One queue is allocated on first use by either sleeper or waker and is never freed.
struct wait_queue {
  // A sleeper notes this count on entry and sleeps until it differs, so a spurious return of the
  // condition variable ends no sleep.
  uint64_t wakeups = 0;
};

namespace {

// Never destroyed: the interrupt thread and sleepers wait on these while
// a program that loaded the module exits.
std::mutex& gKernel = *new std::mutex;
// Whether this thread holds gKernel. The mutex is not recursive, so cli and the sleep consult this
// before locking.
thread_local bool tHeld;
thread_local task_struct tTask;
// Borrowed from the request being served; while it is null, user-memory checks and copies fail.
thread_local std::vector<HostUserSegment>* tUser;
std::condition_variable_any& gWoken = *new std::condition_variable_any;  // every wait queue shares it

const file_operations* gFops;
std::map<std::string, ProcGetInfo> gProc;
int gUseCount;

struct Irq {
  IrqHandler handler = nullptr;
  void* devId = nullptr;
  bool enabled = false;
};
Irq gIrqs[64];
DmaChParameters gDma[kDmaChannels];

std::mutex& gQueueLock = *new std::mutex;
std::condition_variable& gQueueCv = *new std::condition_variable;
struct Interrupt {
  bool dma;
  int number;
};
std::deque<Interrupt>& gQueue = *new std::deque<Interrupt>;
// Both change under gQueueLock. One thread takes the queue in order, so gHandled >= N means the
// first N raised are done.
uint64_t gRaised, gHandled;
// "KELU_KERNEL_SKIP_SLEEPS": the ticks the clock was moved past sleeps.
std::atomic<bool> gSkipSleeps{false};
// Added to the monotonic clock on each refresh, so skipped time stays passed for later readings.
std::atomic<unsigned long> gSkippedTicks{0};

void RefreshJiffies() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The divisor makes a tick 10 ms: 345,000,000 ns past the second adds 34 ticks.
  jiffies = static_cast<unsigned long>(now.tv_sec) * HZ + static_cast<unsigned long>(now.tv_nsec) / 10000000 +
            gSkippedTicks.load();
}

void Acquire() {
  gKernel.lock();
  tHeld = true;
  RefreshJiffies();
}
void Release() {
  tHeld = false;
  gKernel.unlock();
}

// The queue lock is dropped before the kernel lock is taken, so a handler may raise another
// interrupt without deadlock. Handlers run with the kernel lock held, like requests.
void InterruptThread() {
  for (;;) {
    Interrupt next;
    {
      std::unique_lock<std::mutex> hold(gQueueLock);
      gQueueCv.wait(hold, [] { return !gQueue.empty(); });
      next = gQueue.front();
      gQueue.pop_front();
    }
    Acquire();
    if (next.dma && next.number >= 0 && next.number < kDmaChannels) {
      if (gDma[next.number].notify) gDma[next.number].notify(next.number, gDma[next.number].argument);
    } else if (!next.dma && next.number >= 0 && next.number < 64) {
      Irq& irq = gIrqs[next.number];
      // An interrupt on a disabled line is dropped, not kept for enable_irq. It still counts as
      // handled, otherwise a drain would wait forever.
      if (irq.handler && irq.enabled) irq.handler(next.number, irq.devId, nullptr);
    }
    Release();
    std::lock_guard<std::mutex> hold(gQueueLock);
    // Counted after the handler has returned and the kernel lock is free, so whoever drains sees
    // the handler's effects.
    ++gHandled;
    gQueueCv.notify_all();
  }
}

// Takes the queue lock alone, so a thread that holds the kernel lock may raise; the handler runs
// once that thread gives the lock up.
void Raise(bool dma, int number) {
  std::lock_guard<std::mutex> hold(gQueueLock);
  gQueue.push_back({dma, number});
  ++gRaised;
  gQueueCv.notify_all();
}

// The segment holding [address, address + n), or null.
HostUserSegment* UserSegment(const void* address, unsigned long n, bool write) {
  if (tUser == nullptr) return nullptr;
  uint64_t a = reinterpret_cast<uintptr_t>(address);
  for (HostUserSegment& s : *tUser) {
    // Subtracting instead of adding keeps a huge n from wrapping round. With 16 bytes at 0x1000,
    // address 0x1008 leaves 8: n = 8 fits, n = 9 does not. A range across two adjoining segments
    // is refused.
    if (a >= s.address && a - s.address <= s.bytes.size() && n <= s.bytes.size() - (a - s.address) &&
        (!write || s.writable))
      return &s;
  }
  return nullptr;
}

}  // namespace

extern "C" {

volatile unsigned long jiffies;
thread_local task_struct* current = &tTask;
proc_dir_entry proc_root = {"", 0040555, nullptr};

int register_chrdev(unsigned int, const char*, const file_operations* fops) {
  if (gFops) return -EBUSY;
  gFops = fops;
  return 0;
}
int unregister_chrdev(unsigned int, const char*) {
  gFops = nullptr;
  return 0;
}

int request_irq(unsigned int irq, IrqHandler handler, unsigned long, const char*, void* devId) {
  // Lines are not shared: a second handler on a taken line gets -EBUSY until free_irq.
  if (irq >= 64 || gIrqs[irq].handler) return -EBUSY;
  gIrqs[irq] = {handler, devId, true};
  return 0;
}
void free_irq(unsigned int irq, void*) {
  if (irq < 64) gIrqs[irq] = Irq();
}
void enable_irq(unsigned int irq) {
  if (irq < 64) gIrqs[irq].enabled = true;
}
void disable_irq(unsigned int irq) {
  if (irq < 64) gIrqs[irq].enabled = false;
}

int proc_register_dynamic(proc_dir_entry*, proc_dir_entry* entry) {
  gProc[entry->name] = entry->get_info;
  return 0;
}
int proc_unregister(proc_dir_entry*, const char* name) {
  return gProc.erase(name) ? 0 : -EINVAL;
}

// Callable with or without the kernel lock; it returns with the lock as it found it. A wake-up
// from before the call does not count.
void interruptible_sleep_on(wait_queue** queue) {
  if (*queue == nullptr) *queue = new wait_queue;
  wait_queue* q = *queue;
  bool had = tHeld;
  if (!had) Acquire();
  // Read under the lock: a waker that holds the lock cannot slip in between this reading and the
  // wait, which releases the lock atomically.
  uint64_t seen = q->wakeups;
  current->state = TASK_INTERRUPTIBLE;
  // Takes over the lock already held, without locking again. The release() after the loop hands it
  // back still locked; without that, the destructor would unlock it.
  std::unique_lock<std::mutex> hold(gKernel, std::adopt_lock);
  tHeld = false;
  while (q->wakeups == seen) {
    // The time-out is an absolute tick, not a duration; zero means sleep until woken.
    if (current->timeout) {
      RefreshJiffies();
      if (jiffies >= current->timeout) break;
      if (gSkipSleeps) {
        // Only an interrupt already raised can end the sleep sooner: once
        // those are handled, the clock moves to its end at once.
        hold.unlock();
        // The handlers need the kernel lock, so draining while holding it would never finish.
        HostDrainInterrupts();
        hold.lock();
        RefreshJiffies();
        // A handler may have woken this queue during the drain, and then the clock stays put.
        // Otherwise, with timeout 500 and jiffies 120, 380 ticks are added and the next pass ends
        // the sleep. The comparison also keeps the unsigned difference from wrapping.
        if (q->wakeups == seen && jiffies < current->timeout) gSkippedTicks += current->timeout - jiffies;
        continue;
      }
      // Ten milliseconds a tick, so 3 ticks left wait at most 30 ms. A wake meant for another
      // queue also returns here, and the loop works out the remainder again.
      gWoken.wait_for(hold, std::chrono::milliseconds(10 * (current->timeout - jiffies)));
    } else {
      gWoken.wait(hold);
    }
  }
  hold.release();
  tHeld = true;
  RefreshJiffies();
  // Cleared so that it does not bound the next sleep; a timed sleep must set it anew each time.
  current->timeout = 0;
  current->state = TASK_RUNNING;
  if (!had) Release();
}

void wake_up_interruptible(wait_queue** queue) {
  if (*queue == nullptr) *queue = new wait_queue;
  ++(*queue)->wakeups;
  // Sleepers of all queues share the variable, so every one is roused and checks its own count;
  // notify_one could rouse the wrong one.
  gWoken.notify_all();
}

// Gives other requests and the interrupt thread a chance at the lock, then restores the caller's
// hold on it.
void schedule(void) {
  bool had = tHeld;
  if (had) Release();
  std::this_thread::yield();
  if (had) Acquire();
  RefreshJiffies();
}

// The clock ticks while a request runs: a time-out armed after a long run
// of register writes starts from now, not from when the lock was taken.
unsigned long KernelSaveFlags(void) {
  if (tHeld) RefreshJiffies();
  return tHeld ? 1 : 0;
}
void cli(void) {
  if (!tHeld) Acquire();
}
// Puts back what KernelSaveFlags saw. Flags 0, then cli, then restore releases the lock; inside a
// request flags are 1, and both cli and restore leave it held.
void KernelRestoreFlags(unsigned long flags) {
  if (flags == 0 && tHeld) Release();
  if (flags != 0 && !tHeld) Acquire();
}

void MOD_INC_USE_COUNT_(void) { ++gUseCount; }
void MOD_DEC_USE_COUNT_(void) { --gUseCount; }

int printk(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Text past 1023 characters is cut, yet n is the length the full text would have had.
  if (n < 0) return n;
  const char* body = text;
  int level = priwarn;
  // "<4>text" logs "text" at level 4; without such a prefix the level is priwarn. The prefix is
  // read once, so it covers every line of the message.
  if (body[0] == '<' && body[1] >= '0' && body[1] <= '7' && body[2] == '>') {
    level = body[1] - '0';
    body += 3;
  }
  // One record per line, as the kernel's log reader hands them on.
  while (*body) {
    const char* end = strchr(body, '\n');
    int len = end ? static_cast<int>(end - body) : static_cast<int>(strlen(body));
    // The text goes as an argument, not as the format, so a percent sign in it is not interpreted
    // again.
    ZelLog(0, level, "kernel", "%.*s", len, body);
    body += len + (end ? 1 : 0);
  }
  return n;
}

void debug(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  printk("<7>%s", text);
}

int verify_area(int type, const void* address, unsigned long size) {
  return UserSegment(address, size, type == VERIFY_WRITE) ? 0 : -EFAULT;
}

// All or nothing: returns the number of bytes not copied, either 0 or n. The caller's address is
// only looked up in the segments, never dereferenced.
unsigned long copy_from_user(void* to, const void* from, unsigned long n) {
  HostUserSegment* s = UserSegment(from, n, false);
  if (s == nullptr) return n;
  memcpy(to, s->bytes.data() + (reinterpret_cast<uintptr_t>(from) - s->address), n);
  return 0;
}

unsigned long copy_to_user(void* to, const void* from, unsigned long n) {
  HostUserSegment* s = UserSegment(to, n, true);
  if (s == nullptr) return n;
  memcpy(s->bytes.data() + (reinterpret_cast<uintptr_t>(to) - s->address), from, n);
  return 0;
}

// Words in user memory are big-endian. On a fault *value is left untouched.
int get_user_word(uint32_t* value, const void* address) {
  uint32_t raw;
  if (copy_from_user(&raw, address, 4) != 0) return -EFAULT;
  *value = be32_to_cpu(raw);
  return 0;
}

int put_user_word(uint32_t value, void* address) {
  uint32_t raw = cpu_to_be32(value);
  return copy_to_user(address, &raw, 4) != 0 ? -EFAULT : 0;
}

int DmaChSetParameters(int channel, const DmaChParameters* parameters) {
  if (channel < 0 || channel >= kDmaChannels) return -1;
  // Copied, so the caller's structure need not outlive the call.
  gDma[channel] = *parameters;
  return 0;
}

}  // extern "C"

void HostLock() { Acquire(); }
void HostUnlock() { Release(); }
// Keeps the pointer, not a copy: set it back to null before the vector goes away.
void HostSetUserMemory(std::vector<HostUserSegment>* segments) { tUser = segments; }

void HostStartInterrupts() {
  const char* skip = getenv("KELU_KERNEL_SKIP_SLEEPS");
  gSkipSleeps = skip && strcmp(skip, "1") == 0;
  std::thread(InterruptThread).detach();
}
void HostDmaWrapped(int channel) { Raise(true, channel); }
void HostIrqRaised(int line) { Raise(false, line); }

// The caller must not hold the kernel lock, which the interrupt thread needs to get on. The target
// is fixed at entry, so interrupts raised later do not prolong the wait.
void HostDrainInterrupts() {
  std::unique_lock<std::mutex> hold(gQueueLock);
  uint64_t target = gRaised;
  gQueueCv.wait(hold, [target] { return gHandled >= target; });
}

const file_operations* HostCharDevice() { return gFops; }
ProcGetInfo HostProcEntry(const std::string& name) {
  auto it = gProc.find(name);
  return it == gProc.end() ? nullptr : it->second;
}
int HostUseCount() { return gUseCount; }

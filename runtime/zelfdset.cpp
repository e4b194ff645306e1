#include "runtime/zelfdset.h"

#include <errno.h>
#include <sys/select.h>
#include <unistd.h>

#include <initializer_list>

#include "runtime/zellog.h"

namespace {

constexpr int kAttempts = 5;
constexpr int64_t kProgressSliceNs = 10 * ZelTime::kNsPerSec;
const char kIdent[] = "ZelFdSet::Select";

fd_set* Raw(ZelFdSet* set) { return set ? set->AsFdSet() : nullptr; }

void Save(const ZelFdSet* set, ZelFdSet* copy) {
  if (set) *copy = *set;
}
void Restore(ZelFdSet* set, const ZelFdSet& copy) {
  if (set) *set = copy;
}

timeval ToTimeval(const ZelTime& t) {
  int64_t ns = t.Value() < 0 ? 0 : t.Value();
  timeval tv;
  tv.tv_sec = static_cast<time_t>(ns / ZelTime::kNsPerSec);
  tv.tv_usec = static_cast<suseconds_t>((ns % ZelTime::kNsPerSec) / 1000);
  return tv;
}

}  // namespace

int ZelFdSet::Select(ZelFdSet* readSet, ZelFdSet* writeSet, ZelFdSet* exceptSet,
                     const ZelTime* timeout, ZelSelectProgress progress) {
  int nfds = 0;
  for (ZelFdSet* set : {readSet, writeSet, exceptSet})
    if (set && set->fdMaxM > nfds) nfds = set->fdMaxM;
  errno = 0;

  int result = -1;
  int err = 0;  // select()'s own errno: the log and the sleep may change errno
  for (int attempt = 0; attempt < kAttempts; attempt++) {
    if (timeout) {
      ZelTime slice = *timeout;
      if (progress && timeout->Value() >= kProgressSliceNs) slice = ZelTime(kProgressSliceNs);
      uint64_t start = ZelReadTimeBase();
      ZelFdSet readCopy, writeCopy, exceptCopy;
      Save(readSet, &readCopy);
      Save(writeSet, &writeCopy);
      Save(exceptSet, &exceptCopy);
      while (true) {
        timeval tv = ToTimeval(slice);
        do {
          result = select(nfds, Raw(readSet), Raw(writeSet), Raw(exceptSet), &tv);
        } while (result < 0 && errno == EINTR);
        if (result != 0 || !progress) break;
        ZelTime elapsed = ElapsedTimeSince(start);
        if (elapsed >= *timeout) break;
        if (progress(elapsed) != 1) break;
        ZelTime remaining = *timeout - elapsed;
        if (remaining.Value() <= 0) break;
        if (remaining < slice) slice = remaining;
        Restore(readSet, readCopy);
        Restore(writeSet, writeCopy);
        Restore(exceptSet, exceptCopy);
      }
    } else {
      do {
        result = select(nfds, Raw(readSet), Raw(writeSet), Raw(exceptSet), nullptr);
      } while (result < 0 && errno == EINTR);
    }
    if (result >= 0) return result;
    err = errno;
    if (err != ENOMEM) break;
    ZelLog(0, prierr, kIdent, "Select() returned ENOMEM -- sleeping and trying again!");
    usleep(10);
  }

  if (err == ENOSYS) {
    for (ZelFdSet* set : {readSet, writeSet, exceptSet})
      if (set) memset(set->bitsM, 0, sizeof set->bitsM);
    return 0;
  }
  int savedErrno = err;
  ZelLog(0, prierr, kIdent, "select() call failed with errno %d, fdMax %d\n", savedErrno, nfds);
  if (readSet) ZelLog(0, prierr, kIdent, "readFds->fdMaxM %d\n", readSet->fdMaxM);
  if (writeSet) ZelLog(0, prierr, kIdent, "writeFds->fdMaxM %d\n", writeSet->fdMaxM);
  if (exceptSet) ZelLog(0, prierr, kIdent, "exceptFds->fdMaxM %d\n", exceptSet->fdMaxM);
  errno = savedErrno;
  return result;
}

/*
 * Clears leftovers on disk and in the database, starts maintenance runs, and counts waiting
 * database names. TidyUp chains the two cleanups that log their failures and carry on, while
 * RemovePackages is a separate call. The folder sweeps first collect paths while reading and
 * unlink them after closing the folder, so the listing does not change under readdir.
 */
#include "comm/tidiness.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/gcinitiator.h"
#include "db/cache/dbjob.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"

Tidiness::Tidiness(ZelMempool* pool) : pPoolM(pool) {}

namespace {

// The local reference holds the reporter for the whole run, because the control pointer is taken
// from it. Without a reporter the run is started with a null control.
void RunGc(int32_t kind) {
  ref<ZelCore> reporter = CommGlobals::GetReporter();
  EvtPipeControl* control = reporter ? static_cast<CallStatusReporter*>(reporter.get())->Control() : nullptr;
  GCInitiatorRun(control, kind);
}

}  // namespace

void Tidiness::GarbageCollect() { RunGc(GCInitiator::kCollect); }
void Tidiness::Index() { RunGc(GCInitiator::kIndex); }

void Tidiness::TidyUp() {
  CommGlobals::GetLogger()->Info("begin tidyup");
  CleanupDiagFiles();
  CleanVarTmp();
  CommGlobals::GetLogger()->Info("end of tidyup");
}

void Tidiness::CleanupDiagFiles() {
  for (const char* name : {"cbar1.trp.rec", "cbar2.trp.rec", "cbar3.trp.rec"}) {
    // The job begins and ends its own transaction, so it can be run again as a whole, and a
    // failure on one name does not undo the others.
    ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
      DbJob::BeginTransaction(0);
      return DbJob::EndTransaction(NmPath::Unlink(pPoolM, name));
    });
    // A recording that does not exist is the ordinary case and is not worth an error line.
    if (status != 0 && status != errNmNameNotFound && status != 0x70003)
      CommGlobals::GetLogger()->Error("CleanupDiagFiles: file %s status %s", name, ZelErrorName(status));
  }
}

void Tidiness::CleanVarTmp() {
  std::string folder = KeluPath("/var/tmp");
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    CommGlobals::GetLogger()->Error("Tidiness: Can't open /var/tmp");
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strncmp(name, "TclEvent", 8) != 0) continue;
    const char* digits = name + 8;
    // Only digits may follow the prefix: "TclEvent12x" has 2 leading digits out of 3 characters
    // and is left alone, as is a bare "TclEvent".
    if (!*digits || strspn(digits, "0123456789") != strlen(digits)) continue;
    // Nine digits always fit a 32-bit pid; a longer number becomes 0 and counts as gone. The test
    // for pid < 1 must come before kill, since kill with pid 0 would probe the caller's own
    // process group.
    long pid = strlen(digits) > 9 ? 0 : strtol(digits, nullptr, 10);
    // A probe sends nothing: only whether the process is there.
    if (pid < 1 || kill(static_cast<pid_t>(pid), 0) != 0) stale.push_back(folder + "/" + name);
  }
  closedir(dir);
  for (const std::string& path : stale) unlink(path.c_str());
}

void Tidiness::RemovePackages() {
  // What "rm -f /var/packages/*" removes, without a shell.
  std::string folder = KeluPath("/var/packages");
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> files;
  while (dirent* entry = readdir(dir)) {
    // The shell's * does not match names with a leading dot either; this also passes over "." and
    // "..".
    if (entry->d_name[0] == '.') continue;
    std::string path = folder + "/" + entry->d_name;
    struct stat st;
    // lstat looks at a link itself, so a link to a directory is removed as a link, and real
    // directories stay.
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) files.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : files) unlink(path.c_str());
}

WaitingCount::WaitingCount(ZelMempool* pool) : pPoolM(pool) {
  NmScanNoTrans scan(pool, "/Database", nullptr, "Waiting");
  for (; scan.FValid(); scan.Next()) ++nCountM;
  // A scan that ends in an error keeps the names counted so far; finding no name simply leaves 0.
  if (scan.Error() != 0 && scan.Error() != errNmNameNotFound)
    CommGlobals::GetLogger()->Error("WaitingCount: error %s", ZelErrorName(scan.Error()));
}

void WaitingCount::Format(ref<ZelString>* out) { ZelString::Format(out, pPoolM, "%d", static_cast<int>(nCountM)); }

/*
 * Checks a mounted volume from the command line and reports through one shared sink. The options
 * are parsed first, then the volume is mounted at the check level, scanned once with a list of
 * operations chosen by the options, and marked or synced according to the errors counted. The sink
 * links the stages: whatever the scan reports there decides the exit status at the end. The thread
 * is attached to the database before the mount and released before the file system shuts down.
 */
#include "mfs/mfscheck.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/mfscheckdb.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

namespace {

FsToolSink sinkG("mfscheck", 5, 3);

}  // namespace

// Finish reads its error counts from this object, so a problem reported elsewhere does not affect
// the exit status.
FsToolSink* MfsCheckSink() { return &sinkG; }

// --- the personality ---

namespace {

constexpr size_t kMaxDumpName = 1024;
constexpr size_t kMaxFindRefs = 100;

void Usage() {
  fprintf(stderr,
          "usage: mfscheck [-fix] [-nokill] [-syslog] [-pedantic] [-findref fsid] [-findallrefs]\n"
          "                [-dump name] [-histo bytes] [-stream] [-sizes] [-progress]\n");
}

// A whole decimal (or 0x) number of at most 32 bits; a leading 0 is not
// octal, since fsids are printed in decimal.
bool ParseNumber(const char* text, uint32_t* out) {
  if (!text || !*text) return false;
  // strtoull reports overflow through errno and does not clear it on success.
  errno = 0;
  char* end = nullptr;
  // "010" is read as 10 and "0x10" as 16. A bare "0x" is refused, because parsing stops at the x.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long v = strtoull(text, &end, hex ? 16 : 10);
  // strtoull accepts a minus sign and wraps: -18446744073709551615 would come out as 1 without the
  // last test. The largest number accepted is 4294967295.
  if (errno || *end || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Small values from 1 up stay clear of the -1 and '?' that getopt returns itself.
enum { kHelp = 1, kDump, kFix, kHisto, kProgress, kFindRef, kStream, kNoKill, kSizes, kSyslog, kPedantic, kAllRefs };

// What the command line asks for.
struct Options {
  bool fix = false, progress = false, streams = false, noKill = false, sizes = false, syslog = false;
  bool pedantic = false, allRefs = false;
  std::string dumpName;
  // Kept apart from the name, so that an empty name still counts as a request.
  bool dump = false;
  // 0 means that no histogram was asked for, which is why -histo 0 is refused.
  uint32_t histo = 0;
  std::vector<uint32_t> findRefs;
};

// Takes one option (with optarg); false after saying why it is refused.
bool TakeOption(int c, Options* o) {
  switch (c) {
    case kDump:
      // A command-line argument: refused, not asserted.
      if (strlen(optarg) > kMaxDumpName) {
        fprintf(stderr, "mfscheck: -dump name longer than %zu bytes\n", kMaxDumpName);
        return false;
      }
      o->dumpName = optarg;
      o->dump = true;
      break;
    case kFix: o->fix = true; break;
    case kHisto:
      if (!ParseNumber(optarg, &o->histo) || o->histo == 0) {
        fprintf(stderr, "mfscheck: -histo needs a bucket size of at least 1 byte\n");
        return false;
      }
      break;
    case kProgress: o->progress = true; break;
    case kFindRef: {
      uint32_t fsid = 0;
      if (!ParseNumber(optarg, &fsid)) {
        fprintf(stderr, "mfscheck: -findref needs an fsid\n");
        return false;
      }
      // The hundredth fsid is still taken; the next one refuses the whole command line.
      if (o->findRefs.size() >= kMaxFindRefs) {
        fprintf(stderr, "Too many -findref options\n");
        return false;
      }
      o->findRefs.push_back(fsid);
      break;
    }
    case kStream: o->streams = true; break;
    case kNoKill: o->noKill = true; break;
    case kSizes: o->sizes = true; break;
    case kSyslog: o->syslog = true; break;
    case kPedantic: o->pedantic = true; break;
    case kAllRefs: o->allRefs = true; break;
    // Both -help and unknown options end here, so asking for help also exits with 1.
    default: Usage(); return false;
  }
  return true;
}

// Reads the whole command line into *o; false if it is refused.
bool ParseOptions(int argc, char** argv, Options* o) {
  static const struct option options[] = {
      {"help", no_argument, nullptr, kHelp},         {"dump", required_argument, nullptr, kDump},
      {"fix", no_argument, nullptr, kFix},           {"histo", required_argument, nullptr, kHisto},
      {"progress", no_argument, nullptr, kProgress}, {"findref", required_argument, nullptr, kFindRef},
      {"stream", no_argument, nullptr, kStream},     {"nokill", no_argument, nullptr, kNoKill},
      {"sizes", no_argument, nullptr, kSizes},       {"syslog", no_argument, nullptr, kSyslog},
      {"pedantic", no_argument, nullptr, kPedantic}, {"findallrefs", no_argument, nullptr, kAllRefs},
      {nullptr, 0, nullptr, 0}};
  optind = 1;
  // The long_only form takes names with a single dash and unambiguous abbreviations, such as -ped
  // for -pedantic.
  for (int c; (c = getopt_long_only(argc, argv, "", options, nullptr)) != -1;) {
    if (!TakeOption(c, o)) return false;
  }
  // Words that belong to no option are refused rather than ignored.
  if (optind < argc) {
    Usage();
    return false;
  }
  return true;
}

// Starts the program and mounts the volume for checking; false (said) if
// the volume does not mount.
bool Mount(int* argc, char** argv, const Options& o) {
  MfsCheckSink()->SetSyslog(o.syslog);

  // The volume is mounted below, with the heap this tool creates.
  static ZelInitInfo info("mfscheck", 0, nullptr);
  InitializeProgramOrDie(argc, argv, 0x400000, &info);
  MfsCheckTheDatabase()->AttachThread(ZelThread::CurrentPool());
  // Comes before the mount. The daemon passes -nokill when it runs this program as part of its
  // repair.
  if (!o.noKill) FsToolStopBox();

  FsSetCreateHeapRequest(true);
  // Like the heap request, the level must be set before FsInit.
  fsInitParamsG.repairLevelM = CHECK_MOUNT;
  ZelStatus status = FsInit();
  if (status != kZelOk) {
    fprintf(stderr, "FsInit failed: %s\n", ZelHexString(static_cast<uint32_t>(status)));
    return false;
  }
  return true;
}

// One scan with the operations the options ask for.
void Scan(const Options& o) {
  using namespace mfscheck;
  FsToolSink* sink = MfsCheckSink();
  std::vector<FsScanOp*> ops;
  // Reference counting is part of every scan and comes first in the list; the other operations
  // join only on request.
  ops.push_back(new RefCount(o.fix, o.pedantic, o.allRefs, o.findRefs));
  if (o.dump) ops.push_back(new Dump(o.dumpName));
  if (o.streams) ops.push_back(new PrintStreams());
  if (o.histo) ops.push_back(new Histogram(o.histo));
  if (o.progress) ops.push_back(new Progress());
  if (o.sizes) ops.push_back(new PrintSizes());

  sink->Print(3, "mfscheck scan begins\n");
  if (!MfsCheckTheDatabase()->ChecksSchema())
    sink->Print(3, "Database schema not checked: no object database in this build\n");
  ScanMfsExtended(static_cast<int32_t>(ops.size()), ops.data());
  sink->Print(3, "mfscheck scan ends\n");
  // The scan only borrows the operations; they are owned here and must outlive it.
  for (FsScanOp* op : ops) delete op;
}

// The counts of errors, the volume's mark and the shutdown; answers the
// exit status.
int Finish(bool fix) {
  FsToolSink* sink = MfsCheckSink();
  const int32_t fatal = sink->Count(2), severe = sink->Count(1), warnings = sink->Count(0);
  sink->Print(4, "mfscheck: %d fatal error%s, %d severe error%s, %d warning%s.\n\n", fatal, FsPlural(fatal), severe,
              FsPlural(severe), warnings, FsPlural(warnings));
  sink->Print(4, "You must manually restart the EventSwitcher\n");
  int result = 0;
  // Only fatal errors decide: with 0 fatal and 3 severe errors the result is 0, and -fix still
  // sets the condition to kFsConditionClean.
  if (fatal) {
    sink->Print(4, "Filesystem is probably still damaged!\n");
    pVolumeG->SetCondition(kFsConditionInconsistent);
    result = 1;
  } else if (fix) {
    pVolumeG->SetCondition(kFsConditionClean);
  } else {
    // Without -fix the volume's condition is left as it was.
    pVolumeG->Sync();
  }
  fflush(stdout);
  MfsCheckTheDatabase()->ReleaseThread();
  FsShutdown();
  CommonShutdown();
  return result;
}

}  // namespace

int mfscheck_main(int argc, char** argv) {
  Options options;
  // Parsing comes first, so a refused command line neither stops the box nor touches the volume.
  if (!ParseOptions(argc, argv, &options)) return 1;
  if (!Mount(&argc, argv, options)) return 1;
  Scan(options);
  return Finish(options.fix);
}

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
  errno = 0;
  char* end = nullptr;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long v = strtoull(text, &end, hex ? 16 : 10);
  if (errno || *end || v > 0xFFFFFFFFull || text[0] == '-') return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int mfscheck_main(int argc, char** argv) {
  using namespace mfscheck;
  enum { kHelp = 1, kDump, kFix, kHisto, kProgress, kFindRef, kStream, kNoKill, kSizes, kSyslog, kPedantic, kAllRefs };
  static const struct option options[] = {
      {"help", no_argument, nullptr, kHelp},         {"dump", required_argument, nullptr, kDump},
      {"fix", no_argument, nullptr, kFix},           {"histo", required_argument, nullptr, kHisto},
      {"progress", no_argument, nullptr, kProgress}, {"findref", required_argument, nullptr, kFindRef},
      {"stream", no_argument, nullptr, kStream},     {"nokill", no_argument, nullptr, kNoKill},
      {"sizes", no_argument, nullptr, kSizes},       {"syslog", no_argument, nullptr, kSyslog},
      {"pedantic", no_argument, nullptr, kPedantic}, {"findallrefs", no_argument, nullptr, kAllRefs},
      {nullptr, 0, nullptr, 0}};
  bool fix = false, progress = false, streams = false, noKill = false, sizes = false, syslog = false;
  bool pedantic = false, allRefs = false;
  std::string dumpName;
  bool dump = false;
  uint32_t histo = 0;
  std::vector<uint32_t> findRefs;
  optind = 1;
  for (int c; (c = getopt_long_only(argc, argv, "", options, nullptr)) != -1;) {
    switch (c) {
      case kDump:
        // A command-line argument: refused, not asserted.
        if (strlen(optarg) > kMaxDumpName) {
          fprintf(stderr, "mfscheck: -dump name longer than %zu bytes\n", kMaxDumpName);
          return 1;
        }
        dumpName = optarg;
        dump = true;
        break;
      case kFix: fix = true; break;
      case kHisto:
        if (!ParseNumber(optarg, &histo) || histo == 0) {
          fprintf(stderr, "mfscheck: -histo needs a bucket size of at least 1 byte\n");
          return 1;
        }
        break;
      case kProgress: progress = true; break;
      case kFindRef: {
        uint32_t fsid = 0;
        if (!ParseNumber(optarg, &fsid)) {
          fprintf(stderr, "mfscheck: -findref needs an fsid\n");
          return 1;
        }
        if (findRefs.size() >= kMaxFindRefs) {
          fprintf(stderr, "Too many -findref options\n");
          return 1;
        }
        findRefs.push_back(fsid);
        break;
      }
      case kStream: streams = true; break;
      case kNoKill: noKill = true; break;
      case kSizes: sizes = true; break;
      case kSyslog: syslog = true; break;
      case kPedantic: pedantic = true; break;
      case kAllRefs: allRefs = true; break;
      default: Usage(); return 1;
    }
  }
  if (optind < argc) {
    Usage();
    return 1;
  }
  FsToolSink* sink = MfsCheckSink();
  sink->SetSyslog(syslog);

  // The volume is mounted below, with the heap this tool creates.
  static ZelInitInfo info("mfscheck", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, 0x400000, &info);
  MfsCheckDatabase* db = MfsCheckTheDatabase();
  db->AttachThread(ZelThread::CurrentPool());
  if (!noKill) FsToolStopBox();

  FsSetCreateHeapRequest(true);
  fsInitParamsG.repairLevelM = CHECK_MOUNT;
  ZelStatus status = FsInit();
  if (status != kZelOk) {
    fprintf(stderr, "FsInit failed: %s\n", ZelHexString(static_cast<uint32_t>(status)));
    return 1;
  }

  std::vector<FsScanOp*> ops;
  ops.push_back(new RefCount(fix, pedantic, allRefs, findRefs));
  if (dump) ops.push_back(new Dump(dumpName));
  if (streams) ops.push_back(new PrintStreams());
  if (histo) ops.push_back(new Histogram(histo));
  if (progress) ops.push_back(new Progress());
  if (sizes) ops.push_back(new PrintSizes());

  sink->Print(3, "mfscheck scan begins\n");
  if (!db->ChecksSchema()) sink->Print(3, "Database schema not checked: no object database in this build\n");
  ScanMfsExtended(static_cast<int32_t>(ops.size()), ops.data());
  sink->Print(3, "mfscheck scan ends\n");
  for (FsScanOp* op : ops) delete op;

  const int32_t fatal = sink->Count(2), severe = sink->Count(1), warnings = sink->Count(0);
  sink->Print(4, "mfscheck: %d fatal error%s, %d severe error%s, %d warning%s.\n\n", fatal, FsPlural(fatal), severe,
              FsPlural(severe), warnings, FsPlural(warnings));
  sink->Print(4, "You must manually restart the EventSwitcher\n");
  int result = 0;
  if (fatal) {
    sink->Print(4, "Filesystem is probably still damaged!\n");
    pVolumeG->SetCondition(kFsConditionInconsistent);
    result = 1;
  } else if (fix) {
    pVolumeG->SetCondition(kFsConditionClean);
  } else {
    pVolumeG->Sync();
  }
  fflush(stdout);
  db->ReleaseThread();
  FsShutdown();
  CommonShutdown();
  return result;
}

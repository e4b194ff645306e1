/*
 * Runs the repair of a mounted volume from the command line to the exit code. fsfix_main gathers
 * options from the program name and the arguments, asks other users of the volume to stop, mounts
 * it at a repair level and calls FsFix, which hands the work to a Fixer. Fixer::Run prepares a
 * window, one check per zone and an empty node page, runs the passes, then rebuilds the buddy
 * maps, syncs the logs, marks the volume and reports. Both share the sink, whose counts of fatal
 * errors and warnings decide the volume's mark and the exit code.
 */
#include "mfs/fsfix.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mfs/fsbe.h"
#include "mfs/fsfix_internal.h"
#include "mfs/fsbitmap.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fsnodepage.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsregion.h"
#include "mfs/fstool.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "mfs/tmlog.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/reboot.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zeltime.h"

namespace {

constexpr uint32_t kWindowPoolBytes = 0x100200;
constexpr uint32_t kMainPoolBytes = 0xffc000;
constexpr int32_t kFatalLimit = 10;

std::string TimeText() {
  ZelTime now;
  now.Now();
  char text[64];
  now.FormatText(text, sizeof text);
  return text;
}

// Matches anywhere in the text, so one program name can switch on several options.
bool Contains(const char* text, const char* word) { return strstr(text, word) != nullptr; }

// The picture only shows that a repair runs; without it the repair goes on.
void Splash() {
  // argv points into these two strings, so they must live until the program has ended.
  std::string program = KeluPath("/tvbin/osdwriter");
  std::string picture = KeluPath("/tvbin/InstallingSoftware.png");
  char* argv[] = {program.data(), picture.data(), nullptr};
  ZelRunProgramWait(argv);
}

}  // namespace

namespace fsfix_internal {

// Chooses the mark from the fatal count, so it must run after the passes. With no fatal error, a
// volume that came in marked goes on to the database check, and only one that came in clean is
// marked clean again. A success message appears only once the header write has worked, except the
// log line for a damaged volume.
ZelStatus Fixer::Mark() {
  const FsVolumeHeader& hdr = gM->hdrM;
  const int32_t fatal = sinkM->Count(kFsFixFatal);
  ZelStatus err;
  if (fatal > 0) {
    err = volM->SetFingerprint(kFsStateInconsistent);
    if (err == kZelOk) sinkM->Print(kFsFixInfo, "volume marked as still damaged\n");
    ZelLog(0, prierr, "MFS", "%d error(s), volume still looks bad", fatal);
  } else if (hdr.stateHighM != 0 || hdr.fingerprintM != kFsStateClean) {
    // A volume that was marked for any reason (a database clean-up among
    // them) has its database checked next.
    err = volM->SetFingerprint(kFsStateDbInconsistent);
    if (err == kZelOk) {
      sinkM->Print(kFsFixInfo, "volume marked as needing database cleanup\n");
      ZelLog(0, prierr, "MFS", "volume marked as needing database cleanup");
    }
  } else {
    err = volM->SetFingerprint(kFsStateClean);
    if (err == kZelOk) {
      sinkM->Print(kFsFixInfo, "volume marked as OK\n");
      ZelLog(0, prierr, "MFS", "volume marked OK");
    }
  }
  if (err != kZelOk) sinkM->Print(kFsFixError, "Error 0x%lX\n", static_cast<unsigned long>(err));
  return err;
}

ZelStatus Fixer::Run() {
  FsGimme gimme;
  if (optionsM.progress >= 0) sinkM->Print(kFsFixInfo, "FsFix started at %s\n", TimeText().c_str());
  const FsVolumeHeader& hdr = gM->hdrM;
  FsNodeTable* table = gM->pNodeTableM;
  nSlotsM = table ? table->Size() : 0;
  hwmM = hdr.idNextM;
  if (volM->LogCutStatus() != kZelOk)
    sinkM->Print(kFsFixInfo, "transaction log cut at page %lu, its record cannot be replayed (%s)\n",
                 static_cast<unsigned long>(volM->LogCutPage()), ZelErrorName(volM->LogCutStatus()));
  sinkM->Print(kFsFixHeading, "I-Nodes:\n");
  sinkM->Print(kFsFixInfo, "I-Node table size is %d entries for %d active nodes max.\n",
               static_cast<int>(nSlotsM), static_cast<int>(hdr.nodesWantedM));
  sinkM->Print(kFsFixInfo, "FsId high-water mark is 0x%x\n", hdr.idNextM);
  // Without a node table there is nothing to check; this leaves before the volume is changed or
  // marked.
  if (nSlotsM == 0) return errFsNoNodesCopied;

  ZelStatus err = ZelMempool::CreatePrivate("fsfix1", kWindowPoolBytes, nullptr, &poolM);
  if (err == kZelOk && poolM) windowM = static_cast<uint8_t*>(poolM->Alloc(kWindowSectors * kSectorBytes, 0));
  // Reports the pool's own error if creating it failed, otherwise that it had no room for the
  // window.
  if (!windowM) return err != kZelOk ? err : errFsNoMemory;

  // Takes the zones of both regions, since each one's buddy map is rebuilt from its check's owner
  // map below.
  for (FsRegion* region : {&gM->appRegionM, &gM->mediaRegionM})
    for (FsZone* z = region->FirstZone(); z; z = z->NextInRegion())
      zonesM.push_back(std::make_unique<ZoneCheck>(z));
  if (optionsM.uncollide) {
    // The image is kept in 32-bit words; the extra one covers a size that does not divide by 4. An
    // image of 10 bytes gets 10 / 4 + 1 = 3 words, or 12 bytes. The bitmap is laid over this
    // vector, which must not be resized while the bitmap is in use.
    neededImageM.assign(FsBitmap::ImageSize(nSlotsM) / 4 + 1, 0);
    neededM = FsBitmap(reinterpret_cast<uint8_t*>(neededImageM.data()), nSlotsM, true, false);
  }
  memset(emptyM, 0, sizeof emptyM);
  FsPut32(emptyM + kNodePageMagic, kFsNodeMagic);
  FsPut32(emptyM + kNodePageFlags, kFsNodeFlagChain);
  // The seal comes last, once the magic and the flags are in place.
  FsNodePageSeal(emptyM);

  Passes();

  sinkM->Print(kFsFixInfo, "reconstructing zone buddymaps\n");
  for (auto& z : zonesM) {
    // A zone that fails does not keep the others from being rebuilt; the first error is kept for
    // the result.
    ZelStatus rebuilt = z->zone->ReinitBuddies(&z->owner);
    if (rebuilt != kZelOk && err == kZelOk) err = rebuilt;
  }
  sinkM->Print(kFsFixInfo, "synchronizing...\n");
  // The repair event is logged before the sync so that the sync takes it along. A volume without a
  // transaction log skips it.
  ZelStatus synced = gM->pTranLogM ? TmLogVolumeEvent(gM->pTranLogM, tmLogRepair) : kZelOk;
  if (synced == kZelOk) synced = volM->SyncLogs();
  if (synced != kZelOk) {
    sinkM->Print(kFsFixError, "Error 0x%lX\n", static_cast<unsigned long>(synced));
    if (err == kZelOk) err = synced;
  }
  // The mark is written even if a step above failed, and the earlier error still wins as the
  // result.
  ZelStatus marked = Mark();
  if (err == kZelOk) err = marked;
  Report();
  if (optionsM.progress >= 0) sinkM->Print(kFsFixInfo, "FsFix finished at %s\n", TimeText().c_str());
  return err;
}

}  // namespace fsfix_internal

ZelStatus FsFix(const FsFixOptions& options, FsToolSink* sink) {
  if (!pVolumeG || !pVolumeG->Globals()) return errFsNoHeader;
  fsfix_internal::Fixer fixer(options, sink);
  return fixer.Run();
}

int fsfix_main(int argc, char** argv) {
  FsFixOptions options;
  bool nolog = false, nokill = false, syslog = false, reboot = false, splash = false;
  const char* slash = argc > 0 && argv[0] ? strrchr(argv[0], '/') : nullptr;
  const char* base = slash ? slash + 1 : (argc > 0 && argv[0] ? argv[0] : "");
  // A name such as fsfix-uncollide-reboot sets both. By name, uncollide and rehash also turn on
  // salvage, which the options of the same name leave alone.
  if (Contains(base, "uncollide")) options.uncollide = options.salvage = true;
  if (Contains(base, "rehash")) options.rehash = options.uncollide = options.salvage = true;
  if (Contains(base, "syslog")) syslog = true;
  if (Contains(base, "reboot")) reboot = true;
  if (Contains(base, "splash")) splash = true;

  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"nolog", no_argument, nullptr, 'n'},
      {"nokill", no_argument, nullptr, 'k'},
      {"progress", required_argument, nullptr, 'p'},
      {"salvage", no_argument, nullptr, 's'},
      {"syslog", no_argument, nullptr, 'l'},
      {"uncollide", no_argument, nullptr, 'u'},
      {"rehash", no_argument, nullptr, 'r'},
      {"reboot", no_argument, nullptr, 'b'},
      {"splash", no_argument, nullptr, 'o'},
      {nullptr, 0, nullptr, 0},
  };
  optind = 1;
  for (;;) {
    // The long_only form accepts one dash as well as two, so -progress 5 works. The letters in the
    // table are just values for the switch, and the plus sign stops parsing at the first argument
    // that is no option.
    int c = getopt_long_only(argc, argv, "+", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'n':
        nolog = true;
        break;
      case 'k':
        nokill = true;
        break;
      case 'p': {
        char* end = nullptr;
        long n = strtol(optarg, &end, 10);
        // Refuses an empty text, trailing characters as in 10x, and negative numbers, so the
        // default of -1 comes only from leaving the option out.
        if (!*optarg || *end || n < 0 || n > 0x7FFFFFFF) return 1;
        options.progress = static_cast<int32_t>(n);
        break;
      }
      case 's':
        options.salvage = true;
        break;
      case 'l':
        syslog = true;
        break;
      case 'u':
        options.uncollide = true;
        break;
      case 'r':
        options.rehash = options.uncollide = true;
        break;
      case 'b':
        reboot = true;
        break;
      case 'o':
        splash = true;
        break;
      default:
        return 1;  // "help" and anything unknown
    }
  }
  // Every usage error has returned by this point, before the box is stopped or the volume mounted.
  if (optind < argc) return 1;

  if (splash) Splash();
  static ZelInitInfo fsfixInfo("fsfix", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, kMainPoolBytes, &fsfixInfo);
  FsToolSink sink("fsfix", 4, kFsFixInfo);
  sink.SetLimit(kFsFixFatal, kFatalLimit);
  sink.SetSyslog(syslog);

  if (!nokill) FsToolStopBox();
  // FsInit works from these settings, so they must be in place before it is called.
  fsInitParamsG.repairLevelM = nolog ? REPAIR_MOUNT_NO_LOGS : REPAIR_MOUNT;
  FsSetCreateHeapRequest(true);
  ZelStatus status = FsInit();
  if (status != kZelOk) {
    fprintf(stderr, "Error in FsInit: %s\n", ZelErrorName(status));
    // FsInit can fail with the heap already attached or not, and only an attached one is shut
    // down.
    if (FsHeapAttached()) FsShutdown();
    CommonShutdown();
    return 1;
  }
  sink.Print(kFsFixHeading, "fsfix:  mounted MFS volume, starting consistency checks.\n");
  ZelStatus checks = FsFix(options, &sink);
  const int32_t fatal = sink.Count(kFsFixFatal), errors = sink.Count(kFsFixError);
  sink.Print(kFsFixHeading, "fsfix: %d fatal error%s, %d warning%s.\n\n", static_cast<int>(fatal),
             FsPlural(fatal), static_cast<int>(errors), FsPlural(errors));
  if (checks != kZelOk) sink.Print(kFsFixInfo, "fsfix ends with status %s\n", ZelErrorName(checks));
  FsShutdown();
  if (reboot) {
    sink.Print(kFsFixInfo, "fsfix rebooting system\n");
    // A reboot would lose whatever is still in the stdout buffer. The reboot is done whatever the
    // checks found.
    fflush(stdout);
    ZelFatalWait(5);
    ZelReboot();
  }
  CommonShutdown();
  // Fatal errors give 2 even if a step failed as well; a failed step or mere warnings give 1.
  if (fatal > 0) return 2;
  return checks != kZelOk || errors > 0 ? 1 : 0;
}

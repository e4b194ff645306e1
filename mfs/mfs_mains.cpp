// Entries of the file-system personalities.
#include <cstdio>

#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "runtime/zelinit.h"

// Adds the add-on disk pair to the volume.
int mfsadd_main(int argc, char** argv) {
  static ZelInitInfo mfsaddInfo("mfsadd", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, 12000, &mfsaddInfo);
  FsSetCreateHeapRequest(true);
  ZelStatus status = FsInit();
  if (status != kZelOk) {
    // No volume to add to: nothing was changed.
    FsShutdown();
    CommonShutdown();
    return 0;
  }
  FsInitParams params = FsDefaultInitParams();
  status = pVolumeG->AddDisk(&params, "/dev/hdb2 /dev/hdb3");
  if (status != kZelOk) fprintf(stderr, "AddDisk failed, 0x%08X\n", static_cast<unsigned>(status));
  FsShutdown();
  CommonShutdown();
  return status != kZelOk ? 1 : 0;
}

int fsfix_main(int, char**) { return ZelPersonalityNotBuilt("fsfix", "the media file system"); }
int mfscheck_main(int, char**) { return ZelPersonalityNotBuilt("mfscheck", "the media file system"); }
int fsassert_main(int, char**) { return ZelPersonalityNotBuilt("mfsassert", "the media file system"); }
int mfsd_main(int, char**) { return ZelPersonalityNotBuilt("mfsd", "the media file system"); }

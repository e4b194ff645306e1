// Entries of the file-system personalities, until each is built.
#include "runtime/zelinit.h"

int mfsadd_main(int, char**) { return ZelPersonalityNotBuilt("mfsadd", "the media file system"); }
int fsfix_main(int, char**) { return ZelPersonalityNotBuilt("fsfix", "the media file system"); }
int mfscheck_main(int, char**) { return ZelPersonalityNotBuilt("mfscheck", "the media file system"); }
int fsassert_main(int, char**) { return ZelPersonalityNotBuilt("mfsassert", "the media file system"); }
int mfsd_main(int, char**) { return ZelPersonalityNotBuilt("mfsd", "the media file system"); }

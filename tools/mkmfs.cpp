// mkmfs: lays out a fresh media file system on a disk image or on partition
// pairs, with the format's parameters.
//
//   mkmfs [-n nodes] [-a appsectors] [-A minmedia] [-t tranlog] [-s syslog]
//         [-b appblock] [-m firstmediablock] [-M latermediablock]
//         [-x maxstreams] [-1] DEVICE [DEVICE...]
//
// DEVICEs are box names ("/dev/hda10 /dev/hda11"), mapped to images by
// "KELU_DISKS"; one name gets the single-partition layout, pairs the
// application/media layout.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsvolume.h"
#include "mfs/fsinit.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: mkmfs [-n nodes] [-a appsectors] [-A minmedia] [-t tranlog] [-s syslog]\n"
          "             [-b appblock] [-m firstmediablock] [-M latermediablock]\n"
          "             [-x maxstreams] [-1] DEVICE [DEVICE...]\n");
  return 2;
}

bool Number(const char* text, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 0);
  if (!*text || *end || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  FsInitParams params = FsDefaultInitParams();
  int opt;
  while ((opt = getopt(argc, argv, "n:a:A:t:s:b:m:M:x:1")) != -1) {
    uint32_t* field = nullptr;
    switch (opt) {
      case 'n': field = &params.nodesWantedM; break;
      case 'a': field = &params.appSizeM; break;
      case 'A': field = &params.minMediaSizeM; break;
      case 't': field = &params.tranLogSizeM; break;
      case 's': field = &params.sysLogSizeM; break;
      case 'b': field = &params.appBlockM; break;
      case 'm': field = &params.firstMediaBlockM; break;
      case 'M': field = &params.laterMediaBlockM; break;
      case 'x': field = &params.maxStreamsM; break;
      case '1': params.allNodesOnFirstPairM = 1; continue;
      default: return Usage();
    }
    if (!Number(optarg, field) || *field == 0) {
      fprintf(stderr, "mkmfs: bad value for -%c: %s\n", opt, optarg);
      return 2;
    }
  }
  if (optind >= argc) return Usage();
  std::string names;
  for (int i = optind; i < argc; i++) {
    if (!names.empty()) names += ' ';
    names += argv[i];
  }
  ZelStatus status = FsFormatVolume(names.c_str(), params);
  if (status != 0) {
    fprintf(stderr, "mkmfs: cannot format %s: 0x%x\n", names.c_str(), static_cast<unsigned>(status));
    return 1;
  }
  // Root directory step: mount the new volume and make fsid 1, the empty
  // root directory, as its first object.
  fsInitParamsG = params;
  FsSetCreateHeapRequest(true);
  status = FsInit();
  FsSetCreateHeapRequest(false);
  if (status == 0) {
    status = FsCreateRootDirectory();
    if (status == 0) status = pVolumeG->Sync();
    FsShutdown();
  }
  if (status != 0) {
    fprintf(stderr, "mkmfs: cannot make the root directory on %s: 0x%x\n", names.c_str(),
            static_cast<unsigned>(status));
    return 1;
  }
  printf("mkmfs: formatted %s\n", names.c_str());
  return 0;
}

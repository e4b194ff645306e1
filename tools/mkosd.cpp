// mkosd: makes the decoder's on-screen display of the box under "KELU_ROOT".
//
//   mkosd
//
// On the board the driver behind "/dev/mpeg0v" is there from power-on; here
// the run command makes its simulated device before it starts the box, so
// the drawing process finds a CS22 OSD and a snapshot has memory to read.
// The device reports 1 MiB of OSD memory: a whole 720 x 480 screen at 8 bits
// with room for its palette and headers. Exit status 1 when it cannot be made.
#include <cstdio>

#include "platform/osddevice.h"

int main(int argc, char**) {
  if (argc != 1) {
    fprintf(stderr, "usage: mkosd\n");
    return 2;
  }
  if (!KeluOsdDeviceCreate(1u << 20)) {
    perror("mkosd: /dev/mpeg0v");
    return 1;
  }
  return 0;
}

// osdsnap: a picture of what the box's on-screen display shows.
//
//   osdsnap [output.png]
//
// Reads the simulated OSD device of the box under "KELU_ROOT" (the drawing
// process need not stop), walks its block chain, decodes every block's
// palette and pixels, and writes the screen as an RGBA PNG (default
// "osd.png"). Prints one line: the blocks drawn, the size and the path.
// Exit status 1 when there is no device or the file cannot be written.
#include <cstdio>
#include <string>

#include "platform/osddevice.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    fprintf(stderr, "usage: osdsnap [output.png]\n");
    return 2;
  }
  std::string path = argc == 2 ? argv[1] : "osd.png";
  KeluOsdState state;
  if (!KeluOsdReadState(&state)) {
    fprintf(stderr, "osdsnap: no OSD device under the box root\n");
    return 1;
  }
  KeluOsdImage image;
  KeluOsdRender(state, &image);
  std::string error;
  if (!KeluOsdWritePng(image, path, &error)) {
    fprintf(stderr, "osdsnap: %s\n", error.c_str());
    return 1;
  }
  printf("%d blocks, %dx%d, display %s: %s\n", image.blocks, image.width, image.height,
         state.displayOn ? "on" : "off", path.c_str());
  return 0;
}

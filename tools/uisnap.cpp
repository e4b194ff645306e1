// uisnap [--osd] NAME: what the interface shows. Asks the running interface
// for its state dump (event 20, word 1 = 6) through the switcher, waits
// until "/tmp/vxstate" changes, then saves it as NAME.vxstate and the screen
// as NAME.png: the television picture with the OSD over it, or with --osd
// the OSD alone (transparent where it draws nothing). What the OSD drew
// for that dump ("/tmp/vxdraws", written just before it, with how much of
// each item stood on the bare picture then) is saved as NAME.draws. Exit
// status 1 when no dump came (after "UISNAP_WAIT_MS", default 5000) or a
// file cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "events/evtconnection.h"
#include "platform/avpicture.h"
#include "platform/kelupath.h"
#include "platform/osddevice.h"
#include "runtime/defaultkeys.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

namespace {

ZelInitInfo* const kNeeds[] = {&evtMasterPipeInfoG};
ZelInitInfo uisnapInfoG("uisnap", 1, kNeeds);

// The dump's modification time in nanoseconds, 0 when there is none.
int64_t Stamp(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size;
}

}  // namespace

int main(int argc, char** argv) {
  const bool bare = argc == 3 && strcmp(argv[1], "--osd") == 0;
  if (argc != 2 + bare || argv[argc - 1][0] == '-') {
    fprintf(stderr, "usage: uisnap [--osd] NAME\n");
    return 2;
  }
  const std::string name = argv[argc - 1];
  const char* waitText = getenv("UISNAP_WAIT_MS");
  const long waitMs = waitText && atol(waitText) > 0 ? atol(waitText) : 5000;
  const std::string dump = KeluPath("/tmp/vxstate");
  const int64_t before = Stamp(dump);
  const std::string draws = KeluPath("/tmp/vxdraws");
  const int64_t drawsBefore = Stamp(draws);
  unlink((name + ".draws").c_str());
  // A peer run by hand is the launcher's "Test" row unless told otherwise.
  KeluSetDefaultKey("Test");
  InitializeProgramOrDie(&argc, argv, 0x100000, &uisnapInfoG);
  EvtEvent request = EvtEvent::Make(20);
  request.SetWord(1, 6);
  int64_t after = before;
  // The request is repeated until the dump changes: the interface may not
  // have subscribed yet when the first one passes.
  for (long waited = 0; waited < waitMs && after == before; waited += 50) {
    if (waited % 1000 == 0) {
      // Straight to the switcher: the master passes on only what it takes.
      uint8_t image[EvtEvent::kBytes];
      request.Store(image);
      if (ref<EvtGlobals> globals = EvtGlobals::Current()) globals->SendImage(image);
    }
    usleep(50000);
    after = Stamp(dump);
  }
  int status = 0;
  if (after == before) {
    fprintf(stderr, "uisnap: no state dump from the interface\n");
    status = 1;
  } else {
    // The dump is whole once it stops changing.
    for (int64_t settled = 0; settled != after;) {
      settled = after;
      usleep(50000);
      after = Stamp(dump);
    }
    std::ifstream in(dump);
    std::ostringstream text;
    text << in.rdbuf();
    std::ofstream out(name + ".vxstate");
    out << text.str();
    if (!out) status = 1;
    // Only a list this request made (written whole, before the dump):
    // another process's dump comes without one.
    if (Stamp(draws) != drawsBefore && Stamp(draws) != 0) {
      // An empty list (nothing on screen) is a list too.
      std::ifstream list(draws);
      std::ostringstream lines;
      lines << list.rdbuf();
      std::ofstream copy(name + ".draws");
      copy << lines.str();
      if (!copy) status = 1;
    }
  }
  KeluOsdState state;
  if (status == 0 && KeluOsdReadState(&state)) {
    KeluOsdImage image;
    if (bare) {
      KeluOsdRender(state, &image);
    } else {
      KeluScreenRender(state, &image);
    }
    std::string error;
    if (!KeluOsdWritePng(image, name + ".png", &error)) {
      fprintf(stderr, "uisnap: %s\n", error.c_str());
      status = 1;
    }
  }
  if (status == 0) printf("uisnap: %s.vxstate %s.png\n", name.c_str(), name.c_str());
  CommonShutdown();
  return status;
}

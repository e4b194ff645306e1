// Starts one of the box's simulated devices under KELU_ROOT and keeps it
// running until this program is ended (the simulator ends with it).
//
//   kelusim frontpanel [-d device] [-v version]
//   kelusim decoder     (the decoders, mixer and "/dev/mem2")
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/avdecoder.h"
#include "platform/frontpanel.h"
#include "platform/kelupath.h"

namespace {

int Await(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "decoder") == 0) {
    pid_t pid = KeluStartDecoderSimulator();
    if (pid < 0) {
      fprintf(stderr, "kelusim: the decoder could not start\n");
      return 1;
    }
    printf("decoder %d\n", static_cast<int>(pid));
    fflush(stdout);
    return Await(pid);
  }
  if (argc < 2 || strcmp(argv[1], "frontpanel") != 0) {
    fprintf(stderr, "usage: kelusim frontpanel [-d device] [-v version] | kelusim decoder\n");
    return 2;
  }
  std::string device = kFrontPanelDevice, version = "1.2.3";
  int opt;
  optind = 2;
  while ((opt = getopt(argc, argv, "d:v:")) != -1) {
    if (opt == 'd') device = optarg;
    else if (opt == 'v') version = optarg;
    else return 2;
  }
  pid_t pid = KeluFrontPanelStart(device, version);
  if (pid < 0) {
    fprintf(stderr, "kelusim: the front panel could not start at %s\n", KeluPath(device).c_str());
    return 1;
  }
  printf("frontpanel %d at %s\n", static_cast<int>(pid), KeluPath(device).c_str());
  fflush(stdout);
  return Await(pid);
}

// Starts one of the box's simulated devices under KELU_ROOT and keeps it
// running until this program is ended (the simulator ends with it).
//
//   kelusim frontpanel [-d device] [-v version]
//   kelusim decoder     (the decoders, mixer and "/dev/mem2")
//   kelusim receiver [-r BYTES_PER_S] [FREQUENCY=FILE ...]
//                       (the satellite receiver and its card; each guide
//                       file plays while its frequency is tuned)
//   kelusim modem [NUMBER=REPLY ...]
//                       (the service modem's dialogue on "/dev/cua1"; a
//                       dial of a number answers its reply, "\n" between
//                       lines, "CONNECT 31200" without one)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/avdecoder.h"
#include "platform/fakemodem.h"
#include "platform/frontpanel.h"
#include "platform/kelupath.h"
#include "platform/satframe.h"
#include "platform/satreceiver.h"

namespace {

int Await(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The receiver with its guide files set through its control socket.
int Receiver(int argc, char** argv) {
  uint32_t rate = 0;
  int first = 2;
  if (argc > 3 && strcmp(argv[2], "-r") == 0) {
    rate = static_cast<uint32_t>(strtoul(argv[3], nullptr, 0));
    first = 4;
  }
  pid_t pid = KeluSatReceiverStart();
  if (pid < 0) {
    fprintf(stderr, "kelusim: the receiver could not start\n");
    return 1;
  }
  int fd = KeluFrameConnect(KeluPath(kKeluSatControlPath));
  for (int i = first; i < argc; i++) {
    const char* eq = strchr(argv[i], '=');
    std::vector<uint8_t> reply;
    uint32_t words[4] = {kSatCtlGuideFile, 0, eq ? static_cast<uint32_t>(strtoul(argv[i], nullptr, 0)) : 0, rate};
    std::string path = eq ? eq + 1 : "";
    if (!eq || fd < 0 || !KeluFrameSend(fd, KeluFrame(words, 4, path.data(), path.size())) ||
        KeluFrameReceive(fd, &reply, 64, nullptr) < 16 || KeluFrameGet32(reply.data()) != 0) {
      fprintf(stderr, "kelusim: the guide file %s was not taken\n", argv[i]);
      KeluSatReceiverStop(pid);
      return 1;
    }
  }
  if (fd >= 0) close(fd);
  printf("receiver %d\n", static_cast<int>(pid));
  fflush(stdout);
  return Await(pid);
}

// The fake modem with its dial table from the arguments.
int Modem(int argc, char** argv) {
  std::vector<KeluModemDial> table;
  for (int i = 2; i < argc; i++) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    const std::string given = eq == std::string::npos ? "CONNECT 31200" : arg.substr(eq + 1);
    // A backslash followed by "n" in an argument is a line break of the reply.
    std::string reply;
    for (size_t k = 0; k < given.size(); k++) {
      if (given[k] == '\\' && k + 1 < given.size() && given[k + 1] == 'n') {
        reply += '\n';
        k++;
      } else {
        reply += given[k];
      }
    }
    table.push_back({arg.substr(0, eq), reply});
  }
  pid_t pid = KeluFakeModemStart(table, KeluModemProfile());
  if (pid < 0) {
    fprintf(stderr, "kelusim: the modem could not start\n");
    return 1;
  }
  printf("modem %d at %s\n", static_cast<int>(pid), KeluPath("/dev/cua1").c_str());
  fflush(stdout);
  return Await(pid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "receiver") == 0) return Receiver(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "modem") == 0) return Modem(argc, argv);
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
    fprintf(stderr, "usage: kelusim frontpanel [-d device] [-v version] | kelusim decoder | kelusim modem\n");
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

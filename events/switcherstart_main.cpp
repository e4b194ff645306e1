// switcherstart: starts the event switcher (a background copy of itself, or
// in this process with -F), and waits for, stops, launches or asks after a
// running one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "events/evtswitcher.h"
#include "events/svclauncher.h"
#include "runtime/zelinit.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {

constexpr uint32_t kMainPoolSize = 0x100000;

// The text holds five %s, one for each form of the command, and the name is passed as many times;
// a new form needs one more.
void Usage(const char* name) {
  fprintf(stderr,
          "Usage:\n"
          "\n"
          "    %s -w\n"
          "\n"
          "        Just waits until the switcher is ready.  Doesn't start it.\n"
          "\n"
          "    %s [-f] [-m] [-h heapsize] [-F]\n"
          "\n"
          "        Starts the event switcher.\n"
          "        -f will kill any switcher already running\n"
          "        -m will also start mfsd\n"
          "        -h sets the size of the mempool for the switcher\n"
          "        -F runs in foreground (doesn't return until switcher exits)\n"
          "\n"
          "    %s -k\n"
          "\n"
          "        Stopts the event switcher.\n"
          "\n"
          "    %s -l\n"
          "\n"
          "        Tells an already running switcher to launch applications.\n"
          "\n"
          "    %s -q\n"
          "        Returns 0 if switcher is alive, non-zero otherwise.\n"
          "\n",
          name, name, name, name, name);
}

bool SwitcherActive() { return ZelFindServerSocket(kEvtSwitcherSocketName, nullptr) == kZelOk; }

enum Mode { kModeStart, kModeWait, kModeStop, kModeLaunch, kModeQuery };

// One line on standard error for a mode that failed; the exit status 1.
int Failed(const char* what, ZelStatus status) {
  fprintf(stderr, "%s: %s\n", what, ZelHexString(static_cast<uint32_t>(status)));
  return 1;
}

}  // namespace

// Reads all options before acting, so the order of options matters in one case: of -w, -k, -l and
// -q the last one given decides the mode. The options -f, -m and -F have an effect in start mode
// alone. The result is 0 for success and 1 for a failure.
int switcherstart_main(int argc, char** argv) {
  // Registered when this personality runs, not in every program's start-up.
  static ZelInitInfo switcherstartInfo("switcherstart_main", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, kMainPoolSize, &switcherstartInfo);
  const char* name = argv[0];

  Mode mode = kModeStart;
  int32_t killFirst = 0, startMfsd = 0, foreground = 0;
  // Recorded and not used: the main pool is made before the options are read.
  long heapSize = 0;
  int c;
  while ((c = getopt(argc, argv, "qFlfmkh:w")) != -1) {
    switch (c) {
      case 'w': mode = kModeWait; break;
      case 'f': killFirst = 1; break;
      case 'm': startMfsd = 1; break;
      case 'h': heapSize = strtol(optarg, nullptr, 10); break;
      case 'F': foreground = 1; break;
      case 'k': mode = kModeStop; break;
      case 'l': mode = kModeLaunch; break;
      case 'q': mode = kModeQuery; break;
      // getopt comes here for an unknown letter and also for -h without its value.
      default:
        Usage(name);
        return 1;
    }
  }
  (void)heapSize;
  // After the loop optind stands at the first argument that is not an option; this program takes
  // none.
  if (optind < argc) {
    fprintf(stderr, "extra argument: \"%s\"\n\n", argv[optind]);
    Usage(name);
    return 1;
  }

  int result = 0;
  ZelStatus status = kZelOk;
  switch (mode) {
    case kModeStart:
      if (foreground) {
        // Reached in the foreground process. Without -F, the options go on to the background copy
        // together with an added "-F", and that copy stops the old switcher here.
        if (SwitcherActive() && killFirst) {
          EvtStopSwitcher();
          // Comes on top of the 300 ticks that EvtStopSwitcher waits after its request. Its result
          // is not looked at: the new switcher is tried in either case.
          ZelSleepTicks(180);
        }
        // Stays here for as long as the switcher runs, so the status describes its end and not its
        // start.
        status = EvtSwitcherRun(ZelThread::CurrentPool(), startMfsd);
        if (status != kZelOk) {
          fprintf(stderr, "Event switcher returned error: %s\n", ZelHexString(static_cast<uint32_t>(status)));
          result = 1;
        }
      } else if ((status = StartSwitcherInBackground(argc, argv)) != kZelOk) {
        result = Failed("The event switcher did not start", status);
      }
      break;
    case kModeLaunch:
      if ((status = EvtSendSwitcherRequest(EVT_TRANSPORT_LAUNCH)) != kZelOk)
        result = Failed("Launching the services failed", status);
      break;
    case kModeWait:
      // With pid 0 any running switcher will do, and without one this waits until one appears.
      if ((status = EvtWaitForSwitcher(0)) != kZelOk)
        result = Failed("Waiting for the event switcher failed", status);
      break;
    case kModeStop:
      if ((status = EvtStopSwitcher()) != kZelOk)
        result = Failed("Stopping the event switcher failed", status);
      break;
    case kModeQuery:
      // The exit status is the whole answer and nothing is printed. Leaving through exit means the
      // code after the switch does not run for a query.
      exit(SwitcherActive() ? 0 : 1);
  }
  CommonShutdown();
  return result;
}

// The satellite box's run: on a board of kind 4 the guided set-up walks
// from the welcome screen through the dish, the signal meter on the card's
// strengths and the automatic dish set-up to the guide's acquisition; the
// guide boots again behind LIVE TV's acquisition screen while the guide
// manager reads the simulated receiver, the finished boot brings live TV
// back with its banner naming the channel and the program, SURFUP brings
// the next channel under its banner, and STELVIX
// opens the service menu and the card's purchases; then vismora stops
// with nothing left in its pools.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "drawncheck.h"
#include "missingresources.h"
#include "testing/kelurun.h"

namespace {

// The text after the first line that starts with `prefix`, up to its end.
std::string LineAfter(const std::string& text, const std::string& prefix) {
  size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return "";
  at += 1 + prefix.size();
  return text.substr(at, text.find('\n', at) - at);
}

TEST(RunSatellite, TheGuidedSetUpThenTheGuideBootBehindLiveTvThenTheServiceMenu) {
  // A screen the run waits for says so after its 30 tries, each a snapshot
  // and a second: listened to through longer silences than that, the run
  // ends with its logs instead of dying on a closed pipe.
  const time_t started = time(nullptr);
  kelutest::Outcome r =
      kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-satellite", {"run-satellite"}, "", {}, 300);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = "\n" + r.out;
  std::string root = LineAfter(out, "satellite box root: ");
  ASSERT_FALSE(root.empty()) << r.out;
  // Every text, picture and setting the screens asked for was there.
  const std::string messages = drawncheck::Slurp(drawncheck::RunFolder() + "/run-satellite.log");
  EXPECT_NE(messages.find("ApgStateMachine"), std::string::npos) << "the run kept its log";
  EXPECT_TRUE(missingresources::Missing(messages).empty())
      << missingresources::Describe(missingresources::Missing(messages));
  // In order: the switcher launches the guide manager and vismora starts
  // the guide's boot; each screen of the set-up is saved as it is reached
  // (the meter showing the card's strength once the card has answered its
  // tune, and the card's dish check), the acquisition
  // screen follows the manager to its steady state and the set-up ends.
  // The manager boots again: LIVETV waits on the acquisition screen, still
  // there once the manager boots from the transponder the marker named;
  // it runs every state in turn and the finish brings live TV, whose
  // banner names the first tune's channel and program (that tune is asked
  // for before the tuners are started); SURFUP tunes the next channel, its
  // banner naming it. STELVIX then shows the service
  // menu, and its purchases row the card's list.
  size_t at = 0;
  for (const char* line : {"\nService Apg Manager has finished startup\n",
                           "\nAPG boot starting...\n",
                           "\nsetup-welcome: context 30, ",
                           "\nsetup-dishtype: context 85, Dish Type\n",
                           "\nsetup-steps: the satellite steps' page\n",
                           "\nsetup-signal: context 76, Signal Strength\n",
                           "\nsetup-signal: the meter at 87, Tuner 1: 101° W, transponder 1, locked\n",
                           "\nsetup-autoconfig: done by the card\n",
                           "\nsetup-acquisition.png: 720x480\n",
                           "\nsetup-acquisition: context 87, ",
                           "\nApgManager Transition from state EXPRESSION_EVALUATION to STEADY_STATE\n",
                           "\nsetup-acquired: context 14, ",
                           "\nsetup-done: context 27, ",
                           "\nAPG boot starting...\n",
                           "\napg-progress.png: 720x480\n",
                           "\napg-progress: context 87, ",
                           "\napg-progress: context 87, ",
                           "\nApgManager Transition from state ACQUIRE_MARKER to BOOT\n",
                           "\nApgManager Transition from state BOOT to FAST_LOAD\n",
                           "\nApgManager Transition from state FAST_LOAD to PREP_SETUP\n",
                           "\nApgManager Transition from state PREP_SETUP to EXPRESSION_EVALUATION\n",
                           "\nApgManager Transition from state EXPRESSION_EVALUATION to STEADY_STATE\n",
                           "\nAPG has FINISHED booting...\n",
                           "\napg-livetv.png: 720x480\n",
                           "\napg-livetv: context 6, watching ",
                           "\napg-livetv: showing its first picture\n",
                           "\napg-livetv: naming its program\n",
                           "\napg-livetv: the banner shows CH1: Program ",
                           "\napg-surf: on the next channel\n",
                           "\napg-surf: the banner shows CH2: Program ",
                           "\nstelvix-menu: context 117, Satellite Receiver\n",
                           "\nstelvix-purchases: the card's purchase listed\n",
                           "\nvismora stopped\n"}) {
    size_t next = out.find(line, at);
    EXPECT_NE(next, std::string::npos) << line << "\n" << r.out;
    if (next != std::string::npos) at = next + 1;
  }
  for (const char* failure : {"did not", "not reached", ": not ", "no steady state", "logged no", "no boot transponder",
                              "took no answer", "kept its answer", "failed: ", "could not press", "vismora ended: ", "\nleak: ",
                              "Zel Assertion Failure", "(null)", "\nUnregistering 0x"})
    EXPECT_EQ(out.find(failure), std::string::npos) << failure << "\n" << r.out;
  // The hour's program of the first channel, whichever hour it is.
  const std::string banner = LineAfter(out, "apg-livetv: the banner shows ");
  const std::string tail = " of channel 1";
  EXPECT_TRUE(banner.size() > tail.size() && banner.compare(banner.size() - tail.size(), tail.size(), tail) == 0)
      << banner;
  // SURFUP steps from the channel on screen to the next.
  const std::string surfed = LineAfter(out, "apg-surf: the banner shows ");
  const std::string next = " of channel 2";
  EXPECT_TRUE(surfed.size() > next.size() && surfed.compare(surfed.size() - next.size(), next.size(), next) == 0)
      << surfed;
  struct stat st;
  EXPECT_NE(stat(root.c_str(), &st), 0) << "the run removes its root";
  drawncheck::ExpectScreensDrawn(started);
}

}  // namespace

// The satellite box's run: on a board of kind 2 vismora boots the guide,
// live TV waits on the acquisition screen while the guide manager reads the
// simulated receiver, and the finished boot brings live TV back.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/kelurun.h"

namespace {

// The text after the first line that starts with `prefix`, up to its end.
std::string LineAfter(const std::string& text, const std::string& prefix) {
  size_t at = text.find("\n" + prefix);
  if (at == std::string::npos) return "";
  at += 1 + prefix.size();
  return text.substr(at, text.find('\n', at) - at);
}

TEST(RunSatellite, TheGuideBootsBehindTheAcquisitionScreenThenLiveTvComesBack) {
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-satellite", {"run-satellite"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = "\n" + r.out;
  std::string root = LineAfter(out, "satellite box root: ");
  ASSERT_FALSE(root.empty()) << r.out;
  // The switcher launches the guide manager (a board of kind 2 uses the
  // guide) and vismora starts its boot; LIVETV leads to the acquisition
  // screen, which is still there once the manager loads the channels; the
  // manager runs every state in turn, and the finish brings live TV. Each
  // screen is saved beside the build as it is reached (the run prints the
  // picture's size once it is written).
  size_t at = 0;
  for (const char* line :
       {"\nService Apg Manager has finished startup\n", "\nAPG boot starting...\n", "\napg-progress.png: 720x480\n",
        "\napg-progress: context 87, ", "\napg-progress.png: 720x480\n", "\napg-progress: context 87, ",
        "\nApgManager Transition from state INIT to ACQUIRE_MARKER\n",
        "\nApgManager Transition from state ACQUIRE_MARKER to BOOT\n",
        "\nApgManager Transition from state BOOT to FAST_LOAD\n",
        "\nApgManager Transition from state FAST_LOAD to PREP_SETUP\n",
        "\nApgManager Transition from state PREP_SETUP to EXPRESSION_EVALUATION\n",
        "\nApgManager Transition from state EXPRESSION_EVALUATION to STEADY_STATE\n", "\nAPG has FINISHED booting...\n",
        "\napg-livetv.png: 720x480\n", "\napg-livetv: context 6, "}) {
    size_t next = out.find(line, at);
    EXPECT_NE(next, std::string::npos) << line << "\n" << r.out;
    if (next != std::string::npos) at = next + 1;
  }
  for (const char* failure : {"did not start", "not reached", "no steady state", "logged no", "no boot transponder", "failed: "})
    EXPECT_EQ(out.find(failure), std::string::npos) << failure << "\n" << r.out;
  struct stat st;
  EXPECT_NE(stat(root.c_str(), &st), 0) << "the run removes its root";
}

}  // namespace

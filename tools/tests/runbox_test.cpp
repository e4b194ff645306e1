// The run command as the README gives it: the box starts on a fresh root
// with the decoder's OSD, and the snapshot tool takes a picture of the
// running box's screen.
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

TEST(RunBox, TheRunningBoxHasAScreenToSnap) {
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-box", {"run-box"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string root = LineAfter("\n" + r.out, "box root: ");
  ASSERT_FALSE(root.empty()) << r.out;
  // osdsnap prints its line only once the PNG is written; nothing draws yet.
  size_t step = r.out.find("--- osdsnap: what the running box's screen shows\n");
  ASSERT_NE(step, std::string::npos) << r.out;
  EXPECT_EQ(LineAfter(r.out.substr(step), "0 blocks, 720x480, display off: "), root + "/osd.png") << r.out;
  EXPECT_NE(r.out.find("switcher is alive"), std::string::npos) << "the snapshot was of a running box\n" << r.out;
  struct stat st;
  EXPECT_NE(stat(root.c_str(), &st), 0) << "the run removes its root";
}

}  // namespace

// The run command as the README gives it: the box starts on a fresh root
// with the decoder's OSD, the snapshot tool takes a picture of the running
// box's screen, and the clip tool runs the fixture through the media
// pipeline on a volume of its own.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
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
  // Ten seconds of the fixture go through a live cache into a clip and back:
  // every record written is read, the anchors span the pictures' stamps (the
  // first at 1 s), and ffprobe sees all 300 pictures again.
  size_t clip = r.out.find("--- mediaclip: ten seconds of the fixture through a live cache into a clip and back\n");
  ASSERT_NE(clip, std::string::npos) << r.out;
  std::string media = r.out.substr(clip);
  std::string cut = LineAfter(media, "mediaclip: 300 pictures, ");
  ASSERT_FALSE(cut.empty()) << media;
  int records = 0, anchored = 0;
  ASSERT_EQ(2, sscanf(cut.substr(cut.find(" into ")).c_str(), " into %d records, %d with an I picture", &records, &anchored))
      << cut;
  EXPECT_GT(records, 40) << "about 7 MB in 128 KiB records";
  EXPECT_NE(LineAfter(media, "mediaclip: clip "), "") << media;
  EXPECT_NE(media.find(": " + std::to_string(records) + " records\n"), std::string::npos) << media;
  EXPECT_EQ(0u, LineAfter(media, "mediaclip: anchors ").rfind(std::to_string(anchored) + ", from 1.000 s to 1", 0))
      << media;
  EXPECT_EQ(LineAfter(media, "mediaclip: read back ").substr(0, 12), std::to_string(records) + " records, ") << media;
  EXPECT_EQ(LineAfter(media, "mediaclip: ffprobe: "), "300 frames") << media;
  EXPECT_EQ(media.find("mediaclip failed"), std::string::npos) << media;
  struct stat st;
  EXPECT_NE(stat(root.c_str(), &st), 0) << "the run removes its root";
}

}  // namespace

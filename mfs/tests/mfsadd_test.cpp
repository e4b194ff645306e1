// mfsadd run as the box runs it: keluapp under its name, over image files.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/kelurun.h"
#include "testing/kelutest.h"

namespace {

class MfsAddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& root = kelutest::Root();
    // Sparse images: the application/media pair and the add-on pair.
    for (auto [name, size] : {std::pair{"hda10", 256ll << 20}, {"hda11", 8ll << 30}, {"hdb2", 4ll << 20},
                              {"hdb3", 2ll << 30}, {"hda4", 256ll << 20}, {"hda5", 8ll << 30}}) {
      std::string path = root + "/" + name + ".img";
      int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, size), 0);
      close(fd);
      disks += std::string(disks.empty() ? "" : ":") + "/dev/" + name + "=" + path;
    }
    link = kelutest::KeluappLink("mfsadd");
  }
  kelutest::Outcome Format(const std::string& a, const std::string& b) {
    return kelutest::RunProgram(kelutest::Program("mkmfs"), {"mkmfs", a, b}, "", Env(""));
  }
  kelutest::Outcome Add(const std::string& device) {
    return kelutest::RunProgram(link, {link}, "", Env(device));
  }
  std::vector<std::pair<std::string, std::string>> Env(const std::string& device) {
    std::vector<std::pair<std::string, std::string>> env = {{"KELU_DISKS", disks}, {"SILENT_LOG", "1"}};
    if (!device.empty()) env.push_back({"MFS_DEVICE", device});
    return env;
  }
  std::string disks;
  std::string link;
};

TEST_F(MfsAddTest, AddsTheAddOnPairOnceAndRefusesOtherVolumes) {
  ASSERT_EQ(Format("/dev/hda10", "/dev/hda11").status, 0);
  kelutest::Outcome first = Add("/dev/hda10 /dev/hda11");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");

  // The pair is part of the volume now: a second add is refused.
  kelutest::Outcome again = Add("/dev/hda10 /dev/hda11");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("Unexpected devNamesM:/dev/hda10 /dev/hda11 /dev/hdb2 /dev/hdb3\n"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("AddDisk failed, 0x"), std::string::npos) << again.err;

  // A volume on partitions that are not the box's own is left alone.
  ASSERT_EQ(Format("/dev/hda4", "/dev/hda5").status, 0);
  kelutest::Outcome other = Add("/dev/hda4 /dev/hda5");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("Unexpected devNamesM:/dev/hda4 /dev/hda5\n"), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("AddDisk failed, 0x00011036\n"), std::string::npos) << other.err;
}

TEST_F(MfsAddTest, WithoutAVolumeNothingIsAdded) {
  // Unformatted images: the mount fails and mfsadd ends quietly.
  kelutest::Outcome r = Add("/dev/hda10 /dev/hda11");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("AddDisk failed"), std::string::npos) << r.err;
}

}  // namespace

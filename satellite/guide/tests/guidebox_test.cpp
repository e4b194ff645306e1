// guidebox, the guide store as a tool, on a box of its own: the real
// switcher with mfsd over sparse disk images, a generated guide stream read,
// sorted and stored on the volume by the writer's thread.
#include <dirent.h>

#include <cstring>
#include <string>

#include "satellite/guide/tests/guideboxtest.h"

namespace {

class GuideboxStore : public guideboxtest::GuideBoxTest {
 protected:
  boxtest::Env BoxEnv() {
    boxtest::Env env = DiskEnv();
    env.push_back({"APG_NEVER_SET_TIME", "1"});
    return env;
  }
  void StartBox() { FormatAndStart(BoxEnv()); }
  // The pool dumps a failed allocation leaves under the root's /tmp.
  static std::string PoolDumps() {
    std::string found;
    if (DIR* d = opendir((Root() + "/tmp").c_str())) {
      while (dirent* e = readdir(d))
        if (strncmp(e->d_name, "BlockFailure.", 13) == 0) found += std::string(e->d_name) + " ";
      closedir(d);
    }
    return found;
  }
};

// The guide the box takes from the satellite, 500 channels for 14 days, is
// many times what guidebox's pool holds at once: the runlet keeps only its
// few clumps, the reader waiting on the writer, so every clump is stored
// and the pool never runs out. Read at full speed through the plain sorter,
// which drops nothing while the reader waits. The smart sorter at full
// speed lets objects go that a file never brings again: the run says so
// and fails.
TEST_F(GuideboxStore, AFullSizeGuideIsStoredWithinThePool) {
  StartBox();
  const std::string guide = Root() + "/guide.apg";
  ASSERT_EQ(Wait(shelltest::Spawn({kelutest::Program("mkguide"), "-o", guide, "--generate", "500", "14"}, {},
                                  "out/mkguide"),
                 120000),
            0);
  int status =
      Wait(shelltest::Spawn({kelutest::Program("guidebox"), "-p", "-r", "0", guide}, BoxEnv(), "out/guidebox"), 600000);
  std::string out = kelutest::ReadFile(Root() + "/out/guidebox.out");
  std::string err = kelutest::ReadFile(Root() + "/out/guidebox.err");
  EXPECT_EQ(status, 0) << err;
  // A boot and a time object, then per channel itself, 20 programs and 14
  // days.
  EXPECT_NE(out.find("guidebox: 17502 objects read, 17502 clumps stored, "), std::string::npos) << out << err;
  EXPECT_NE(out.find(", 0 clumps failed\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("dropped"), std::string::npos) << out;
  EXPECT_EQ(PoolDumps(), "");
  EXPECT_EQ(kelutest::ReadFile(Root() + "/var/log/reboots"), "");

  status = Wait(shelltest::Spawn({kelutest::Program("guidebox"), "-r", "0", guide}, BoxEnv(), "out/smart"), 600000);
  out = kelutest::ReadFile(Root() + "/out/smart.out");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("guidebox: the sorter dropped "), std::string::npos) << out;
  EXPECT_EQ(PoolDumps(), "");
}

}  // namespace

/*
 * Checks how box paths become host paths: accepted ones gain the root as a prefix, /proc paths
 * pass through unchanged, and refused ones become an empty string. The second test hands such a
 * refusal to open and KeluMakeDirs, which must both fail.
 */
#include "platform/kelupath.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/kelutest.h"

namespace {

TEST(KeluPathTest, BoxPathsStayUnderTheRootAndDotDotCannotClimbOut) {
  const std::string root = kelutest::Root();
  struct Case {
    const char* box;
    std::string host;  // "" refused
  } cases[] = {
      {"/dev/log", root + "/dev/log"},
      {"/var/tmp/", root + "/var/tmp/"},
      {"/var/../etc/x", root + "/var/../etc/x"},  // stays inside the root
      {"/var/./..", root + "/var/./.."},
      {"/a..b/..c", root + "/a..b/..c"},
      {"/proc/self/../1/stat", "/proc/self/../1/stat"},
      {"/proc", "/proc"},
      // Relative paths would name the host's folders beside the process.
      {"relative/../../x", ""},
      {"tmp/out.slice", ""},
      {"..", ""},
      {"../x", ""},
      {"./var/log", ""},
      {"", ""},
      {"/..", ""},
      {"/../etc/passwd", ""},
      {"/var/../../etc/passwd", ""},
      {"//.//../x", ""},
      {"/var/tmp/../../..", ""},
      {"/proc/..", ""},
      {"/proc/../etc/passwd", ""},
      {"/proc/self/../../etc", ""},
  };
  // Accepted paths keep their spelling, dots and trailing slash included. What counts is depth
  // along the way: "/var/tmp/../../.." goes down two and up three, so it is refused.
  for (const Case& c : cases) EXPECT_EQ(c.host, KeluPath(c.box)) << c.box;
}

TEST(KeluPathTest, ARefusedPathOpensNothing) {
  // A file beside the root that "/../<name>" would reach.
  const std::string root = kelutest::Root();
  // Built from the root's own last component, so a root /t/x gives x-beside, a sibling that the
  // climbing path would really reach.
  const std::string name = root.substr(root.rfind('/') + 1) + "-beside";
  const std::string beside = root + "/../" + name;
  kelutest::WriteFile(beside, "secret");
  int fd = open(KeluPath("/../" + name).c_str(), O_RDONLY);
  EXPECT_LT(fd, 0);
  if (fd >= 0) close(fd);
  EXPECT_FALSE(KeluMakeDirs(KeluPath("/../" + name + "-dir")));
  unlink(beside.c_str());
}

}  // namespace

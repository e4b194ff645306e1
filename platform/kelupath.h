#pragma once
// Every absolute path of the box lives under "KELU_ROOT" on this machine
// (empty on the board). "/proc" stays the host's.
#include <string>

// The root prefix: "KELU_ROOT" without a trailing slash, or "".
std::string KeluRoot();
// The host path of a box path such as "/dev/log" or "/var/tmp/". A path
// that is empty or relative, or whose ".." would climb above the box's root
// (or out of "/proc"), answers "", which every open fails on.
std::string KeluPath(const std::string& boxPath);
// The box's temporary folder: "TMP_DIR", else KeluPath("/tmp").
std::string KeluTmpDir();
// Creates a folder and its parents (mode 0700 for new ones); true when it exists after.
bool KeluMakeDirs(const std::string& hostPath);

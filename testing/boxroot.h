#pragma once
// A fresh box root for one test or one benchmark run: a new folder under
// "TMPDIR" (/tmp) with the box's folders, named by "KELU_ROOT", "TMP_DIR",
// "ZEL_POOL_DIR" and "ZEL_POOL_PREFIX" (and "ZEL_RTPRI=none"). Its shared
// segments and its files go with it.
#include <sys/types.h>

#include <string>

namespace kelutest {

class BoxRoot {
 public:
  // Makes the folder (aborts when /tmp refuses) and points the environment
  // at it; `poolPrefix` starts every pool key file's name.
  explicit BoxRoot(const char* poolPrefix = "t_");
  // Ends the root's processes (this one's descendants and any started with
  // the root), removes the segments of the key files in the pool folder, then the
  // folder itself unless "KELU_KEEP_ROOT" is set. Only in the process that
  // made it: a forked child that exits leaves the root to its parent. A
  // root never destroyed (a fixture that lives for the whole program) goes
  // the same way when the process that made it exits.
  ~BoxRoot();
  BoxRoot(const BoxRoot&) = delete;
  BoxRoot& operator=(const BoxRoot&) = delete;

  // The root's host path, and its pool folder (ending in '/').
  const std::string& Path() const { return pathM; }
  const std::string& PoolDir() const { return poolDirM; }
  pid_t Owner() const { return ownerM; }

 private:
  std::string pathM;
  std::string poolDirM;
  pid_t ownerM;
};

// Removes the segments of every key file in the pool folder.
void RemoveSegments(const std::string& poolDir);

}  // namespace kelutest

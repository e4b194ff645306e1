#pragma once
// The stand-in artwork the box's runs store (kelures-art's pictures in
// KELU_BUILD_DIR/ui/art), for benchmarks that draw a screen as the box
// shows it rather than with the tests' one-colour pictures.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "src/data/resource/resources.h"

namespace benchart {

// The artwork's PNG of an image id; empty when the build made none.
inline std::string Picture(RmId id) {
  const char* build = getenv("KELU_BUILD_DIR");
  char name[32];
  snprintf(name, sizeof name, "/ui/art/%06x.png", id);
  std::ifstream in(std::string(build ? build : ".") + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace benchart

// Records nothing refers to: only the whole-archive link keeps them.
#include <cstdio>

#include "runtime/zelinit.h"

namespace {

ZelStatus LonelyInit1(ZelMempool*) {
  printf("init1 P_Lonely\n");
  return kZelOk;
}
void LonelyFini2() { printf("fini2 P_Lonely\n"); }

ZelInitInfo lonelyInfoG("P_Lonely", LonelyInit1, nullptr, nullptr, LonelyFini2, 0, nullptr);

}  // namespace

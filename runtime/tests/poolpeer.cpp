// poolpeer: a second, separately started program that shares pools with a
// test. It attaches a pool by name and works on what is published there.
//
//   poolpeer lookup NAME KEY          prints "pool=%p object=%p count=%d"
//   poolpeer refloop NAME KEY COUNT   prints "ready", waits for a byte on
//                                     standard input, then COUNT Ref/Unref pairs
//   poolpeer findnamed NAME           prints "address=%p size=0x%x"
//
// Exit status: 0 done, 2 the pool call failed (status printed), 3 no object
// under the key, 1 usage.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelcore.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: poolpeer lookup|refloop|findnamed NAME [KEY [COUNT]]\n");
  return 1;
}

ZEL_FOREIGN_OBJECTS int AttachAndFind(const char* name, const char* keyText, ZelMempool** pool, ZelSeed** object) {
  ZelStatus status = ZelMempool::Attach(name, pool);
  if (status != kZelOk) {
    printf("status=0x%x\n", static_cast<unsigned>(status));
    return 2;
  }
  int32_t key = static_cast<int32_t>(strtol(keyText, nullptr, 0));
  *object = (*pool)->GetRegistry()->Lookup(key);
  return *object ? 0 : 3;
}

}  // namespace

ZEL_FOREIGN_OBJECTS int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) return Usage();
  const char* cmd = argv[1];
  const char* name = argv[2];

  if (strcmp(cmd, "findnamed") == 0) {
    void* address = nullptr;
    uint32_t size = 0;
    ZelStatus status = ZelMempool::FindNamed(name, &address, &size);
    if (status != kZelOk) {
      printf("status=0x%x\n", static_cast<unsigned>(status));
      return 2;
    }
    printf("address=%p size=0x%x\n", address, size);
    return 0;
  }

  if (argc < 4) return Usage();
  ZelMempool* pool = nullptr;
  ZelSeed* object = nullptr;
  int rc = AttachAndFind(name, argv[3], &pool, &object);
  if (rc == 2) return rc;

  if (strcmp(cmd, "lookup") == 0) {
    printf("pool=%p object=%p count=%d\n", static_cast<void*>(pool), static_cast<void*>(object),
           object ? object->RefCount() : -1);
  } else if (strcmp(cmd, "refloop") == 0 && argc >= 5 && object) {
    long count = strtol(argv[4], nullptr, 0);
    printf("ready\n");
    char go;
    if (read(0, &go, 1) != 1) return 1;
    // No virtual call: the object's table belongs to the other program.
    ZelCore* core = static_cast<ZelCore*>(object);
    for (long i = 0; i < count; i++) {
      ZelCore::Ref(core);
      ZelCore::Unref(core);
    }
    printf("done count=%d\n", object->RefCount());
  } else if (object) {
    return Usage();
  }
  // Not the last user: the segment and key file stay for the creator.
  pool->~ZelMempool();
  return rc;
}

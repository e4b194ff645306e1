#include "runtime/defaultkeys.h"

#include <cstdlib>
#include <cstring>

namespace {

struct DefaultKey {
  const char* personality;
  const char* key;
};

// One per service that may run on its own; each differs, so the switcher
// can tell them apart.
const DefaultKey kDefaultKeysG[] = {
    {"vismora", "cc3f8765690b26c311d04779d3a56086"},
    {"vrphonehome", "e67f03284106e873153a0b9b27f79bdd"},
    {"mcp", "f65a454cf65470264acc8f23f39a4bb1"},
    {"dbgc-mcp", "e2a7c5f9b3d1e8a4c6f2b9d7a5e3c1f8"},
    {"ApgManager", "8716a406d69b3d2cffcb679d8f1536e2"},
    // Rows of the launcher's table whose programs are not personalities of
    // ours; they still need keys of their own, or a keyless client would be
    // taken for them.
    {"Test", "98ef2323487073506ec35540fdfbaf61"},
    {"EpgManager", "da572a3627937377c2701f8e3a00f117"},
    {"thttpd", "82653416503e0c41a149481dc4028fb1"},
    {"DmComponent", "52c1bd3c35bf44037f8e1d1fcd0d283b"},
    {"gravik", "a66302dfdadaf90617ab66441f84279d"},
    {"idl-component", "e4f3be902e81a2e268866dd2b7efc969"},
};

}  // namespace

const char* KeluDefaultKey(const char* personality) {
  for (const DefaultKey& k : kDefaultKeysG)
    if (strcmp(k.personality, personality) == 0) return k.key;
  return nullptr;
}

void KeluSetDefaultKey(const char* personality) {
  if (const char* key = KeluDefaultKey(personality)) setenv("KELU_KEY", key, 0);
}

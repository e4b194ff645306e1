// Packed resource files from outside (a software download carries them)
// loaded by both resource states, whole (the user interface's) and by
// group (a light process's), then read by id as the screens read them:
// texts, numbers, object references and file ids.
#include <cstdlib>
#include <string>
#include <vector>

#include "db/core/fuzz/dbfuzzvolume.h"
#include "graphics/resourcefile.h"
#include "graphics/resourcemanager.h"

namespace {

constexpr int kInputsPerVolume = 512;
int inputsG = 0;

// The layout of resourcefile.h, word by word.
struct Packed {
  std::vector<uint8_t> b;
  void Word(uint32_t w) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(w >> s));
  }
  void Text(const std::string& t) { b.insert(b.end(), t.begin(), t.end() + 1); }
  void Align() {
    while (b.size() % 4) b.push_back(0);
  }
};

// Groups 0 (texts), 1 absent, 2 (files with their flag bytes), 3 (objects).
std::vector<uint8_t> Seed() {
  // The offsets are worked out before anything is pushed, so they must match the pushes below. The
  // header takes 24 bytes, so g0 is 24; its block of 38 bytes ends at 62 and g2 is padded to 64;
  // that block of 18 ends at 82 and g3 is padded to 84.
  Packed p;
  uint32_t header = kRmHeaderBytes + 4 * 4;
  uint32_t g0 = header, g0Bytes = kRmBlockBytes + 4 * 4 + 4 + 6 + 1 + 3;
  uint32_t g2 = (g0 + g0Bytes + 3) / 4 * 4, g2Bytes = kRmBlockBytes + 2 * 5;
  uint32_t g3 = (g2 + g2Bytes + 3) / 4 * 4;
  for (uint32_t w : {kRmFileVersion, 4u, g0, 0u, g2, g3}) p.Word(w);
  uint32_t texts = kRmBlockBytes + 4 * 4;
  for (uint32_t w : {uint32_t{kRmTypeString}, 4u, texts, texts + 4, texts + 10, texts + 11}) p.Word(w);
  p.Text("Hi!");
  p.Text("3600 ");
  p.Text("");
  p.Text("-7");
  p.Align();
  p.Word(kRmTypeFile);
  p.Word(2);
  p.Word(17);
  p.Word(0);
  p.b.push_back(kRmFlagPreload | 2);
  p.b.push_back(0);
  p.Align();
  p.Word(kRmTypeObject);
  p.Word(2);
  p.Word(33);
  p.Word(34);
  return p.b;
}

// The group count comes from the input, so at most 8 groups are visited. Twelve indexes go past
// the end of the seed's groups, and each id is put to every getter whatever its group's type:
// group 2, index 1 is 0x20001.
void ReadAll(uint32_t groups) {
  for (uint32_t g = 0; g < groups && g < 8; g++)
    for (uint32_t i = 0; i < 12; i++) {
      RmId id = g << 16 | i;
      RmHasString(id);
      RmGetString(id);
      RmGetInteger(id);
      RmGetObjectRef(id);
      RmGetFileId(id);
    }
}

}  // namespace

void KeluFuzzSetUp() {
  dbfuzz::SetUp();
  ZelThread::CreateMainThread(dbfuzz::pool, "rmfuzz");
  ZelThread::SetCurrentPool(dbfuzz::pool);
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  std::vector<uint8_t> packed = Seed();
  // A seed that the checker refuses would exercise little beyond the refusal, so a mismatch with
  // the layout stops the run at once.
  if (RmCheckFile(packed.data(), static_cast<uint32_t>(packed.size())) != kZelOk) abort();
  return {{"groups", packed}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return 0;
  if (++inputsG % kInputsPerVolume == 0) dbfuzz::Remount();
  uint32_t fsid = dbfuzz::PutFile(data, static_cast<uint32_t>(size));
  if (!fsid) return 0;
  uint32_t groups = size >= 8 ? RmGroupCount(data) : 0;
  {
    ref<ResourceManagerStateHeavy> heavy = new (dbfuzz::pool) ResourceManagerStateHeavy();
    if (heavy->LoadCompressedFile(fsid) == kZelOk) {
      // The getters take no state argument, so the loaded state is installed for the thread's
      // group before reading and taken down before the next one is tried.
      ZelThread::CurrentGroup()->SetResourceManager(heavy);
      ReadAll(groups);
      DestroyResourceManagerState();
    }
  }
  {
    ref<ResourceManagerStateLight> light = new (dbfuzz::pool) ResourceManagerStateLight();
    // The wanted ids must be named before loading. They fall in groups 0, 2, 3 and 7; the seed has
    // the first three and lacks group 7.
    for (RmId id : {0x0u, 0x20000u, 0x30001u, 0x70000u}) light->AddWanted(id);
    if (light->LoadCompressedFile(fsid) == kZelOk) {
      ZelThread::CurrentGroup()->SetResourceManager(light);
      ReadAll(groups);
      DestroyResourceManagerState();
    }
  }
  dbfuzz::Tx([&]() -> ZelStatus { return FsFile::Deref(TmTransaction::Current(), fsid); });
  return 0;
}

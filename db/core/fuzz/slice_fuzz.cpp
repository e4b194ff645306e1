// Slices from outside (the guide stream, a downloaded update) through the
// object-building loader on a mounted volume, in both modes: plain
// (generic records) and coded (coded records and their dynamic headers).
// The first byte picks the mode; the rest is the slice. The volume is
// formatted afresh every few inputs, so the objects of earlier inputs do
// not pile up.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/core/dbslice.h"
#include "db/core/dbsliceformat.h"
#include "db/core/dbsliceloader.h"
#include "db/core/fuzz/dbfuzzvolume.h"
#include "platform/kelupath.h"
#include "runtime/packer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Inputs up to 128 KiB: room for a value that fills its record. A volume of
// 16,384 nodes is formatted afresh every 8 inputs, so that each input meets
// a small database rather than what all earlier ones left.
constexpr size_t kMaxInput = 1 << 17;
constexpr uint32_t kNodes = 16384;
constexpr int kInputsPerVolume = 8;

// Schema types: an icebox (147) has only optional attributes and sections
// (148) as subobjects.
constexpr uint16_t kIcebox = 147, kSection = 148;
constexpr DbAttrId kFileName = 0x930010, kIceboxType = 0x930011, kMfsId = 0x930015, kSections = 0x930017,
                   kSectionName = 0x940010, kSectionFileId = 0x940011;

int inputsG = 0;

void Require(ZelStatus s, const char* what) {
  if (s) dbfuzz::Fail(what, s);
}

// A slice written by the slice writer from objects made here.
Bytes Written() {
  uint32_t other = 0, main = 0;
  Require(dbfuzz::Tx([&]() -> ZelStatus {
            ref<DbObject> o, m, s1, s2;
            ZelStatus s = DbDatabase::CreateObject(dbfuzz::pool, kIcebox, &o);
            if (s) return s;
            other = o->GetFsId();
            o->AddInt(kIceboxType, 11);
            if ((s = DbDatabase::CreateObject(dbfuzz::pool, kIcebox, &m))) return s;
            main = m->GetFsId();
            m->AddInt(kIceboxType, -8193);
            m->AddStringUtf8(kFileName, "caf\xc3\xa9");
            if ((s = DbDatabase::CreateSubobject(dbfuzz::pool, kSection, m, &s1))) return s;
            if ((s = DbDatabase::CreateSubobject(dbfuzz::pool, kSection, m, &s2))) return s;
            s1->AddInt(kSectionFileId, 7);
            s1->AddStringUtf8(kSectionName, "");
            s2->AddInt(kSectionFileId, 9);
            m->AddObject(kSections, s1);
            m->AddObject(kSections, s2);
            m->AddObject(kSections, s1);
            static const char kData[] = "data file contents";
            uint32_t data = 0;
            if ((s = FsFile::Put(TmTransaction::Current(), kData, sizeof kData, &data))) return s;
            m->AddFile(kMfsId, data);
            return kZelOk;
          }),
          "seed objects");
  Require(dbfuzz::Tx([&]() -> ZelStatus {
            ref<DbSlice> slice = new (dbfuzz::pool) DbSlice(dbfuzz::pool, "/var/seed.slice");
            ZelStatus err = slice->AddComment("seed slice");
            for (uint32_t fsid : {other, main}) {
              ref<DbObject> o;
              if (!err) err = DbDatabase::OpenPrimaryObject(dbfuzz::pool, fsid, &o);
              if (!err) err = slice->AddObject(o);
            }
            return err;
          }),
          "seed slice");
  Bytes out;
  if (FILE* f = fopen(KeluPath("/var/seed.slice").c_str(), "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    fclose(f);
  }
  return out;
}

// Coded packets by the format's encoders: a dynamic header with a delta on
// an icebox's attribute 17, an object that uses it, and one with a text
// server id and a subobject.
Bytes Coded() {
  static uint8_t block[1 << 14];
  BlockPacker p(block, sizeof block);
  p.PutByte(tyPktGroup);
  uint32_t mark = DbSliceBeginItem(&p);
  p.PutByte(tyPktSnow);
  p.PackVarInt(0);
  p.PackVarInt(kDbSnowDeltaTable);
  DbSlicePackString(&p, "809301001100", 12);
  p.PackVarInt(0);
  DbSliceEndItem(&p, mark);
  mark = DbSliceBeginItem(&p);
  p.PutByte(tyPktSnow);
  DbSlicePackMain(&p, kIcebox, 9, 0);
  for (int i = 0; i < 5; i++) {
    DbSlicePackAttr(&p, 17, kDbSliceInt);
    p.PackVarInt(1);
  }
  DbSlicePackEndAttrs(&p);
  DbSliceEndItem(&p, mark);
  mark = DbSliceBeginItem(&p);
  p.PutByte(tyPktSnow);
  DbSlicePackMainText(&p, kIcebox, "icebox-7", 2);
  DbSlicePackAttr(&p, 17, kDbSliceInt);
  p.PackVarInt(-3);
  DbSlicePackAttr(&p, 16, kDbSliceString);
  DbSlicePackString(&p, "name", 4);
  DbSlicePackAttr(&p, 23, kDbSliceObject);
  DbSlicePackSubRef(&p, kSection, 11);
  DbSlicePackEndAttrs(&p);
  DbSlicePackSub(&p, kSection, 11);
  DbSlicePackAttr(&p, 17, kDbSliceInt);
  p.PackVarInt(4);
  DbSlicePackEndAttrs(&p);
  DbSliceEndItem(&p, mark);
  if (p.Failed()) abort();
  return Bytes(block, block + p.Size());
}

Bytes With(uint8_t mode, const Bytes& slice) {
  Bytes b(slice.size() + 1, mode);
  std::copy(slice.begin(), slice.end(), b.begin() + 1);
  return b;
}

}  // namespace

void KeluFuzzSetUp() {
  dbfuzz::SetUp(kNodes);
  // The loader refuses slices on a host that is not the box's.
  setenv("HOSTNAME", "s1-fuzz", 1);
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  Bytes written = Written(), coded = Coded();
  return {{"written-plain", With(0, written)}, {"written-coded", With(1, written)}, {"coded", With(1, coded)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  if (++inputsG % kInputsPerVolume == 0) dbfuzz::Remount(kNodes);
  int32_t mode = data[0] & 1 ? tyLoadSnow : tyLoadPlain;
  ZelStatus status = -1;
  {
    ref<DbSliceLoader> loader = new (dbfuzz::pool) DbSliceLoader(mode, &status);
    BlockUnpacker u(data + 1, static_cast<uint32_t>(size - 1));
    loader->ProcessUnpacker(&u, "fuzz");
    loader->ProcessWaiting();
  }
  return 0;
}

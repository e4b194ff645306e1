#pragma once
// A mounted database with the object cache and a main thread, and helpers
// that store resource groups, items, images and an active software system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbimage.h"
#include "db/schema/dblogogroup.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswsystem.h"
#include "db/schema/tests/schemafixture.h"
#include "graphics/resourcefile.h"
#include "graphics/resourcemanager.h"
#include "mfs/fsfile.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelthread.h"

namespace rmtest {

// One item of a group to store: a text, an object of a type, or nothing.
struct Item {
  int32_t number;
  const char* text = nullptr;
  uint16_t objectType = 0;  // an Image, Font, SoundFile or LoopSet made for it
  int32_t preload = -1;     // -1: no PreLoad
  int32_t format = 2;       // of an image
  uint32_t file = 0;        // content file of an image, font or sound
};

struct ResourceVolume : schematest::SchemaVolume {
  ZelThread* main = nullptr;
  std::unique_ptr<logtest::BoundSocket> log;

  void SetUp() override {
    SchemaVolume::SetUp();
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
    main = ZelThread::CreateMainThread(pool, "rmtest");
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    DestroyResourceManagerState();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    log.reset();
    SchemaVolume::TearDown();
  }

  // The records logged since the last call.
  std::vector<std::string> Logged() { return log->Drain(100); }
  bool LoggedText(const std::string& text) {
    for (const std::string& r : Logged())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }

  // A plain file of the bytes, referenced by a fresh object so it stays.
  static uint32_t PutFile(const std::string& bytes) {
    uint32_t fsid = 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ZelStatus s = FsFile::Put(TmTransaction::Current(), bytes.data(), static_cast<uint32_t>(bytes.size()), &fsid);
                return s ? s : FsFile::Ref(TmTransaction::Current(), fsid);
              }),
              0);
    return fsid;
  }
  static std::string GetFile(uint32_t fsid) {
    std::string out;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                uint32_t read = 0, size = 0;
                ZelStatus s = FsFile::Get(TmTransaction::Current(), FsFile::tyFile, fsid, nullptr, 0, &read, &size);
                if (s) return s;
                out.resize(size);
                return FsFile::Get(TmTransaction::Current(), FsFile::tyFile, fsid, out.data(), size, &read, &size);
              }),
              0);
    return out;
  }

  // A group with Id number << 16 and the items; its object id.
  static DbObjId MakeGroup(uint32_t number, const std::vector<Item>& items) {
    ZelStatus err = 0;
    // The stand-in images, fonts and loop sets carry only what is read here
    // (opening them checks the schema too).
    DbSetIgnoreSchema(true);
    uint32_t fsid = Make(DbResourceGroupBaseData::kTypeCode, [&](DbObject* g) {
      g->SetInt(DbResourceGroupBaseData::kAttrId, static_cast<int32_t>(number << 16));
      for (const Item& it : items) {
        ref<DbObject> item;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, kRmItemTypeCode, g, &item), 0);
        item->SetInt(kRmItemId, static_cast<int32_t>((number << 16) | it.number));
        if (it.text) item->SetStringUtf8(kRmItemString, it.text);
        if (it.preload >= 0) item->SetInt(kRmItemPreLoad, it.preload);
        if (it.objectType) {
          ref<DbObject> o;
          ASSERT_EQ(DbDatabase::CreateObject(pool, it.objectType, &o), 0);
          if (it.objectType == kRmImageType) {
            o->SetInt(DbImageBaseData::kAttrFormat, it.format);
            if (it.file) o->SetFile(DbImageBaseData::kAttrFile, it.file);
          }
          if (it.objectType == kRmFontType && it.file) o->SetFile(kRmFontFile, it.file);
          if (it.objectType == kRmSoundFileType && it.file) o->SetFile(kRmSoundFile, it.file);
          item->SetObject(kRmItemObject, o);
        }
        g->AddObject(kRmGroupItem, item);
      }
    }, &err);
    EXPECT_NE(fsid, 0u) << std::hex << err;
    return DbObjId{fsid, -1};
  }
  // The active software system listing the groups.
  static uint32_t MakeSystem(const std::vector<DbObjId>& groups, const char* checksum = kRmBuiltInChecksum) {
    return Make(DbSwSystemBaseData::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbSwSystemBaseData::kAttrName, "S");
      o->SetInt(DbSwSystemBaseData::kAttrActive, 1);
      if (checksum) o->SetStringUtf8(DbSwSystemBaseData::kAttrResourceChecksum, checksum);
      for (DbObjId g : groups) {
        ref<DbObject> group;
        ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, g, &group), 0);
        o->AddObject(DbSwSystemBaseData::kAttrResourceGroup, group);
      }
    });
  }
  static uint32_t CompressedFile(DbObjId group) {
    uint32_t file = 0;
    Stored(group, [&](DbObject* o) { bool set = false; file = o->GetFileIfSet(DbResourceGroupBaseData::kAttrCompressedFile, &set); });
    return file;
  }
};

}  // namespace rmtest

// The screens' links to the recorder side as the box's start installs them:
// genre names come from the recorder globals' mapper, and the icons ask the
// video manager what records now.
#include "ui/framework/recorderlinks.h"

#include <gtest/gtest.h>

#include "db/schema/dbgenre.h"
#include "db/schema/dbprogram.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "ui/framework/showingicon.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/tests/uifixture.h"

namespace {

struct RecorderLinks : uitest::UiVolume {
  void SetUp() override {
    UiVolume::SetUp();
    PVRGlobals::Create();
    PVRGlobals::SetGenreMapper(new (pool) KeluGenreMapper());
  }
  void TearDown() override {
    RemoveScreensRecorderLinks();
    PVRGlobals::SetGenreMapper(nullptr);
    UiVolume::TearDown();
  }
  static void MakeGenre(int32_t value, const char* name) {
    Make(DbGenreBaseData::kTypeCode, [&](DbObject* o) {
      o->SetInt(DbGenreBaseData::kAttrValue, value);
      o->AddStringUtf8(DbGenreBaseData::kAttrName, name);
    });
  }
  std::string Genres(DbProgram* program) {
    ref<ZelString> out;
    EXPECT_EQ(Job([&] { return GetGenreListText(pool, program, false, 0, &out); }), 0);
    return Str(out);
  }
};

TEST_F(RecorderLinks, GenresComeFromTheRecordersMapper) {
  MakeGenre(5, "Drama");
  MakeGenre(6, "Comedy");
  ref<DbProgram> p;
  DbProgram::NewDetached(&p, pool, Text("Show"));
  for (int32_t code : {5, 0x201, 6}) p->AddGenre(code);
  // Before the start installs the links no genre is known.
  EXPECT_EQ(Genres(p.get()), "");
  InstallScreensRecorderLinks();
  EXPECT_EQ(Genres(p.get()), "Drama, Comedy");
  // The "recording now" test asks the video manager.
  EXPECT_TRUE(GetShowingIconRecordingTest());
}

}  // namespace

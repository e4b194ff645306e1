// Showcase and package data for the usage log over a real database: what
// an opened item's record says (its container's code, its target, its clip
// list and which clips play), the target of each kind of reference, and
// the clip-item test.
#include <string>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbprogram.h"
#include "pvr/recorder/tvdbutil.h"
#include "ui/framework/activitylog.h"
#include "ui/framework/uidataops.h"
#include "ui/recordings/tests/showcasefixture.h"

namespace {

using showcasetest::ClipItem;
using showcasetest::PackageItem;
using showcasetest::ProgramItem;

struct ShowcaseActivityTest : showcasetest::ShowcaseBox {
  void SetUp() override {
    ShowcaseBox::SetUp();
    // Just this clip exists, so "missing" names nothing and the list of showcase item 3 has no
    // clip to play. The package is made before the showcase because item 1 links to its fsid.
    RecordedClip("/Clips/Auth/trailer");
    package = Package("Box", {ProgramItem("One", program)}, Look(0, "PK-2"));
    showcase = Showcase("Spring",
                        {ProgramItem("Movie", program), PackageItem("Box", package.fsid),
                         ClipItem("Trailers", {"trailer", "missing"}), ClipItem("Dead", {"missing"})},
                        Look(0, "SRV-1"));
    ref<DbProgram> p;
    ASSERT_EQ(DbRetryJob(pool, [&]() { return DbProgram::Fetch(program, &p); }), 0);
    programText = TvDbUtil::FormatPackedId(TvDbUtil::GetPackedProgramId(p.get()));
  }
  // Word 1 is the container's fsid, word 2 the item's place in it, and byte 12 the container's
  // kind: 0 for a showcase, 1 for a package.
  static EvtEvent Opened(uint32_t container, uint32_t index, uint8_t which) {
    EvtEvent e = EvtEvent::Make(45, 18);
    e.SetWord(1, container);
    e.SetWord(2, index);
    e.SetByte(12, which);
    return e;
  }
  Made package, showcase;
  std::string programText;
};

TEST_F(ShowcaseActivityTest, TheScreensOpenedItemReachesTheLogWithItsClips) {
  EnterFromMenu(showcase.Ref());
  std::vector<EvtEvent> items = Events(18);
  ASSERT_EQ(items.size(), 1u) << "only the clip list that plays is listed";
  // The second pair of braces holds one play flag per identifier in the first: trailer plays and
  // gives 1, missing gives 0.
  EXPECT_EQ(ShowcaseItemLine(pool, items[0]), "CLSH|SH|S||{trailer|missing}|{1|0}\n");
}

TEST_F(ShowcaseActivityTest, OpenedItemLinesByContainerAndItem) {
  struct Case {
    EvtEvent record;
    std::string line;
  };
  // A line is filled as far as the record can be resolved. Index 9 in a showcase of four items
  // still gets the tag SH from byte 12 but no letter or target; with byte 12 at 7 even the tag is
  // blank.
  const Case cases[] = {
      {Opened(showcase.fsid, 0, 0), "CLSH|SH|S|" + programText + "|{}|{}\n"},
      {Opened(showcase.fsid, 1, 0), "CLSH|SH|S|PK-2|{}|{}\n"},
      {Opened(package.fsid, 0, 1), "CLSH|PK|P|" + programText + "|{}|{}\n"},
      {Opened(showcase.fsid, 9, 0), "CLSH|SH|||{}|{}\n"},   // no such item
      {Opened(program.idFile, 0, 0), "CLSH|SH|||{}|{}\n"},  // not a container
      {Opened(showcase.fsid, 0, 7), "CLSH||||{}|{}\n"},     // neither kind: nothing is read
  };
  for (const Case& c : cases) EXPECT_EQ(ShowcaseItemLine(pool, c.record), c.line);
}

TEST_F(ShowcaseActivityTest, TargetsEntriesAndTheClipItemTest) {
  struct Case {
    DbObjId object;
    ZelStatus status;
    char code;
    std::string target;
  };
  // The letter tells the container's kind, not the item's: showcase item 1 leads to a package and
  // takes its target PK-2, yet its letter is S.
  const Case cases[] = {
      {showcase.Ref(), kZelOk, 'S', "SRV-1"},
      {package.Ref(), kZelOk, 'P', "PK-2"},
      {showcase.items[0], kZelOk, 'S', programText},
      {showcase.items[1], kZelOk, 'S', "PK-2"},
      {package.items[0], kZelOk, 'P', programText},
      {program, errDbCorruptObject, '0', ""},
  };
  for (const Case& c : cases) {
    // Starts at a letter no case expects, which shows that the call writes the code on failure too
    // ('0' for the program).
    char code = 'x';
    ref<ZelString> target;
    EXPECT_EQ(DescribeShowcaseTarget(pool, c.object, &code, &target), c.status) << c.target;
    EXPECT_EQ(code, c.code) << c.target;
    EXPECT_EQ(target ? std::string(target->Utf8()) : "", c.target);
  }

  char code = 'x';
  ref<ZelString> target;
  ref<DbClipPlayList> clips;
  ASSERT_EQ(GetShowcaseEntry(pool, 2, showcase.Ref(), &code, &target, &clips), 0);
  ASSERT_TRUE(clips);
  // Counts the names in the list, including the one that cannot play.
  EXPECT_EQ(clips->GetClipToPlayCount(), 2);
  // The list from the call before is still in clips here, so the check below also shows that the
  // call clears it.
  EXPECT_EQ(GetShowcaseEntry(pool, 0, showcase.Ref(), &code, &target, &clips), 0);
  EXPECT_FALSE(clips) << "a program item has no clip list";
  EXPECT_EQ(GetShowcaseEntry(pool, 0, program, &code, &target, &clips), errDbCorruptObject);

  // One playable clip of the two is enough.
  EXPECT_TRUE(CheckShowcaseItem(pool, showcase.items[2]));
  EXPECT_FALSE(CheckShowcaseItem(pool, showcase.items[3])) << "none of its clips plays";
  EXPECT_FALSE(CheckShowcaseItem(pool, showcase.items[0])) << "not a clip item";
  EXPECT_FALSE(CheckShowcaseItem(pool, program));
}

}  // namespace

// The satellite genre mapper over a stored category tree: breadth-first
// with the first Index winning, the table's limits, nothing before the first
// build, a rebuild only after a change, and the fixed special codes.
#include "ui/satellite/apggenremapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgcategorylabel.h"
#include "db/schema/dbapgcategorysystem.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/tests/logcapture.h"

namespace {

struct LabelShape {
  int32_t index;
  std::string name;
  int32_t sub = -1;  // index of the system it opens
  int32_t core = 0;
};

// Tests build a category tree with Store, create the mapper, and then call Update themselves to
// fill its table. Log records are read through a socket bound at the log's path.
struct ApgGenres : schematest::SchemaDb {
  std::unique_ptr<logtest::BoundSocket> log;
  ref<ApgGenreMapper> mapper;
  std::vector<DbObjId> systems;

  void SetUp() override {
    SchemaDb::SetUp();
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
  }
  void TearDown() override {
    // The mapper is released before the database it reads is taken down.
    mapper = nullptr;
    log.reset();
    SchemaDb::TearDown();
  }
  // Whether a record since the last call to Drained holds the text.
  std::vector<std::string> lines;
  // Replaces the earlier lines instead of adding to them, so calling it just before a step
  // discards what was logged up to then.
  void Drained() { lines = log->Drain(100); }
  bool Logged(const std::string& text) {
    for (const std::string& r : lines)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // Systems in order (0 the root), each with its labels.
  void Store(const std::vector<std::vector<LabelShape>>& tree) {
    // Two passes: all systems are created first, because a label may open a system that comes
    // later in the list, or an earlier one.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                std::vector<ref<DbApgCategorySystem>> made;
                for (size_t i = 0; i < tree.size(); i++) {
                  ref<DbApgCategorySystem> system;
                  ref<ZelString> title = new (pool) ZelString(("system" + std::to_string(i)).c_str());
                  if (ZelStatus s = DbApgCategorySystem::New(title.get(), &system)) return s;
                  made.push_back(system);
                }
                for (size_t i = 0; i < tree.size(); i++)
                  for (const LabelShape& shape : tree[i]) {
                    ref<DbApgCategoryLabel> label;
                    ref<ZelString> name = new (pool) ZelString(shape.name.c_str());
                    if (ZelStatus s = DbApgCategoryLabel::NewIn(made[i].get(), shape.core, shape.index, name.get(),
                                                                &label))
                      return s;
                    if (shape.sub >= 0) label->SetSubcategory(made[static_cast<size_t>(shape.sub)].get());
                    made[i]->AddLabels(label.get());
                  }
                ref<DbApgBoot> boot;
                if (ZelStatus s = DbApgBoot::New(&boot)) return s;
                boot->SetRootCategorySystem(made[0].get());
                // Cleared inside the job, so running it again would not leave the references
                // doubled. The tests use them to fetch a system in a later job.
                systems.clear();
                for (auto& m : made) systems.push_back(m->GetObjectRef());
                return kZelOk;  // the boot object's save names it "/ApgBoot"
              }),
              0);
  }
  std::string Name(int32_t code) {
    ref<UniversalGenre> genre;
    EXPECT_EQ(mapper->CreateGenre(code, &genre), 0);
    if (!genre) return "<none>";
    ref<ZelString> name;
    genre->GetName(&name);
    return name ? name->Utf8() : "<null>";
  }
};

TEST_F(ApgGenres, BreadthFirstTheFirstIndexWinsAndItsTwinIsNotFollowed) {
  // Code 20 is in the root and in system 1. A depth-first walk would follow News into system 1 and
  // meet "Sports again" first; breadth-first takes the root's "Sports". System 3 can be reached
  // only through the twin.
  Store({
      {{10, "News", 1, 1}, {20, "Sports", 2}, {10, "Twin", 3}},
      {{11, "Local"}, {20, "Sports again"}},
      {{21, "Soccer", 1}},  // a system reached twice is walked once while waiting
      {{99, "Behind the twin"}},
  });
  mapper = new (pool) ApgGenreMapper();
  Drained();
  // The mapper found no task manager, so the builds in this test come from its own calls to
  // Update.
  EXPECT_TRUE(Logged("No task manager during apgGenreMapper startup"));
  ref<UniversalGenre> genre;
  EXPECT_EQ(mapper->CreateGenre(10, &genre), errDbNotFound) << "nothing before the first build";
  mapper->GetGenre(&genre, 10);
  EXPECT_FALSE(genre);
  ref<UniversalGenre> top;
  mapper->GetTopGenres(&top);
  ASSERT_EQ(top->LoadChildren(), 0);
  ASSERT_EQ(top->GetChildCount(), 3) << "the top genre reads the database itself";
  // The top genre lists the root's labels as stored, so the twin with code 10 appears here
  // although the mapper's table will drop it.
  EXPECT_EQ(top->GetChildCode(2), 10);

  ASSERT_EQ(mapper->Update(), 0);
  EXPECT_EQ(mapper->GetGeneration(), 1);
  // The four are 10 and 20 from the root, 11 from system 1 and 21 from system 2.
  EXPECT_EQ(mapper->GetCount(), 4);
  EXPECT_EQ(Name(10), "News");
  EXPECT_EQ(Name(20), "Sports");
  EXPECT_EQ(Name(11), "Local");
  EXPECT_EQ(Name(21), "Soccer");
  EXPECT_EQ(Name(99), "<none>");
  mapper->GetGenre(&genre, 10);
  ASSERT_TRUE(genre);
  // A plain pointer, kept alive by genre; genre must not be reassigned before the last use of news
  // at the end of the test.
  auto* news = static_cast<ApgGenre*>(genre.get());
  EXPECT_EQ(news->FCore(), 1);
  ASSERT_EQ(news->LoadChildren(), 0);
  // Both labels of system 1 count, including the second 20 that the table left out.
  ASSERT_EQ(news->GetChildCount(), 2);
  EXPECT_EQ(news->GetChildCode(0), 11);

  // Nothing changed: no rebuild.
  ASSERT_EQ(mapper->Update(), 0);
  EXPECT_EQ(mapper->GetGeneration(), 1);
  // A changed category system: rebuilt, and the genre handed out keeps its name.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbApgCategorySystem> root;
              if (ZelStatus s = DbApgCategorySystem::Fetch(systems[0], &root)) return s;
              ref<DbApgCategoryLabel> label;
              ref<ZelString> name = new (pool) ZelString("Weather");
              if (ZelStatus s = DbApgCategoryLabel::NewIn(root.get(), 0, 30, name.get(), &label)) return s;
              root->AddLabels(label.get());
              return kZelOk;
            }),
            0);
  ASSERT_EQ(mapper->Update(), 0);
  EXPECT_EQ(mapper->GetGeneration(), 2);
  EXPECT_EQ(Name(30), "Weather");
  ref<ZelString> kept;
  // This genre was handed out by the first build, so its name must not depend on a table the
  // second build has replaced.
  news->GetName(&kept);
  EXPECT_STREQ(kept->Utf8(), "News");
}

TEST_F(ApgGenres, TheTableAndItsNamesHaveLimits) {
  std::vector<LabelShape> many;
  // 86 names of 100 bytes fit the 8704 bytes; the 87th does not, a short
  // one after it does.
  for (int32_t i = 0; i < 87; i++) many.push_back({i + 1, std::string(100, static_cast<char>('a' + i % 26))});
  // With its terminator a long name takes 101 bytes: 86 take 8686 and leave 18, too few for the
  // 87th but enough for the 6 of this one.
  many.push_back({200, "short"});
  Store({many});
  mapper = new (pool) ApgGenreMapper();
  Drained();
  ASSERT_EQ(mapper->Update(), 0);
  Drained();
  EXPECT_TRUE(Logged("Apg Genre Mapper string buffer overflowed 87:"));
  // 86 long names and the short one; the name that did not fit takes no place in the table.
  EXPECT_EQ(mapper->GetCount(), 87);
  EXPECT_EQ(Name(86).size(), 100u);
  EXPECT_EQ(Name(87), "<none>");
  EXPECT_EQ(Name(200), "short");
}

TEST_F(ApgGenres, TheThousandAndTwentyFifthGenreIsLeftOutButItsSystemWalked) {
  std::vector<LabelShape> many;
  // Codes 1 to kMaxApgGenres fill the table exactly, so "over" is the first label without a place.
  for (int32_t i = 0; i < kMaxApgGenres; i++) many.push_back({i + 1, "g"});
  many.push_back({5000, "over", 1});
  Store({many, {{6000, "below"}}});
  mapper = new (pool) ApgGenreMapper();
  Drained();
  ASSERT_EQ(mapper->Update(), 0);
  Drained();
  EXPECT_TRUE(Logged("Too many APG genres 5000:'over'"));
  EXPECT_TRUE(Logged("Too many APG genres 6000:'below'")) << "the left-out label's system is still walked";
  // Neither left-out label raises the count beyond the limit.
  EXPECT_EQ(mapper->GetCount(), kMaxApgGenres);
}

TEST_F(ApgGenres, SpecialCodesAndGenreKinds) {
  // No tree is stored and Update is not called: the special codes and the genre kinds are fixed
  // and need no table.
  mapper = new (pool) ApgGenreMapper();
  Drained();
  const int32_t special[] = {5, 1, 1, -1, -1};
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(mapper->GetSpecialGenreCode(i), special[i]) << i;
  // An index below the range answers -1, the same as indexes 3 and 4.
  EXPECT_EQ(mapper->GetSpecialGenreCode(-1), -1);
  // Each row gives a code and the three answers expected for it. Codes 4 and 5 differ only in the
  // special group; 5 and 32 differ only in being omitted from the list.
  struct Kind {
    uint16_t code;
    int32_t general, omit, special;
  } kinds[] = {{1, 1, 1, 1}, {4, 1, 1, 1}, {5, 1, 1, 0}, {32, 1, 0, 0}, {41, 1, 0, 0},
               {104, 0, 0, 0}, {116, 1, 1, 0}, {167, 0, 0, 0}, {287, 0, 0, 0}};
  for (const Kind& k : kinds) {
    ref<ApgGenreData> data = new (pool) ApgGenreData(k.code, 0, DbObjId{1, 0});
    ref<ApgGenre> genre = new (pool) ApgGenre(data.get(), "x");
    EXPECT_EQ(genre->FGeneral(), k.general) << k.code;
    EXPECT_EQ(genre->FOmitFromList(), k.omit) << k.code;
    EXPECT_EQ(genre->FSpecialGroup(), k.special) << k.code;
  }
}

}  // namespace

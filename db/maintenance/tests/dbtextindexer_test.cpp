// Text indexes through the real sort: folding, long lines, a failing sort,
// and scratch files that stay in a private folder.
#include "db/maintenance/dbtextindexer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "db/core/dbstatus.h"
#include "db/core/tests/dbfixture.h"
#include "db/maintenance/tests/gcfixture.h"
#include "mfs/fsfile.h"
#include "platform/kelupath.h"

namespace {

// Takes an index from raw lines in a scratch file to its stored form: a test writes text through
// OpenScratch, InstallIndexFile sorts it, folds it if asked and stores it in MFS, and the result
// is read back and compared. Probe makes the scratch members callable and gives Visit an empty
// body, as no object is walked here. Write closes its file before any sort starts, since text
// still in the stdio buffer would not be seen by another process.
struct Probe : DbTextIndexer {
  void Visit(DbObject*) override {}
  using DbTextIndexer::OpenScratch;
  using DbTextIndexer::ScratchPath;
};

struct DbTextIndexerTest : dbtest::DbVolume {
  static std::string ReadMfs(const char* path) { return gctest::ReadMfs(pool, path); }
  static void Write(Probe* p, const char* name, const std::string& text) {
    FILE* f = p->OpenScratch(name);
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }
};

TEST_F(DbTextIndexerTest, SortsFoldsAndKeepsLongLinesWhole) {
  ref<Probe> p = new (pool) Probe();
  const std::string longKey(600, 'L');
  // ANN comes with 2b, 1a and 1a again, and folds to one line with "1a 2b". The line without a tab
  // adds nothing. In the folded form a newline stands before each key and none ends the file,
  // hence the empty first line.
  Write(p.get(), "Keyword", "BOB\t3\nANN\t2b\nANN\t1a\nANN\t1a\nnotab\n" + longKey + "\tff\n" + longKey + "\t10\n");
  ASSERT_EQ(p->InstallIndexFile("/Idx", "Keyword", true), 0);
  EXPECT_EQ(ReadMfs("/Idx/Keyword"), "\nANN\t1a 2b\nBOB\t3\n" + longKey + "\t10 ff");
  // The scratch files are gone.
  EXPECT_NE(access(p->ScratchPath("Keyword").c_str(), F_OK), 0);
  EXPECT_NE(access((p->ScratchPath("Keyword") + ".compressed").c_str(), F_OK), 0);
}

TEST_F(DbTextIndexerTest, UnfoldedFileIsSortedInDictionaryOrderAndReplacesTheOldOne) {
  ref<Probe> p = new (pool) Probe();
  Write(p.get(), "Title", "OLD\t1\t\n");
  ASSERT_EQ(p->InstallIndexFile("/Idx", "Title", false), 0);
  Write(p.get(), "Title", "zeta\t2\t\nALPHA\t1\t0a\nalpha\t1\t0a\n");
  ASSERT_EQ(p->InstallIndexFile("/Idx", "Title", false), 0);
  std::string got = ReadMfs("/Idx/Title");
  // ALPHA and alpha count as the same line, and the test leaves open which spelling survives. So
  // it skips the first line, compares the rest, and lets the total size (11 + 8 = 19) prove that
  // just one was kept.
  EXPECT_EQ(got.substr(got.find('\n') + 1), "zeta\t2\t\n");
  EXPECT_EQ(got.size(), std::string("ALPHA\t1\t0a\nzeta\t2\t\n").size());
}

TEST_F(DbTextIndexerTest, PathsReachSortAsArgumentsNotThroughAShell) {
  ref<Probe> p = new (pool) Probe();
  // Through a shell this name would split into two commands and sort nothing.
  std::string name = "a b;touch injected";
  Write(p.get(), name.c_str(), "B\t1\nA\t2\n");
  EXPECT_EQ(DbTextIndexer::SortIndexFile(p->ScratchPath(name.c_str()).c_str()), 0);
  EXPECT_NE(access(p->ScratchPath("injected").c_str(), F_OK), 0);
  std::ifstream in(p->ScratchPath(name.c_str()));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "A\t2\nB\t1\n");
}

TEST_F(DbTextIndexerTest, FailedSortInstallsNothing) {
  const std::string bin = KeluTmpDir() + "/fakebin";
  ASSERT_TRUE(KeluMakeDirs(bin));
  {
    std::ofstream s(bin + "/sort");
    s << "#!/bin/sh\nexit 2\n";
  }
  chmod((bin + "/sort").c_str(), 0700);
  // Copied into a string, because the pointer from getenv may not survive the setenv below.
  const std::string path = getenv("PATH");
  setenv("PATH", bin.c_str(), 1);
  ref<Probe> p = new (pool) Probe();
  Write(p.get(), "Actor", "B\t1\nA\t2\n");
  ZelStatus err = p->InstallIndexFile("/Idx", "Actor", true);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(err, errDbSortFailed);
  EXPECT_EQ(Named("/Idx/Actor"), 0u);
}

TEST_F(DbTextIndexerTest, ScratchFilesLiveInAPrivateFolderAndAreCreatedExclusively) {
  ref<Probe> p = new (pool) Probe();
  FILE* f = p->OpenScratch("Director");
  ASSERT_NE(f, nullptr);
  fclose(f);
  std::string folder = p->ScratchPath("");
  // The path for an empty name ends in a slash. It has to go, as lstat would follow a symbolic
  // link if the slash were left on.
  folder.pop_back();
  EXPECT_EQ(folder.rfind(KeluTmpDir(), 0), 0u) << folder;
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(p->ScratchPath("Director").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  p = nullptr;
  EXPECT_NE(access(folder.c_str(), F_OK), 0);  // removed with the indexer
}

}  // namespace

// Directory scans on a mounted volume: scans inside a transaction, batch
// scans of short transactions (batch edges, prefixes, both directions,
// waiting out a writer in another process), and thousands of names of every
// byte and length through the path layer.
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "nmdirfixture.h"

namespace {

using fsfiletest::Tx;
using Names = std::vector<std::string>;

struct ScanTest : nmtest::DirVolume {
  uint32_t dir = 0;
  void SetUp() override {
    nmtest::DirVolume::SetUp();
    Tx t;
    ASSERT_EQ(NmPath::Mkdir(pool, "/dir", &dir), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // Links the names under "/dir", 50 to a transaction.
  void LinkAll(const Names& names) {
    for (size_t i = 0; i < names.size(); i += 50) {
      Tx t;
      for (size_t j = i; j < std::min(names.size(), i + 50); j++) {
        ASSERT_EQ(NmPath::Link(pool, ("/dir/" + names[j]).c_str(), target), 0) << j;
      }
      ASSERT_EQ(t.Commit(), 0);
    }
  }
  void LinkOne(const std::string& name) {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, ("/dir/" + name).c_str(), target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // Everything a batch scan delivers going forward.
  Names Forward(const char* start, const char* prefix, ZelStatus* err = nullptr) {
    Names out;
    NmScanNoTrans s(pool, "/dir", start, prefix);
    for (; s.FValid(); s.Next()) {
      out.push_back(s.GetName());
      EXPECT_EQ(s.GetType(), FsFile::tyFile);
      EXPECT_EQ(s.GetFsId(), target);
      EXPECT_FALSE(TmTransaction::FCurrent()) << "no transaction between calls";
    }
    if (err) *err = s.Error();
    return out;
  }
  static Names Backward(const char* prefix) {
    Names out;
    NmScanNoTrans s(pool, "/dir", nullptr, prefix);
    for (s.SeekLast(); s.FValid(); s.Prev()) out.push_back(s.GetName());
    std::reverse(out.begin(), out.end());
    return out;
  }
  static Names Numbered(const char* stem, int n) {
    Names v;
    for (int i = 0; i < n; i++) v.push_back(stem + std::to_string(100 + i));
    return v;
  }
};

TEST_F(ScanTest, ScanInATransaction) {
  Names names = {"a", "ab", "abc", "b", "B", "\x7f", "\x80", "\xff"};
  LinkAll(names);
  Names sorted(names);
  std::sort(sorted.begin(), sorted.end());  // unsigned bytes
  Tx t;
  {
    NmScan s(pool, "/dir", nullptr);
    Names got;
    for (; s.FValid(); s.Next()) got.push_back(s.GetName());
    EXPECT_EQ(got, sorted);
    EXPECT_EQ(s.Error(), 0);
    s.SeekLast();
    ASSERT_TRUE(s.FValid());
    EXPECT_STREQ(s.GetName(), "\xff");
    Names back;
    for (; s.FValid(); s.Prev()) back.push_back(s.GetName());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, sorted);
    s.Seek("abd");  // lands on the next name
    ASSERT_TRUE(s.FValid());
    EXPECT_STREQ(s.GetName(), "b");
    EXPECT_EQ(s.GetFsId(), target);
    s.Seek("\xff\x01");
    EXPECT_FALSE(s.FValid());
    s.SeekFirst();
    EXPECT_STREQ(s.GetName(), "B");
  }
  {
    NmPrefixScan p(pool, "/dir", "ab");
    Names got;
    for (; p.FValid(); p.Next()) got.push_back(p.GetName());
    EXPECT_EQ(got, (Names{"ab", "abc"}));
  }
  {
    NmScan byFsid(pool, dir, "b");
    ASSERT_TRUE(byFsid.FValid());
    EXPECT_STREQ(byFsid.GetName(), "b");
    // An open scan holds the directory: a change is refused (and aborts).
    EXPECT_EQ(NmPath::Link(pool, "/dir/c", target), errNmDirBusy);
  }
  EXPECT_EQ(t.State(), TmTransaction::tyAbort);
}

TEST_F(ScanTest, ScanErrors) {
  Tx t;
  {
    NmScan empty(pool, "/dir", nullptr);
    EXPECT_FALSE(empty.FValid());
    EXPECT_EQ(empty.Error(), 0);
    empty.SeekLast();
    EXPECT_FALSE(empty.FValid());
    std::string p500 = "/" + std::string(499, 'd');
    NmScan tooLong(pool, p500.c_str(), nullptr);
    EXPECT_EQ(tooLong.Error(), errNmPathTooLong);
    NmScan missing(pool, "/nope", nullptr);
    EXPECT_EQ(missing.Error(), errNmNameNotFound);
    EXPECT_FALSE(missing.FValid());
  }
  EXPECT_EQ(t.Commit(), 0);  // the scans have ended
}

// 45 matching names among others: each once, ascending, in batches of 20.
// A name added between two calls shows whether its place was still to be
// read, which pins where each batch ends.
TEST_F(ScanTest, BatchesOfTwenty) {
  Names m = Numbered("m", 45);  // m100 .. m144
  LinkAll(m);
  LinkAll({"a", "l", "n", "z"});
  {
    NmScanNoTrans s(pool, "/dir", nullptr, "m");
    Names got;
    for (; s.FValid(); s.Next()) {
      got.push_back(s.GetName());
      if (got.size() == 1) {
        LinkOne("m118x");  // inside the first batch (m100 .. m119): not seen
        LinkOne("m119x");  // after its end: the second batch starts again at m119
      }
      if (got.size() == 21) {
        LinkOne("m136x");  // inside the second batch (m119, m119x .. m137)
        LinkOne("m137x");
      }
    }
    EXPECT_EQ(s.Error(), 0);
    Names want = m;
    want.insert(want.begin() + 20, "m119x");
    want.insert(want.begin() + 39, "m137x");
    EXPECT_EQ(got, want);
  }
  // Names are delivered exactly once and in order from any start.
  Names all = m;
  for (const char* x : {"m118x", "m119x", "m136x", "m137x"}) all.push_back(x);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(Forward(nullptr, "m"), all);
  EXPECT_EQ(Forward("m130", "m"), Names(std::find(all.begin(), all.end(), "m130"), all.end()));
  EXPECT_EQ(Forward("m", nullptr).front(), "m100");
  EXPECT_EQ(Forward(nullptr, nullptr).size(), all.size() + 4);
  EXPECT_EQ(Backward("m"), all);

  // Back and forth across batch edges.
  NmScanNoTrans s(pool, "/dir", nullptr, "m");
  for (int i = 0; i < 30; i++) s.Next();
  EXPECT_EQ(std::string(s.GetName()), all[30]);
  for (int i = 0; i < 25; i++) s.Prev();
  EXPECT_EQ(std::string(s.GetName()), all[5]);
  for (int i = 0; i < 5; i++) s.Prev();
  EXPECT_EQ(std::string(s.GetName()), all[0]);
  s.Prev();
  EXPECT_FALSE(s.FValid());
  s.Next();  // back from before the start
  EXPECT_EQ(std::string(s.GetName()), all[0]);
  s.SeekLast();
  EXPECT_EQ(std::string(s.GetName()), all.back());
  for (int i = 0; i < 22; i++) s.Prev();
  EXPECT_EQ(std::string(s.GetName()), all[all.size() - 23]);
  for (int i = 0; i < 22; i++) s.Next();
  EXPECT_EQ(std::string(s.GetName()), all.back());
  s.Next();
  EXPECT_FALSE(s.FValid());
  s.Prev();
  EXPECT_EQ(std::string(s.GetName()), all.back());
}

TEST_F(ScanTest, EmptyBatchesAndGoneNames) {
  LinkAll(Numbered("k", 30));
  ZelStatus err = 0;
  EXPECT_EQ(Forward(nullptr, "q", &err), Names{});
  EXPECT_EQ(err, errNmNameNotFound);
  EXPECT_EQ(Forward("k2", nullptr, &err), Names{});
  EXPECT_EQ(err, errNmNameNotFound);
  {
    NmScanNoTrans s(pool, "/nope", nullptr, nullptr);
    EXPECT_FALSE(s.FValid());
    EXPECT_EQ(s.Error(), errNmNameNotFound);
  }
  {
    NmScanNoTrans s(pool, "/dir/k100", nullptr, nullptr);
    EXPECT_EQ(s.Error(), errNmNotDirectory);
  }
  // The name a backward batch starts from went away meanwhile: the scan
  // goes on below it and repeats nothing.
  NmScanNoTrans s(pool, "/dir", "k120", nullptr);
  ASSERT_STREQ(s.GetName(), "k120");
  {
    Tx t;
    ASSERT_EQ(NmPath::Unlink(pool, "/dir/k120"), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  Names back;
  for (s.Prev(); s.FValid(); s.Prev()) back.push_back(s.GetName());
  Names want = Numbered("k", 20);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(back, want);
}

// Another process holds the directory in a transaction: each batch retries
// until that transaction commits and then sees its names.
TEST_F(ScanTest, BatchWaitsOutAWriter) {
  LinkAll(Numbered("w", 5));
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    char c;
    if (read(toChild[0], &c, 1) != 1) _exit(2);
    if (write(toParent[1], "x", 1) != 1) _exit(3);
    NmScanNoTrans s(pool, "/dir", nullptr, nullptr);
    int n = 0;
    for (; s.FValid(); s.Next()) n++;
    if (s.Error() != 0) _exit(4);
    FsShutdown();
    _exit(n == 6 ? 0 : 10 + n);
  }
  ASSERT_GT(child, 0);
  {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, "/dir/w200", target), 0);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    usleep(300000);  // the child is retrying by now
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(ExitCode(child), 0);
}

// Names of every byte but "/" and every length, linked through paths in
// transactions of 50, listed by batches in unsigned byte order exactly once,
// by prefix, then all unlinked; the tree obeys its rules at every step.
TEST_F(ScanTest, ThousandsOfNamesThroughPaths) {
  std::mt19937 rng(11);
  std::set<std::string> names;
  for (uint32_t len = 1; len <= 198; len++) names.insert(std::string(len, '\xff'));
  for (int c = 1; c < 256; c++) {
    if (c != '/') names.insert(std::string(1, char(c)));
  }
  auto byte = [&] {
    char ch;
    do ch = char(1 + rng() % 255);
    while (ch == '/');
    return ch;
  };
  while (names.size() < 3000) {
    uint32_t len = 1 + rng() % (rng() % 4 ? 24 : 198);
    std::string s(len, ' ');
    for (auto& ch : s) ch = byte();
    names.insert(s);
  }
  Names sorted(names.begin(), names.end());
  Names order = sorted;
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size(); i += 500) {
    LinkAll(Names(order.begin() + i, order.begin() + std::min(order.size(), i + 500)));
    ASSERT_EQ(CheckTree(dir).names.size(), std::min(order.size(), i + 500));
  }
  Walk w = CheckTree(dir);
  EXPECT_EQ(w.names, sorted);
  EXPECT_GT(*w.leafDepths.begin(), 0) << "more than one level";
  EXPECT_EQ(Forward(nullptr, nullptr), sorted);

  Names ff;
  for (auto& n : sorted) {
    if (n[0] == '\xff') ff.push_back(n);
  }
  EXPECT_EQ(Forward(nullptr, "\xff"), ff);
  EXPECT_EQ(Backward("\xff"), ff);
  Names last = {sorted.back()};
  EXPECT_EQ(Forward(sorted.back().c_str(), nullptr), last);

  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size(); i += 50) {
    {
      Tx t;
      for (size_t j = i; j < std::min(order.size(), i + 50); j++) {
        ASSERT_EQ(NmPath::Unlink(pool, ("/dir/" + order[j]).c_str()), 0) << j;
      }
      ASSERT_EQ(t.Commit(), 0);
    }
    if (i % 500 == 0) {
      ASSERT_EQ(CheckTree(dir).names.size(), order.size() - i - std::min<size_t>(50, order.size() - i));
    }
  }
  EXPECT_EQ(CheckTree(dir).names, Names{});
  Tx t;
  EXPECT_EQ(Page(&t, dir), (std::vector<uint8_t>{0x00, 0x04, 0x03, 0x00}));
  uint32_t refs = 0;
  ASSERT_EQ(FsFile::GetRef(&t, target, &refs), 0);
  EXPECT_EQ(refs, 1u);
  t.Commit();
}

}  // namespace

// Directory B-tree on a mounted volume: page images read back with a small
// decoder of our own, names of every byte and length, batched scans, and
// the node size and balance rules after every batch.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "fsfilefixture.h"
#include "mfs/nmdir.h"

namespace {

using fsfiletest::Tx;

struct DirTest : fsfiletest::MountedVolume {
  uint32_t target = 0;  // every name refers to this plain file
  static inline ZelMempool* pool = nullptr;
  void TearDown() override {
    fsfiletest::MountedVolume::TearDown();
    if (pool) pool->~ZelMempool();
    pool = nullptr;
  }

  void SetUp() override {
    fsfiletest::MountedVolume::SetUp();
    ASSERT_EQ(FsCreateRootDirectory(), 0);  // as the format tool makes it
    // Node pages live in the caller's pool, not in the file system's heap.
    ASSERT_EQ(ZelMempool::CreatePrivate("nmdir", 32u << 20, nullptr, &pool), 0);
    target = PutCommitted(Pattern(100, 1));
  }
  static NmActive* Root(uint32_t fsid = 1) {
    NmActive* root = nullptr;
    EXPECT_EQ(NmActive::Activate(pool, fsid, nullptr, false, &root), 0);
    return root;
  }
  static std::vector<uint8_t> Page(TmTransaction* t, uint32_t fsid) {
    uint32_t got = 0, size = 0;
    std::vector<uint8_t> v(8192);
    EXPECT_EQ(FsFile::Get(t, FsFile::tyDir, fsid, v.data(), 8192, &got, &size), 0);
    v.resize(got);
    return v;
  }
  static uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

  // Independent check of the committed tree: returns its names in order.
  struct Walk {
    std::vector<std::string> names;
    std::set<int> leafDepths;
    uint32_t nodes = 0;
  };
  void Check(TmTransaction* t, uint32_t fsid, bool root, int depth, bool leftmost,
             const std::string& lower, Walk* w) {
    std::vector<uint8_t> p = Page(t, fsid);
    ASSERT_GE(p.size(), 4u);
    w->nodes++;
    uint32_t size = uint32_t(p[0]) << 8 | p[1];
    ASSERT_EQ(size, p.size());
    ASSERT_LE(size, 8192u);
    uint8_t flags = p[2];
    ASSERT_EQ(p[3], 0);
    ASSERT_EQ(flags & ~3, 0);
    ASSERT_EQ(bool(flags & 2), root);
    bool leaf = flags & 1;
    if (!root) {
      ASSERT_GE(size, 3890u) << "fsid " << fsid;
      uint32_t refs = 0;
      ASSERT_EQ(FsFile::GetRef(t, fsid, &refs), 0);
      ASSERT_EQ(refs, 1u);
    }
    struct E { uint32_t fsid; uint8_t type; std::string name; };
    std::vector<E> es;
    for (uint32_t o = 4; o < size;) {
      const uint8_t* r = &p[o];
      ASSERT_LE(o + 6u, size);
      const char* nm = reinterpret_cast<const char*>(r + 6);
      size_t len = strnlen(nm, size - o - 6);
      ASSERT_EQ(r[4], uint8_t((len + 10) & ~3u));
      ASSERT_LE(o + r[4], size);
      es.push_back({Be32(r), r[5], std::string(nm, len)});
      o += r[4];
    }
    if (!root) {
      ASSERT_GE(es.size(), 2u);
    }
    for (size_t i = 0; i < es.size(); i++) {
      if (i) {
        ASSERT_LT(es[i - 1].name, es[i].name);
      }
      if (!leaf) {
        ASSERT_EQ(es[i].type, 4);
        if (i == 0 && leftmost) {
          ASSERT_EQ(es[i].name, "");
        }
        size_t before = w->names.size();
        Check(t, es[i].fsid, false, depth + 1, leftmost && i == 0, es[i].name, w);
        if (w->names.size() > before) {
          ASSERT_LE(es[i].name, w->names[before]);
        }
      } else {
        ASSERT_GE(es[i].name, lower);
        if (!w->names.empty()) {
          ASSERT_LT(w->names.back(), es[i].name);
        }
        w->names.push_back(es[i].name);
      }
    }
    if (leaf) w->leafDepths.insert(depth);
  }
  Walk CheckTree() {
    Tx t;
    Walk w;
    Check(&t, 1, true, 0, true, "", &w);
    EXPECT_LE(w.leafDepths.size(), 1u);
    t.Commit();
    return w;
  }
};

TEST_F(DirTest, EmptyRootPageImage) {
  Tx t;
  std::vector<uint8_t> p = Page(&t, 1);
  EXPECT_EQ(p, (std::vector<uint8_t>{0x00, 0x04, 0x03, 0x00}));
  NmActive* root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Size(), 4u);
  EXPECT_TRUE(root->FLeaf());
  EXPECT_TRUE(root->FRoot());
  uint32_t fsid;
  uint8_t type;
  EXPECT_EQ(NmActive::LookupEntry(root, "x", &fsid, &type), errNmNameNotFound);
  EXPECT_EQ(t.Commit(), 0);
}

TEST_F(DirTest, LinkErrorsAbortTheTransaction) {
  std::string n198(198, 'a'), n199(199, 'a');
  {
    Tx t;
    NmActive* root = Root();
    ASSERT_EQ(NmActive::LinkEntry(root, n198.c_str(), target, false), 0);
    ASSERT_EQ(NmActive::LinkEntry(root, "A", target, false), 0);
    ASSERT_EQ(NmActive::LinkEntry(root, "a", target, false), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  {
    // Decode the committed page: "A" (8), "a" (8), 198 x 'a' (208).
    Tx t;
    std::vector<uint8_t> p = Page(&t, 1);
    ASSERT_EQ(p.size(), 4u + 8 + 8 + 208);
    const struct { uint32_t off; uint8_t value; } table[] = {
        {0, 0x00}, {1, 0xE4}, {2, 0x03}, {3, 0x00},
        {4, uint8_t(target >> 24)}, {7, uint8_t(target)}, {8, 8}, {9, 1}, {10, 'A'}, {11, 0},
        {12 + 4, 8}, {12 + 5, 1}, {12 + 6, 'a'}, {12 + 7, 0},
        {20 + 4, 208}, {20 + 5, 1}, {20 + 6, 'a'}, {20 + 6 + 197, 'a'}, {20 + 6 + 198, 0},
    };
    for (auto& e : table) EXPECT_EQ(p[e.off], e.value) << "offset " << e.off;
    uint32_t refs = 0;
    ASSERT_EQ(FsFile::GetRef(&t, target, &refs), 0);
    EXPECT_EQ(refs, 4u);
    t.Commit();
  }
  uint32_t dir = 0;
  {
    Tx t;
    ASSERT_EQ(FsFile::Create(&t, FsFile::tyDir, &dir), 0);
    ASSERT_EQ(FsFile::Ref(&t, dir), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  const struct { const char* name; uint32_t fsid; bool allowDir; ZelStatus want; } cases[] = {
      {"", 0, false, errNmEmptyName},
      {n199.c_str(), 0, false, errNmNameTooLong},
      {"a", 0, false, errNmNameAlreadyExists},
      {"d", 1, false, errNmIsDirectory},
  };
  for (auto& c : cases) {
    Tx t;
    NmActive* root = Root();
    EXPECT_EQ(NmActive::LinkEntry(root, c.name, c.fsid ? dir : target, c.allowDir), c.want);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
  }
  {
    Tx t;
    NmActive* root = Root();
    EXPECT_EQ(NmActive::UnlinkEntry(root, "b", false), errNmNameNotFound);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
  }
  {
    // A scan open on the directory: changes and the commit are refused.
    Tx t;
    NmActive* root = Root();
    root->AddIterator();
    EXPECT_EQ(NmActive::UnlinkEntry(root, "a", false), errNmDirBusy);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
    root->RemoveIterator();
  }
  {
    Tx t;
    NmActive* root = Root();
    ASSERT_EQ(NmActive::UnlinkEntry(root, "a", false), 0);
    root->AddIterator();
    EXPECT_EQ(t.Commit(), errNmDirBusy);
    root->RemoveIterator();
  }
  EXPECT_EQ(CheckTree().names, (std::vector<std::string>{"A", "a", n198}));
}

// Names of random bytes 1..255 and lengths 1..198, plus prefix chains and
// case pairs; link in batches, scan in batches, unlink in batches.
TEST_F(DirTest, ThousandsOfNamesStayOrderedAndBalanced) {
  std::mt19937 rng(7);
  std::set<std::string> names;
  for (uint32_t len = 1; len <= 198; len++) names.insert(std::string(len, '\xff'));
  for (int c = 1; c < 256; c++) names.insert(std::string(1, char(c)));
  names.insert("Case");
  names.insert("case");
  // Long names make long separators, so the tree grows a third level.
  while (names.size() < 1800) {
    std::string s(180 + rng() % 19, ' ');
    for (auto& ch : s) ch = char(1 + rng() % 255);
    names.insert(s);
  }
  while (names.size() < 4500) {
    uint32_t len = 1 + rng() % (rng() % 4 ? 24 : 198);
    std::string s(len, ' ');
    for (auto& ch : s) ch = char(1 + rng() % 255);
    names.insert(s);
  }
  std::vector<std::string> order(names.begin(), names.end());
  std::vector<std::string> sorted = order;  // std::string compares unsigned bytes
  std::shuffle(order.begin(), order.end(), rng);

  for (size_t i = 0; i < order.size(); i += 250) {
    {
      Tx t;
      NmActive* root = Root();
      for (size_t j = i; j < std::min(order.size(), i + 250); j++) {
        ASSERT_EQ(NmActive::LinkEntry(root, order[j].c_str(), target, false), 0) << j;
      }
      ASSERT_EQ(t.Commit(), 0);
    }
    Walk w = CheckTree();
    ASSERT_EQ(w.names.size(), std::min(order.size(), i + 250));
  }
  Walk w = CheckTree();
  EXPECT_EQ(w.names, sorted);
  EXPECT_GT(*w.leafDepths.begin(), 1) << "a three-level tree";

  // Batched scan: each batch resumes after the last name of the previous.
  std::vector<std::string> scanned;
  std::string last;
  for (bool done = false; !done;) {
    Tx t;
    NmActive* root = Root();
    NmActive* n;
    uint32_t pos;
    if (last.empty()) {
      ASSERT_EQ(NmActive::FirstEntry(root, &n, &pos), 0);
    } else {
      bool atEnd, found;
      ASSERT_EQ(NmActive::Search(root, last.c_str(), true, false, &n, &pos, &atEnd, &found), 0);
      ASSERT_TRUE(found);
      ASSERT_EQ(NmActive::NextEntry(&n, &pos), 0);
    }
    for (int k = 0; k < 97 && n; k++) {
      scanned.push_back(NmEntry::Name(n->Rec(pos)));
      uint32_t fsid;
      uint8_t type;
      ASSERT_EQ(NmActive::LookupEntry(root, scanned.back().c_str(), &fsid, &type), 0);
      ASSERT_EQ(fsid, target);
      ASSERT_EQ(NmActive::NextEntry(&n, &pos), 0);
    }
    done = n == nullptr;
    if (!scanned.empty()) last = scanned.back();
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(scanned, sorted);

  // Backwards from the end gives the reverse.
  {
    Tx t;
    NmActive* root = Root();
    NmActive* n;
    uint32_t pos;
    ASSERT_EQ(NmActive::LastEntry(root, &n, &pos), 0);
    std::vector<std::string> back;
    while (n) {
      back.push_back(NmEntry::Name(n->Rec(pos)));
      ASSERT_EQ(NmActive::PrevEntry(&n, &pos), 0);
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, sorted);
    t.Commit();
  }

  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size(); i += 300) {
    {
      Tx t;
      NmActive* root = Root();
      for (size_t j = i; j < std::min(order.size(), i + 300); j++) {
        ASSERT_EQ(NmActive::UnlinkEntry(root, order[j].c_str(), false), 0) << j;
      }
      ASSERT_EQ(t.Commit(), 0);
    }
    Walk w2 = CheckTree();
    ASSERT_EQ(w2.names.size(), order.size() - std::min(order.size(), i + 300));
  }
  Tx t;
  EXPECT_EQ(Page(&t, 1), (std::vector<uint8_t>{0x00, 0x04, 0x03, 0x00}));
  uint32_t refs = 0;
  ASSERT_EQ(FsFile::GetRef(&t, target, &refs), 0);
  EXPECT_EQ(refs, 1u);
  t.Commit();
}

}  // namespace

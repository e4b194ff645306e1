// Directory B-tree on a mounted volume: page images read back with a small
// decoder of our own, names of every byte and length, batched scans, and
// the node size and balance rules after every batch.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>

#include "fsassertchild.h"
#include "nmdirfixture.h"
#include "runtime/mempool_internal.h"

namespace {

struct DirTest : nmtest::DirVolume {};
using fsfiletest::Tx;

TEST_F(DirTest, EmptyRootPageImage) {
  Tx t;
  std::vector<uint8_t> p = Page(&t, 1);
  EXPECT_EQ(p, (std::vector<uint8_t>{0x00, 0x04, 0x03, 0x00}));
  NmActive* root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Size(), 4u);
  EXPECT_TRUE(root->FLeaf());
  EXPECT_TRUE(root->FRoot());
  EXPECT_EQ(pool->OwnerOf(root), NmActive::kOwner);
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

// Even numbers with a long tail: any odd number falls between two names.
std::string Numbered(int k) {
  char buf[16];
  snprintf(buf, sizeof buf, "%04d", k);
  return buf + std::string(150, 'p');
}

// A two-level directory: lookups between leaves, positions that are not
// entries, and the root taking its last child back.
TEST_F(DirTest, LeavesMeetAndTheRootTakesItsChildBack) {
  {
    Tx t;
    NmActive* root = Root();
    for (int k = 0; k < 160; k += 2) {
      ASSERT_EQ(NmActive::LinkEntry(root, Numbered(k).c_str(), target, false), 0);
    }
    ASSERT_EQ(t.Commit(), 0);
  }
  std::vector<uint32_t> leaves;
  {
    Tx t;
    NmActive* root = Root();
    ASSERT_FALSE(root->FLeaf());
    for (uint32_t p = 4; p < root->Size(); p += NmEntry::Size(root->Rec(p))) {
      leaves.push_back(NmEntry::Fsid(root->Rec(p)));
    }
    ASSERT_GE(leaves.size(), 2u);
    NmActive* left;
    ASSERT_EQ(NmActive::Activate(pool, leaves[0], root, false, &left), 0);
    NmActive* n;
    uint32_t lastPos;
    ASSERT_EQ(NmActive::LastEntry(left, &n, &lastPos), 0);
    ASSERT_EQ(n, left);
    std::string last = NmEntry::Name(left->Rec(lastPos));
    std::string between = Numbered(std::stoi(last.substr(0, 4)) + 1);
    uint32_t second = 4 + NmEntry::Size(root->Rec(4));
    ASSERT_LT(between, std::string(NmEntry::Name(root->Rec(second))));

    // Above every name of the left leaf: the next leaf's first entry.
    uint32_t pos;
    bool atEnd, found;
    ASSERT_EQ(NmActive::Search(root, between.c_str(), true, false, &n, &pos, &atEnd, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(n->Id(), leaves[1]);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(NmEntry::Name(n->Rec(pos)), Numbered(std::stoi(last.substr(0, 4)) + 2));
    // An insert keeps the end of the left leaf.
    ASSERT_EQ(NmActive::Search(root, between.c_str(), true, true, &n, &pos, &atEnd, &found), 0);
    EXPECT_EQ(n, left);
    EXPECT_EQ(pos, left->Size());
    uint32_t fsid;
    uint8_t type;
    EXPECT_EQ(NmActive::LookupEntry(root, between.c_str(), &fsid, &type), errNmNameNotFound);

    // Only entry boundaries and the node's end are positions.
    const struct { uint32_t pos; ZelStatus want; } cases[] = {
        {0, errNmNotAnEntry}, {5, errNmNotAnEntry}, {left->Size() - 4, errNmNotAnEntry},
        {left->Size() + 4, errNmNotAnEntry}, {left->Size(), 0}, {lastPos, 0},
    };
    for (auto& c : cases) {
      n = left;
      pos = c.pos;
      EXPECT_EQ(NmActive::PrevEntry(&n, &pos), c.want) << c.pos;
    }
    EXPECT_EQ(t.Commit(), 0);
  }
  {
    Tx t;
    NmActive* root = Root();
    for (int k = 6; k < 160; k += 2) {
      ASSERT_EQ(NmActive::UnlinkEntry(root, Numbered(k).c_str(), false), 0);
    }
    EXPECT_TRUE(root->FLeaf());
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(CheckTree().names, (std::vector<std::string>{Numbered(0), Numbered(2), Numbered(4)}));
  Tx t;
  for (uint32_t fsid : leaves) {
    uint8_t type;
    EXPECT_EQ(FsFile::GetType(&t, fsid, &type), errFsFileNotFound) << "node file " << fsid;
  }
  t.Commit();
}

// No memory for the new half of a split: the insert fails with 0x70009
// and takes the transaction down with it.
TEST_F(DirTest, SplitWithoutMemoryAbortsTheTransaction) {
  auto name = [](int k) { return std::string(1, char('A' + k)) + std::string(197, 'n'); };
  {
    Tx t;
    NmActive* root = Root();
    for (int k = 0; k < 39; k++) {
      ASSERT_EQ(NmActive::LinkEntry(root, name(k).c_str(), target, false), 0);
    }
    ASSERT_EQ(t.Commit(), 0);
  }
  ZelMempool* small = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("nmsmall", 256u << 10, nullptr, &small), 0);
  // Leave room for two pages only: the root's and the raised child's.
  std::vector<void*> chunks;
  while (void* c = small->GetChunk(kNmPageMax, NmActive::kOwner)) chunks.push_back(c);
  ASSERT_GE(chunks.size(), 2u);
  for (int i = 0; i < 2; i++) {
    small->ReturnChunk(chunks.back());
    chunks.pop_back();
  }
  {
    Tx t;
    NmActive* root = nullptr;
    ASSERT_EQ(NmActive::Activate(small, 1, nullptr, false, &root), 0);
    ASSERT_EQ(root->Size(), 4u + 39 * 208);
    // The node object is counted as directory memory, like its page.
    EXPECT_EQ(ZelBlock::OfPayload(root)->Owner(), NmActive::kOwner);
    NmEntry e;
    e.fsidM = target;
    e.typeM = FsFile::tyFile;
    std::string n = name(39);
    e.SetName(n.c_str(), uint32_t(n.size()));
    EXPECT_EQ(NmActive::Insert(root, e, root->Size()), errNmNoMemory);
    EXPECT_EQ(t.State(), TmTransaction::tyAbort);
  }
  for (void* c : chunks) small->ReturnChunk(c);
  small->~ZelMempool();
  EXPECT_EQ(CheckTree().names.size(), 39u);
}

// A root leaf page holding one record whose name has `length` bytes.
std::vector<uint8_t> LongNameRecordPage(uint32_t length) {
  const uint32_t record = (length + 10) & ~3u;
  std::vector<uint8_t> page(4 + record, 0);
  page[0] = uint8_t(page.size() >> 8), page[1] = uint8_t(page.size()), page[2] = 3;
  page[7] = 9, page[8] = uint8_t(record), page[9] = 1;
  std::fill(page.begin() + 10, page.begin() + 10 + length, 'n');
  return page;
}

// Damaged pages are file-system assertions: the walks never read past a
// record or a page, nor copy a name longer than an entry holds.
TEST_F(DirTest, DamagedPagesAreFileSystemAssertions) {
  const struct { std::vector<uint8_t> page; const char* text; } cases[] = {
      {{0, 12, 3, 0, 0, 0, 0, 9, 0, 1, 'a', 0}, "sizeM != 0"},
      {{0, 12, 3, 0, 0, 0, 0, 9, 12, 1, 'a', 0}, "pNext <= pEnd"},
      {{0, 12, 3, 0, 0, 0, 0, 9, 8, 1, 'a', 'b'}, "pNext <= pEnd"},
      {LongNameRecordPage(199), "pNext <= pEnd"},
  };
  std::vector<uint32_t> dirs;
  {
    Tx t;
    for (auto& c : cases) {
      uint32_t dir = 0;
      ASSERT_EQ(FsFile::Create(&t, FsFile::tyDir, &dir), 0);
      ASSERT_EQ(FsFile::Ref(&t, dir), 0);
      ASSERT_EQ(FsFile::Set(&t, FsFile::tyDir, dir, c.page.data(), uint32_t(c.page.size())), 0);
      dirs.push_back(dir);
    }
    ASSERT_EQ(t.Commit(), 0);
  }
  for (size_t i = 0; i < dirs.size(); i++) {
    bool died = false;
    std::string out = fsassertchild::InChild(
        [&] {
          Tx t;
          NmActive* n = nullptr;
          NmActive::Activate(pool, dirs[i], nullptr, false, &n);
        },
        &died);
    EXPECT_TRUE(died) << i;
    EXPECT_NE(out.find(std::string("Filesystem assert: ") + cases[i].text), std::string::npos)
        << out;
  }
}

}  // namespace

namespace {

// A page read back keeps its records' offsets inside the node's own room;
// growing the node moves the page, and the searches must not follow the old
// offsets.
TEST_F(DirTest, OffsetsOfAReadPageAnswerUntilTheNodeGrows) {
  std::vector<std::string> names;
  for (int k = 10; k < 410; k += 2) names.push_back(std::to_string(k));  // "10".."408", one leaf
  {
    Tx t;
    NmActive* root = Root();
    for (const std::string& n : names) ASSERT_EQ(NmActive::LinkEntry(root, n.c_str(), target, false), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  {
    Tx t;
    NmActive* root = Root();
    ASSERT_TRUE(root->FLeaf());
    ASSERT_EQ(root->cIndexM, names.size());
    const struct { const char* name; bool found; bool atEnd; } cases[] = {
        {"10", true, false},   {"2", false, false}, {"256", true, false}, {"408", true, false},
        {"409", false, false}, {"98", true, false}, {"99", false, true},  {"", false, false},
    };
    for (bool grown : {false, true}) {
      if (grown) {
        ASSERT_EQ(NmActive::GrowBuffer(root, kNmPageMax + 1024), 0);
        EXPECT_EQ(root->cIndexM, 0u);
      }
      for (const auto& c : cases) {
        NmActive* node = nullptr;
        uint32_t pos = 0;
        bool atEnd = false, found = false;
        ASSERT_EQ(NmActive::Search(root, c.name, true, false, &node, &pos, &atEnd, &found), 0);
        EXPECT_EQ(found, c.found) << c.name << (grown ? " grown" : "");
        EXPECT_EQ(atEnd, c.atEnd) << c.name << (grown ? " grown" : "");
        if (c.found) {
          EXPECT_STREQ(NmEntry::Name(root->Rec(pos)), c.name);
        }
      }
    }
    // The grown node still takes a change and writes it.
    ASSERT_EQ(NmActive::LinkEntry(root, "409", target, false), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_NE(LookupFsid("/409"), 0u);
}

TEST_F(DirTest, OffsetsFollowInsertsIntoAReadPage) {
  std::vector<std::string> names;
  for (int k = 100; k < 300; k += 4) names.push_back(std::to_string(k));  // one leaf
  {
    Tx t;
    NmActive* root = Root();
    for (const std::string& n : names) ASSERT_EQ(NmActive::LinkEntry(root, n.c_str(), target, false), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // Before the first record, after the last, between two, a longer name
  // beside a shorter one, then a run of inserts at one place.
  const char* added[] = {"0", "999", "102", "1020000", "10", "101", "1011", "1012", "1013", "298"};
  {
    Tx t;
    NmActive* root = Root();
    ASSERT_TRUE(root->FLeaf());
    ASSERT_EQ(root->cIndexM, names.size());
    for (const char* a : added) {
      ASSERT_EQ(NmActive::LinkEntry(root, a, target, false), 0) << a;
      names.push_back(a);
      // The kept offsets are those of a walk of the page.
      std::vector<uint32_t> walked;
      for (uint32_t p = 4; p < root->Size(); p += NmEntry::Size(root->Rec(p))) walked.push_back(p);
      ASSERT_EQ(root->cIndexM, walked.size()) << a;
      for (size_t i = 0; i < walked.size(); i++) ASSERT_EQ(root->pIndexM[i], walked[i]) << a << " #" << i;
      // A taken name is found through them (and changes nothing).
      EXPECT_EQ(NmActive::LinkEntry(root, a, target, false, false), errNmNameAlreadyExists) << a;
    }
    for (const std::string& n : names) {
      NmActive* node = nullptr;
      uint32_t pos = 0;
      bool atEnd = false, found = false;
      ASSERT_EQ(NmActive::Search(root, n.c_str(), true, false, &node, &pos, &atEnd, &found), 0);
      EXPECT_TRUE(found) << n;
    }
    ASSERT_EQ(t.Commit(), 0);
  }
  for (const char* a : added) EXPECT_NE(LookupFsid((std::string("/") + a).c_str()), 0u) << a;
}

}  // namespace

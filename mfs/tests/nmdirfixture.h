#pragma once
// A mounted volume with the root directory, a private pool for directory
// nodes, and an independent check of a committed directory tree: page
// images decoded here, the node size and balancing rules, reference counts.
#include <set>
#include <string>
#include <vector>

#include "fsfilefixture.h"
#include "mfs/nmdir.h"
#include "mfs/nmpath.h"

namespace nmtest {

using fsfiletest::Tx;

struct DirVolume : fsfiletest::MountedVolume {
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
  // The fsid a path names (0 when none), in a transaction of its own.
  static uint32_t LookupFsid(const char* path, uint8_t* typeOut = nullptr) {
    fsfiletest::Tx t;
    uint32_t fsid = 0;
    uint8_t type = 0;
    ZelStatus err = NmPath::Lookup(pool, path, &fsid, &type);
    EXPECT_EQ(t.Commit(), 0) << path;
    if (typeOut) *typeOut = type;
    return err ? 0 : fsid;
  }
  // The committed reference count; ~0 when the file is gone.
  static uint32_t Refs(uint32_t fsid) {
    fsfiletest::Tx t;
    uint32_t refs = 0;
    ZelStatus err = FsFile::GetRef(&t, fsid, &refs);
    if (err) {
      t.Abort(err);
      return ~0u;
    }
    t.Commit();
    return refs;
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
  // The directory whose root node is fsid.
  Walk CheckTree(uint32_t fsid = 1) {
    Tx t;
    Walk w;
    Check(&t, fsid, true, 0, true, "", &w);
    EXPECT_LE(w.leafDepths.size(), 1u);
    t.Commit();
    return w;
  }
};

}  // namespace nmtest

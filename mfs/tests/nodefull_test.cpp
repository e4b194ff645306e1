// A node table filled to its last slot: the creation it cannot hold is
// refused inside its transaction (no commit record is followed by a node
// write that fails), and after a stop without a sync the volume mounts
// again with every committed file, even when the log creates nodes whose
// slots later transactions reused.
#include <gtest/gtest.h>

#include <vector>

#include "mfs/fsactive.h"
#include "mfs/fsfile.h"
#include "mfs/fsnodetable.h"
#include "mfs/tests/fsfilefixture.h"

namespace {

using fsfiletest::MountedVolume;
using fsfiletest::Tx;

class NodeFullTest : public MountedVolume {
 protected:
  // One transaction creating n referenced files; their fsids on success.
  static ZelStatus Create(uint32_t n, uint32_t seed, std::vector<uint32_t>* made) {
    Tx t;
    std::vector<uint32_t> ids;
    ZelStatus err = kZelOk;
    for (uint32_t i = 0; i < n && err == kZelOk; i++) {
      std::vector<uint8_t> data = Pattern(40, seed + i);
      uint32_t fsid = 0;
      err = FsFile::Put(&t, data.data(), 40, &fsid);
      if (err == kZelOk) err = FsFile::Ref(&t, fsid);
      ids.push_back(fsid);
    }
    if (err) {
      t.Abort(err);
      return err;
    }
    err = t.Commit();
    if (err == kZelOk) made->insert(made->end(), ids.begin(), ids.end());
    return err;
  }
  static ZelStatus Delete(uint32_t fsid) {
    Tx t;
    ZelStatus err = FsFile::Deref(&t, fsid);
    if (err) {
      t.Abort(err);
      return err;
    }
    return t.Commit();
  }
  // Fills the table with transactions of `batch` files until one is
  // refused; the refusal's status.
  static ZelStatus Fill(uint32_t batch, std::vector<uint32_t>* made) {
    const uint32_t size = FsTheNodeTable()->Size();
    ZelStatus err = kZelOk;
    for (uint32_t round = 0; round <= size && err == kZelOk; round++)
      err = Create(batch, static_cast<uint32_t>(made->size()), made);
    return err;
  }
  void ExpectAllRead(const std::vector<uint32_t>& made) {
    for (size_t i = 0; i < made.size(); i++) {
      std::vector<uint8_t> back;
      ASSERT_EQ(ReadAll(made[i], &back), 0) << i;
      ASSERT_EQ(back, Pattern(40, static_cast<uint32_t>(i))) << i;
    }
  }
};

TEST_F(NodeFullTest, TheCreationTheTableCannotHoldIsRefusedAndTheVolumeMountsAgain) {
  for (uint32_t batch : {1u, 64u}) {
    SCOPED_TRACE(batch);
    if (FsHeapAttached()) FsShutdown();
    MakeImages();
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(true), 0);

    std::vector<uint32_t> made;
    // Refused as a status of the transaction; the files of the refused
    // transaction do not exist.
    EXPECT_EQ(Fill(batch, &made), errFsNodeTableFull);
    EXPECT_GT(made.size(), FsTheNodeTable()->Size() - batch - 4);
    std::vector<uint32_t> more;
    EXPECT_EQ(Create(1, 0, &more), errFsNodeTableFull);
    EXPECT_TRUE(more.empty());

    // The box stops without a sync and starts again.
    FsShutdown();
    ASSERT_EQ(Mount(true), 0);
    ExpectAllRead(made);
    // A deletion makes room again.
    ASSERT_EQ(Delete(made.back()), 0);
    made.pop_back();
    EXPECT_EQ(Create(1, static_cast<uint32_t>(made.size()), &made), 0);
    FsShutdown();
    ASSERT_EQ(Mount(true), 0);
    ExpectAllRead(made);
  }
}

// After the last sync the log deletes a node, creates one in its slot,
// deletes that and creates another: at the stop the disk holds the table
// full, and replaying the creation of the node deleted again finds no slot.
TEST_F(NodeFullTest, ReplayingCreationsOfNodesDeletedAgainNeedsNoFreeSlot) {
  std::vector<uint32_t> made;
  ASSERT_EQ(Fill(16, &made), errFsNodeTableFull);
  ASSERT_EQ(Create(1, 0, &made), errFsNodeTableFull);
  for (int i = 0; i < 3; i++) ASSERT_EQ(pVolumeG->Sync(), 0);

  // The one free slot is taken each time, however far its probe walks;
  // the alarm that walk raises would refuse the next activation.
  auto green = [] { pVolumeG->Globals()->nNodeAlertConditionM = 0; };
  ASSERT_EQ(Delete(made.front()), 0);
  std::vector<uint32_t> brief, kept;
  green();
  ASSERT_EQ(Create(1, 7, &brief), 0);
  ASSERT_EQ(Delete(brief[0]), 0);
  green();
  ASSERT_EQ(Create(1, 9, &kept), 0);
  green();
  ASSERT_EQ(Create(1, 0, &brief), errFsNodeTableFull);

  FsShutdown();
  ASSERT_EQ(Mount(true), 0);
  std::vector<uint8_t> back;
  EXPECT_EQ(ReadAll(made.front(), &back), 0x10009);
  EXPECT_EQ(ReadAll(brief[0], &back), 0x10009);
  ASSERT_EQ(ReadAll(kept[0], &back), 0);
  EXPECT_EQ(back, Pattern(40, 9));
  made.erase(made.begin());
  for (size_t i = 0; i < made.size(); i++) {
    ASSERT_EQ(ReadAll(made[i], &back), 0) << i;
    ASSERT_EQ(back, Pattern(40, static_cast<uint32_t>(i + 1))) << i;
  }
}

}  // namespace

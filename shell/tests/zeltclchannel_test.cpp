// The memory channel driver, as Tcl calls it, over a pool of the test.
#include <tcl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "shell/kelush.h"
#include "shell/zeltclchannel.h"

namespace {

// Calls the memory driver's own methods, and uses Tcl's channel functions only to look a channel
// up and close it. Each test gets a fresh private pool, interpreter and wrapper. Make enters a
// channel in the wrapper's table, which owns it from then on, so no test deletes one. The cases
// take a buffer through growth, seeks past its data, overlapping writes and closing. ReadAll
// rewinds first and leaves the position at the end of the data.
class MemoryChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("chantest", 1 << 20, nullptr, &pool_), 0);
    kelushG.pTclPool = pool_;
    kelushG.fInPool = 1;
    Tcl_FindExecutable(nullptr);
    interp_ = Tcl_CreateInterp();
    wrapper_ = new ZelTclInterp(interp_);
  }
  void TearDown() override {
    // The wrapper goes first: its table deletes the channels left in it, and they unregister from
    // interp_, which must still exist. The pool goes last because those objects live in it.
    delete wrapper_;
    Tcl_DeleteInterp(interp_);
    kelushG.pTclPool = nullptr;
    pool_->~ZelMempool();
  }
  ZelTclChannel* Make(const char* prefix = "memory") {
    auto* c = new ZelTclChannel(prefix, interp_);
    EXPECT_EQ(wrapper_->objectTableM.InsertObject(c, 0), TCL_OK);
    return c;
  }
  std::string ReadAll(ZelTclChannel* c) {
    int error = 0;
    c->Seek(0, SEEK_SET, &error);
    // Ten bytes more than the data, so a read past the end would show as a longer string.
    std::string out(static_cast<size_t>(c->DataLength()) + 10, '?');
    out.resize(static_cast<size_t>(c->Input(out.data(), static_cast<int>(out.size()), &error)));
    return out;
  }

  ZelMempool* pool_ = nullptr;
  Tcl_Interp* interp_ = nullptr;
  ZelTclInterp* wrapper_ = nullptr;
};

TEST_F(MemoryChannel, GrowsInPagesAndReadsNothingAtItsEnd) {
  ZelTclChannel* c = Make();
  int error = 0;
  std::string data(5000, 'a');
  EXPECT_EQ(c->Output(data.data(), 5000, &error), 5000);
  // 5000 / 4096 is 1, and one page more makes 2 * 4096.
  EXPECT_EQ(c->Capacity(), 8192);
  EXPECT_EQ(c->DataLength(), 5000);
  EXPECT_EQ(c->Seek(0, SEEK_END, &error), 5000);
  char buffer[16];
  EXPECT_EQ(c->Input(buffer, sizeof buffer, &error), 0);
  // The limit is the capacity, not the data length: 8192 would pass. The refused seek leaves the
  // position at 5000, so one back is 4999.
  EXPECT_EQ(c->Seek(8193, SEEK_SET, &error), -1);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(c->Seek(-1, SEEK_CUR, &error), 4999);
  EXPECT_EQ(c->Seek(0, 7, &error), 0);  // no such mode: nothing moves
  EXPECT_EQ(c->Position(), 4999);
}

TEST_F(MemoryChannel, AGapLeftBySeekingPastTheDataReadsAsZeros) {
  // Memory that held other bytes before the channel's buffer took it.
  void* used = pool_->Alloc(8192, kOwnerTcl);
  memset(used, 0xAA, 8192);
  pool_->Free(used);
  ZelTclChannel* c = Make();
  int error = 0;
  EXPECT_EQ(c->Output("abc", 3, &error), 3);
  EXPECT_EQ(c->Seek(100, SEEK_SET, &error), 100);
  EXPECT_EQ(c->Output("x", 1, &error), 1);
  EXPECT_EQ(ReadAll(c), std::string("abc") + std::string(97, '\0') + "x");
  // The same past the capacity, where the buffer grows.
  EXPECT_EQ(c->Seek(4096, SEEK_SET, &error), 4096);
  // The seek to 4096 passes because it equals the capacity; this byte ends at 4097 and forces the
  // growth to 8192.
  EXPECT_EQ(c->Output("y", 1, &error), 1);
  EXPECT_EQ(c->Seek(5000, SEEK_SET, &error), 5000);
  EXPECT_EQ(c->Output("z", 1, &error), 1);
  std::string all = ReadAll(c);
  ASSERT_EQ(all.size(), 5001u);
  EXPECT_EQ(all.substr(101, 3995), std::string(3995, '\0'));
  EXPECT_EQ(all.substr(4097, 903), std::string(903, '\0'));
}

TEST_F(MemoryChannel, AGrowingWriteOverTheEndOfTheDataKeepsEveryByteItWrote) {
  ZelTclChannel* c = Make();
  int error = 0;
  std::string first(5000, 'a'), second(5000, 'b');
  c->Output(first.data(), 5000, &error);
  EXPECT_EQ(c->Seek(4000, SEEK_SET, &error), 4000);
  // Ends at 9000, past the capacity of 8192, so only the 4000 bytes before the position are
  // carried over.
  EXPECT_EQ(c->Output(second.data(), 5000, &error), 5000);
  EXPECT_EQ(c->DataLength(), 9000);
  EXPECT_EQ(c->Capacity(), 12288);
  EXPECT_EQ(ReadAll(c), std::string(4000, 'a') + second);
}

TEST_F(MemoryChannel, NamesCutThePrefixAndClosingRemovesTheHandle) {
  ZelTclChannel* c = Make("memorychannel");
  // A copy, since unregistering the channel below deletes c and its name with it.
  std::string name = c->Name();
  EXPECT_EQ(name.substr(0, 8), "memorych");
  EXPECT_NE(name.find_first_of("0123456789"), std::string::npos);
  EXPECT_EQ(name.find_first_not_of("0123456789", 8), std::string::npos) << name;
  Tcl_Channel channel = Tcl_GetChannel(interp_, name.c_str(), nullptr);
  ASSERT_EQ(channel, c->Channel());
  ASSERT_EQ(Tcl_UnregisterChannel(interp_, channel), TCL_OK);
  ZelTclObject* found = nullptr;
  EXPECT_EQ(wrapper_->objectTableM.FindObject(name.c_str(), &found), TCL_ERROR);
  EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)), "object \"" + name + "\" not found");
  // Two objects never share a name.
  EXPECT_NE(std::string(Make()->Name()), std::string(Make()->Name()));
}

}  // namespace

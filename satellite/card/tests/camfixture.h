#pragma once
// A private pool for the card tests, and received copies of hand-built
// messages.
#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "satellite/card/cammsg.h"
#include "testing/cardpeer.h"

class CamFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreatePrivate("camtest", 1 << 20, nullptr, &pool));
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  // The message as the card manager's receive buffer holds it: the bytes,
  // then stale bytes (0xAA) of an earlier message up to 4096.
  template <class T>
  ref<T> Received(const kelutest::Bytes& bytes) {
    receive.assign(kCamReceiveBufferBytes, 0xAA);
    std::copy(bytes.begin(), bytes.end(), receive.begin());
    return new (pool) T(receive.data());
  }
  ZelMempool* pool = nullptr;
  kelutest::Bytes receive;
};

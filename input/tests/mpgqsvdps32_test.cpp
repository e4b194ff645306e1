// The satellite receiver's serial protocols against the serial peer's
// receiver on "/dev/ttyQSV". Answers are waited for with the test's
// patience; only the silences a case expects get short time-outs.
#include "input/mpgqsvdps32.h"

#include <dirent.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serialpeer.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using Lines = std::vector<std::string>;

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

QsvTimings Patient() {
  QsvTimings t;
  t.answerMs = t.completionMs = kelutest::kPatienceMs;
  t.speedPauseMs = 0;
  t.logAnswerMs = 25500;
  t.logTailMs = 10;
  return t;
}

QsvTimings Short() {
  QsvTimings t = Patient();
  t.answerMs = t.completionMs = t.logAnswerMs = 20;
  return t;
}

class Receiver : public ::testing::Test {
 protected:
  void Start(int32_t speed, KeluSatReceiverAnswer answer = kSatRxNormal) {
    KeluSatReceiverKnobs knobs;
    knobs.speed = speed;
    knobs.answer = answer;
    peer_ = KeluSerialPeerStartSatReceiver(knobs);
    ASSERT_GT(peer_, 0);
  }
  void TearDown() override { KeluSerialPeerStop(peer_); }
  pid_t peer_ = -1;
};

TEST_F(Receiver, BothChannelSequencesOnTheWire) {
  Start(13);
  struct Case {
    bool apg, bannerOff;
    Lines bytes;
  } cases[] = {
      {false, true, {"13: fa 02", "13: fa 46 04 d2", "13: fa 06"}},
      {false, false, {"13: fa 02", "13: fa 46 04 d2"}},
      {true, true, {"13: fa a6 04 d2 ff ff", "13: fa 86", "13: fa 82"}},
      {true, false, {"13: fa a6 04 d2 ff ff", "13: fa 82"}},
  };
  size_t seen = 0;
  int before = OpenDescriptors();
  for (const Case& c : cases) {
    PCQsvDps32 plain;
    ApgQsvSerial apg;
    MpgQsvDps32& receiver = c.apg ? static_cast<MpgQsvDps32&>(apg) : plain;
    receiver.SetTimings(Patient());
    EXPECT_EQ(kQsvOk, receiver.SendChannel(1234, c.bannerOff));
    EXPECT_FALSE(receiver.IsOpen());
    EXPECT_EQ(before, OpenDescriptors());
    Lines record = KeluSerialPeerRecord();
    ASSERT_EQ(seen + c.bytes.size(), record.size());
    EXPECT_EQ(c.bytes, Lines(record.begin() + static_cast<long>(seen), record.end()));
    seen = record.size();
  }
}

TEST_F(Receiver, WrongAnswersAndSilenceFailTheSequenceAndCloseThePort) {
  struct Case {
    KeluSatReceiverAnswer answer;
    bool apg;
    int32_t status;
    size_t commands;  // what reached the receiver before the failure
  } cases[] = {
      {kSatRxF1, false, kQsvFailed, 1},      // the wake's start refused
      {kSatRxF1, true, kQsvFailed, 1},
      {kSatRxF5, false, kQsvFailed, 2},      // a change must end 0xF4
      {kSatRxF5, true, kQsvFailed, 1},
      {kSatRxSilent, false, kQsvTimedOut, 1},
      {kSatRxSilent, true, kQsvTimedOut, 0},  // the change's start, its channel never came
  };
  for (const Case& c : cases) {
    Start(13, c.answer);
    PCQsvDps32 plain;
    ApgQsvSerial apg;
    MpgQsvDps32& receiver = c.apg ? static_cast<MpgQsvDps32&>(apg) : plain;
    receiver.SetTimings(c.answer == kSatRxSilent ? Short() : Patient());
    int before = OpenDescriptors();
    EXPECT_EQ(c.status, receiver.SendChannel(1234, true)) << c.answer << " " << c.apg;
    EXPECT_FALSE(receiver.IsOpen());
    EXPECT_EQ(before, OpenDescriptors());
    // Everything written is heard before the record is read.
    ASSERT_TRUE(kelutest::Eventually([&] { return KeluSerialPeerRecord().size() >= c.commands; }));
    EXPECT_EQ(c.commands, KeluSerialPeerRecord().size()) << c.answer << " " << c.apg;
    KeluSerialPeerStop(peer_);
    peer_ = -1;
  }
  // With no receiver the port stays the capture file, which cannot be opened
  // for reading before anything wrote it.
  PCQsvDps32 none;
  EXPECT_EQ(kQsvNoPort, none.SendChannel(1234, true));
  EXPECT_EQ(kQsvNoPort, ApgQsvSerial().SendChannel(1234, true));
}

TEST_F(Receiver, FindSpeedTries9600Then19200) {
  struct Case {
    int32_t working;
    KeluSatReceiverAnswer answer;
    int32_t status, speed;
    Lines heard;
  } cases[] = {
      {13, kSatRxNormal, kQsvOk, 13, {"13: fa 02"}},
      {14, kSatRxNormal, kQsvOk, 14, {"13: fa 02", "14: fa 02"}},
      {15, kSatRxNormal, kQsvFailed, 15, {"13: fa 02", "14: fa 02"}},
      {13, kSatRxSilent, kQsvTimedOut, 15, {"13: fa 02", "14: fa 02"}},
  };
  for (Case& c : cases) {
    Start(c.working, c.answer);
    PCQsvDps32 receiver;
    receiver.SetTimings(c.answer == kSatRxSilent ? Short() : Patient());
    EXPECT_EQ(c.status, receiver.FindSpeed()) << c.working;
    EXPECT_EQ(c.speed, receiver.Speed());
    ASSERT_TRUE(kelutest::Eventually([&] { return KeluSerialPeerRecord().size() >= c.heard.size(); }));
    Lines record = KeluSerialPeerRecord();
    if (c.answer == kSatRxSilent) {
      // Nothing paces the driver past a silent receiver: it may have set
      // the next speed before the peer read the first try's bytes, which
      // the peer then labels with that speed. Only the bytes are certain.
      for (Lines* l : {&record, &c.heard})
        for (std::string& line : *l) line = line.substr(line.find(':'));
    }
    EXPECT_EQ(c.heard, record) << c.working;
    KeluSerialPeerStop(peer_);
    peer_ = -1;
  }
  // The port never opened: 0, the speed left at 38400.
  PCQsvDps32 none;
  none.SetTimings(Patient());
  EXPECT_EQ(kQsvOk, none.FindSpeed());
  EXPECT_EQ(kQsvSpeed38400, none.Speed());
}

TEST_F(Receiver, ViewingLogRecordIsFramedWithItsChecksum) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreatePrivate("qsvlog", 0x10000, nullptr, &pool));
  ZelThread::SetCurrentPool(pool);
  MpgQsvDps32::SetLogTimings(Patient());
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(0xDA, MpgQsvDps32::LogChecksum(abc, 3));
  const uint8_t zeroFirst[] = {0, 5};
  EXPECT_EQ(0, MpgQsvDps32::LogChecksum(zeroFirst, 2));
  const uint8_t sumZero[] = {0x80, 0x80};
  EXPECT_EQ(0, MpgQsvDps32::LogChecksum(sumZero, 2));

  // No receiver, then one at the line's speed (a tune set it to 9600).
  EXPECT_EQ(0, MpgQsvDps32::SendSerialLogRecord("abc", 3));
  Start(13);
  PCQsvDps32 tune;
  tune.SetTimings(Patient());
  ASSERT_EQ(kQsvOk, tune.SendChannel(7, false));
  EXPECT_EQ(1, MpgQsvDps32::SendSerialLogRecord("abc", 3));
  std::string text(1001, 'x');
  EXPECT_EQ(0, MpgQsvDps32::SendSerialLogRecord(text.c_str(), 1001));
  text.resize(1000);
  EXPECT_EQ(1, MpgQsvDps32::SendSerialLogRecord(text.c_str(), 1000));
  Lines record = KeluSerialPeerRecord();
  ASSERT_EQ(4u, record.size());
  EXPECT_EQ("13: 07 61 62 63 da 7a 00", record[2]);
  EXPECT_EQ(4u + 1004 * 3 - 1, record[3].size());  // "13: " and 1004 bytes, nothing of the longer one
  KeluSerialPeerStop(peer_);
  // A receiver that does not answer.
  Start(13, kSatRxSilent);
  MpgQsvDps32::SetLogTimings(Short());
  EXPECT_EQ(0, MpgQsvDps32::SendSerialLogRecord("abc", 3));
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

}  // namespace

// The receiver's device wrappers against the simulated receiver in its own
// process: what each request puts on the wire, what the card answers, and
// the frame and block areas.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/satdevice.h"
#include "satellite/card/apgdriver.h"
#include "satellite/card/camdriver.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/ddldriver.h"
#include "satellite/card/dtunedriver.h"
#include "satellite/card/tests/camfixture.h"
#include "testing/cardpeer.h"

namespace {

using kelutest::Bytes;
using kelutest::CardMessage;
using kelutest::CardPeer;

const timeval kShort = {0, 200000};
const timeval kLong = {10, 0};

Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

TEST(OslinkDriverTest, WithoutTheReceiverEveryNodeIsMissing) {
  TCamDriver cam;
  EXPECT_EQ(kOslinkNoDevice, cam.OpenIndex(0));
  EXPECT_EQ(kOslinkNoDevice, cam.Open(0));
  uint8_t buffer[kCamReceiveBufferBytes];
  EXPECT_EQ(kOslinkNoDevice, cam.Read(buffer, &kShort));
  EXPECT_EQ(kOslinkNoDevice, cam.Reset(1));
  EXPECT_EQ(kOslinkNoDevice, cam.Control(0));
  // Writes and exchanges go to the closed descriptor, which refuses them.
  Bytes m = CardMessage(0x0B05, 32, 1);
  EXPECT_EQ(-1, cam.Write(m.data()));
  EXPECT_EQ(-1, cam.Transact(m.data(), m.data()));
  EXPECT_EQ(0, cam.Close());
  TApgDriver apg;
  uint32_t counters[2] = {5, 5};
  EXPECT_EQ(kOslinkNoDevice, apg.GetStats(counters));
  EXPECT_EQ(kOslinkNoDevice, apg.Control(10));
  const uint8_t* frame = reinterpret_cast<const uint8_t*>(1);
  uint32_t length = 9;
  EXPECT_EQ(kOslinkNoDevice, apg.GetAPGFrame(&frame, &length));
  EXPECT_EQ(nullptr, frame);
  EXPECT_EQ(0u, length);
}

TEST(OslinkDriverTest, CardOpenResetAndTheHostIdentity) {
  CardPeer peer;
  {
    TCamDriver cam;
    ASSERT_EQ(0, cam.Open(0));
    EXPECT_EQ(0, cam.Reset(0x123456));
    ASSERT_EQ(0, cam.Open(1));
    EXPECT_EQ(1, cam.TunerIndex());
    EXPECT_EQ(0, cam.Reset(0));
    EXPECT_EQ(0, cam.Close());
  }
  std::vector<CardPeer::HostRequest> r = peer.Recorded();
  ASSERT_EQ(4u, r.size());
  EXPECT_EQ(kSatNodeCam, r[0].node);
  EXPECT_EQ(uint32_t{kSatIoControl}, r[0].request);
  EXPECT_EQ(0u, r[0].value);
  EXPECT_EQ(uint32_t{kSatIoWrite}, r[1].request);
  EXPECT_EQ(Bytes({0, 32, 0x0A, 0x01, 0xC0, 0, 0, 32, 0, 0, 0, 0, 0x53, 0x53, 0x12, 0x34, 0x56, 0}),
            Slice(r[1].message, 0, 18));
  EXPECT_EQ(uint32_t{kSatIoControl}, r[2].request) << "mode 1 opens index 0 first";
  EXPECT_EQ(kSatNodeCam, r[2].node);
  EXPECT_EQ(kSatNodeCam2, r[3].node);
  EXPECT_EQ(Bytes({0x53, 0x53, 0x00, 0x00, 0x01, 1}), Slice(r[3].message, 12, 6)) << "the default identity";
  EXPECT_EQ(2u, peer.State(kSatNodeCam).opens);
  EXPECT_EQ(1u, peer.State(kSatNodeCam2).opens);
  EXPECT_EQ(0u, peer.State(kSatNodeCam2).openNow);
}

// The identity that cannot be written is reported, not answered as sent.
TEST(OslinkDriverTest, ResetReportsAFailedWrite) {
  TCamDriver cam;
  {
    CardPeer peer;
    ASSERT_EQ(0, cam.OpenIndex(0));
  }
  EXPECT_EQ(-1, cam.Reset(0x123456));
}

TEST(OslinkDriverTest, CardAnswersByRuleAndByCookie) {
  CardPeer peer;
  TCamDriver cam;
  ASSERT_EQ(0, cam.OpenIndex(0));
  uint8_t buffer[kCamReceiveBufferBytes];
  // The identity is acknowledged in the read queue, with the request's cookie.
  ASSERT_EQ(0, cam.Reset(7));
  ASSERT_EQ(0, cam.Read(buffer, &kLong));
  EXPECT_EQ(0x0A02, CamMsgGetCommand(buffer));

  Bytes answer = CardMessage(0x0B02, 280, 0xEEEEEEEE, {0, 4, 0, 0, 0, 1, 2, 3, 4});
  peer.Answer(0x0B01, answer);
  Bytes request = CardMessage(0x1B01, 32, 0x01000005, {0, 4});
  Bytes response = CardMessage(0x1B02, 280, 0x01000005);
  ASSERT_EQ(0, cam.Transact(request.data(), response.data(), &kLong));
  EXPECT_EQ(Bytes({1, 0, 0, 5}), Slice(response, 8, 4));
  EXPECT_EQ(0x1B02, (response[2] << 8) | response[3]) << "the answer takes the request's input bit";
  EXPECT_EQ(Bytes({1, 2, 3, 4}), Slice(response, 17, 4));
  peer.Answer(0x0B01, answer, true);
  ASSERT_EQ(0, cam.Transact(request.data(), response.data(), &kLong));
  EXPECT_EQ(Bytes({0xEE, 0xEE, 0xEE, 0xEE}), Slice(response, 8, 4)) << "a rule that keeps its own cookie";

  // Silent, the card lets exchanges and reads time out; a late answer by cookie is taken.
  peer.SetSilent(true);
  EXPECT_EQ(-1, cam.Transact(request.data(), response.data(), &kShort));
  EXPECT_EQ(-1, cam.Read(buffer, &kShort));
  EXPECT_EQ(0, cam.Reset(7));
  EXPECT_EQ(-1, cam.Read(buffer, &kShort)) << "no acknowledgement from a silent card";
  peer.SetSilent(false);
  peer.Forget(0x0B01);
  pid_t late = fork();
  if (late == 0) {
    peer.WaitForRecorded(6, 10000);
    peer.Send(CardMessage(0x0B02, 280, 0x01000005, {0, 4, 0, 0, 0, 9}));
    _exit(0);
  }
  ASSERT_EQ(0, cam.Transact(request.data(), response.data(), &kLong));
  EXPECT_EQ(9, response[17]);
  waitpid(late, nullptr, 0);
  EXPECT_EQ(6u, peer.Recorded().size()) << "identity, 2 transacts, silent transact, identity, transact";
}

// One message goes to one read: a read waiting in another process does not
// keep this one from exchanging, and takes the next card message alone.
TEST(OslinkDriverTest, ReadsAndExchangesOverlapAcrossProcesses) {
  CardPeer peer;
  TCamDriver cam;
  ASSERT_EQ(0, cam.OpenIndex(0));
  peer.Answer(0x0C01, CardMessage(0x0C02, 32, 0, {0}));
  pid_t reader = fork();
  if (reader == 0) {
    uint8_t buffer[kCamReceiveBufferBytes];
    int32_t result = cam.Read(buffer, &kLong);
    _exit(result == 0 && CamMsgGetCommand(buffer) == 0x0E0C ? 0 : 1);
  }
  Bytes request = CardMessage(0x0C01, 32, 3);
  Bytes response = CardMessage(0x0C02, 32, 3);
  timeval forever = {0, 0};
  EXPECT_EQ(0, cam.Transact(request.data(), response.data(), &forever));
  peer.Send(CardMessage(0x0E0C, 32, 4, {0, 0, 0, 0x21}));
  int status = -1;
  ASSERT_EQ(reader, waitpid(reader, &status, 0));
  EXPECT_EQ(0, status);
  uint8_t buffer[kCamReceiveBufferBytes];
  EXPECT_EQ(-1, cam.Read(buffer, &kShort)) << "the message went to the other read only";
}

TEST(OslinkDriverTest, TunerMessagesOfTheSecondInput) {
  CardPeer peer;
  TDTuneDriver tuner;
  ASSERT_EQ(0, tuner.OpenIndex(1));
  EXPECT_EQ(1u, peer.State(kSatNodeDtune).opens) << "both indices open /dev/dtune";
  ASSERT_EQ(0, tuner.Tune(0x00012345, 0x0102, 0xFFFF, 2, 3, 0, 4, 0xFFFE, 0xBEEF));
  ASSERT_EQ(0, tuner.SetPorts(5, 0));
  peer.Answer(0x0107, CardMessage(0x0108, 32, 0, {77, 1}));
  uint32_t strength = 0, lock = 0;
  ASSERT_EQ(0, tuner.GetSignal(&strength, &lock, &kLong));
  EXPECT_EQ(77u, strength);
  EXPECT_EQ(1u, lock);
  ASSERT_EQ(0, tuner.GetSignal(&strength, &lock));

  std::vector<CardPeer::HostRequest> r = peer.Recorded();
  ASSERT_EQ(4u, r.size());
  EXPECT_EQ(Bytes({0, 32, 0x11, 0x02, 0xC0, 0, 0, 32, 0, 0, 0xBE, 0xEF, 0, 1, 0x23, 0x45, 1, 2, 0xFF, 0xFF, 2, 3,
                   0, 4, 0xFF, 0xFE, 0, 0}),
            Slice(r[0].message, 0, 28));
  EXPECT_EQ(Bytes({0x18, 0x13}), Slice(r[1].message, 2, 2));
  EXPECT_EQ(Bytes({1, 0, 5, 0, 0}), Slice(r[1].message, 12, 5));
  EXPECT_EQ(0x0107, r[2].Command());
  EXPECT_EQ(uint32_t{kSatIoTransact}, r[2].request);
  EXPECT_EQ(r[2].Cookie() + 1, r[3].Cookie()) << "one cookie per query";
}

// The box reads the receiver's messages only on the card's node: the answer
// to the tuner's channel change (which completes a tune by its cookie) must
// come there, not wait on the tuner's node, which nothing reads.
TEST(OslinkDriverTest, TheTunersChannelChangeIsAnsweredOnTheCardsNode) {
  CardPeer peer;
  peer.Answer(0x0102, CardMessage(0x010F, 32, 0));
  TCamDriver cam;
  ASSERT_EQ(0, cam.OpenIndex(0));
  TDTuneDriver tuner;
  ASSERT_EQ(0, tuner.OpenIndex(1));
  ASSERT_EQ(0, tuner.Tune(0x00012345, 0x0102, 0xFFFF, 2, 3, 0, 4, 0xFFFE, 0x0042));
  uint8_t buffer[kCamReceiveBufferBytes] = {};
  ASSERT_EQ(0, cam.Read(buffer, &kLong));
  EXPECT_EQ(Bytes({0x11, 0x0F}), Slice(Bytes(buffer, buffer + 32), 2, 2)) << "the second input's answer";
  EXPECT_EQ(Bytes({0, 0, 0, 0x42}), Slice(Bytes(buffer, buffer + 32), 8, 4));
  uint8_t left[kKeluSatMaxMessage] = {};
  KeluSatMessageArg read = {left, 0, 100000};
  EXPECT_EQ(-1, KeluSatIoctl(tuner.Descriptor(), kSatIoRead, reinterpret_cast<uintptr_t>(&read)));
  EXPECT_EQ(ETIMEDOUT, errno) << "nothing left on the tuner's node";
}

TEST(OslinkDriverTest, FramesAreTakenAndReleasedOneAtATime) {
  CardPeer peer;
  TApgDriver apg;
  ASSERT_EQ(0, apg.OpenIndex(1));
  Bytes first(1000), second(300, 0x22);
  for (size_t i = 0; i < first.size(); i++) first[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(peer.PushFrame(kSatNodeApg2, first));
  ASSERT_TRUE(peer.PushFrame(kSatNodeApg2, second));
  const uint8_t* frame = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(0, apg.GetAPGFrame(&frame, &length, &kLong));
  ASSERT_EQ(1000u, length);
  EXPECT_EQ(first, Bytes(frame, frame + length));
  const uint8_t* other = nullptr;
  uint32_t otherLength = 0;
  EXPECT_EQ(-1, apg.GetAPGFrame(&other, &otherLength, &kShort)) << "the first is not released yet";
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(kOslinkBadArgument, apg.ReleaseFrame(nullptr, length));
  EXPECT_EQ(kOslinkBadArgument, apg.ReleaseFrame(frame, 0));
  EXPECT_EQ(0u, peer.State(kSatNodeApg2).released) << "a refused release makes no request";
  ASSERT_EQ(0, apg.ReleaseFrame(frame, length));
  ASSERT_EQ(0, apg.GetAPGFrame(&frame, &length, &kLong));
  EXPECT_EQ(second, Bytes(frame, frame + length));
  ASSERT_EQ(0, apg.ReleaseFrame(frame, length));
  EXPECT_EQ(2u, peer.State(kSatNodeApg2).released);
  EXPECT_EQ(-1, apg.GetAPGFrame(&frame, &length, &kShort));
  EXPECT_EQ(0u, length);

  uint32_t counters[2] = {9, 9};
  ASSERT_EQ(0, apg.GetStats(counters));
  EXPECT_EQ(2u, counters[0]);
  EXPECT_EQ(0u, counters[1]);
  ASSERT_EQ(0, apg.Control(30));
  std::vector<CardPeer::HostRequest> r = peer.Recorded();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(uint32_t{kSatIoReportInterval}, r[0].request);
  EXPECT_EQ(30u, r[0].value);
}

TEST(OslinkDriverTest, DownloadBlocksGiveTheirDataAndAreReleased) {
  CardPeer peer;
  TDDLDriver ddl;
  ASSERT_EQ(0, ddl.OpenIndex(1));
  Bytes data(40, 0x5C);
  ASSERT_TRUE(peer.PushBlock(data));
  ASSERT_TRUE(peer.PushBlock({}));
  ASSERT_TRUE(peer.PushBlock(Bytes(100, 1)));
  uint8_t out[64];
  uint32_t bytes = sizeof out;
  ASSERT_EQ(0, ddl.Read(out, &bytes, &kLong));
  EXPECT_EQ(data, Bytes(out, out + bytes));
  bytes = sizeof out;
  ASSERT_EQ(0, ddl.Read(out, &bytes, &kLong));
  EXPECT_EQ(0u, bytes) << "a block of length 16 is its header alone";
  bytes = sizeof out;
  EXPECT_EQ(kOslinkBadArgument, ddl.Read(out, &bytes, &kLong));
  EXPECT_EQ(0u, bytes);
  EXPECT_EQ(3u, peer.State(kSatNodeDdl).released);
  bytes = sizeof out;
  EXPECT_EQ(-1, ddl.Read(out, &bytes, &kShort));
  EXPECT_EQ(kOslinkBadArgument, ddl.ReleaseBlock(nullptr, 16));
  testing::internal::CaptureStdout();
  EXPECT_EQ(kOslinkBadArgument, ddl.SetDDLScids());
  EXPECT_EQ("TDDLDriver::SetDDLScids PLEASE USE TUNER LIBRARY FOR THIS\n", testing::internal::GetCapturedStdout());
}

}  // namespace

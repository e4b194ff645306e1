// The capture device through the shim: load lines, minors and open rules,
// the ioctl table with its errnos, the /proc report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fpgahost_fixture.h"
#include "platform/devshim_wire.h"
#include "platform/captureboard.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "testing/devnode.h"
#include "testing/kelutest.h"

namespace {

using fpgatest::Be;
using fpgatest::FpgaHost;

// Boards are started with different kinds and parameters, their nodes opened through the shim, and
// ioctl results, errnos, log lines and the /proc text compared with fixed tables. A board keeps
// its state between calls, so in several tests a row depends on what earlier rows set. The
// addresses expected below build on this base: the event ring lies in the first 0x4000 bytes, and
// the stream area starts at S + 0x4000.
constexpr uint32_t S = kCaptureBoardMemPhysical;

// Microcode lies where a 32-bit record word can point at it.
unsigned char gMicrocode[0x8802];

using Open = kelutest::DevNode;
using kelutest::DevCall;

// An ioctl's result, or -errno.

TEST(FpgaLoad, StandardsAndLayoutInTheLoadLines) {
  // A null parameter loads the driver without any. The standard is matched by case, so "pal" is
  // not taken as PAL and ends in NTSC like the load without a parameter.
  struct Case {
    const char* parameter;
    const char* mode;
  } cases[] = {{nullptr, "NTSC"}, {"sTVStandard=PAL", "PAL"}, {"sTVStandard=SECAM", "SECAM"},
               {"sTVStandard=pal", "NTSC"}};
  for (const Case& c : cases) {
    // Without this, a mode line left in the log by the previous case could satisfy the search
    // below.
    unlink((kelutest::Root() + "/fpgahost.log").c_str());
    FpgaHost host(1, c.parameter ? std::vector<std::string>{c.parameter} : std::vector<std::string>{});
    ASSERT_TRUE(host.Running()) << host.Log();
    EXPECT_EQ(0, host.Stop());
    std::string log = host.Log();
    EXPECT_NE(std::string::npos, log.find(std::string("fpga driver configured in ") + c.mode + " mode.")) << log;
    EXPECT_NE(std::string::npos, log.find("memstart = 0x80800000 : size = 0x800000")) << log;
    // The stream area is what the event area leaves: 0x80800000 + 0x4000 = 0x80804000, and
    // 0x800000 - 0x4000 = 0x7fc000.
    EXPECT_NE(std::string::npos, log.find("Standin 0: addr 0x80804000, len 0x7fc000")) << log;
    // Unload removed the nodes.
    EXPECT_NE(0, access(KeluPath("/dev/mswitch0v").c_str(), F_OK));
  }
}

// The box's log sink, ended with the test.
struct LogSink {
  // The fork happens while the member is initialized, so the constructor's body runs in both
  // processes and has to tell them apart by pid.
  pid_t pid = fork();
  LogSink() {
    if (pid == 0) {
      std::string program = kelutest::Program("kelulogd");
      execl(program.c_str(), "kelulogd", static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit ends the child at once, so it neither goes on running
      // the tests as a second copy nor runs the parent's exit handlers.
      _exit(127);
    }
  }
  ~LogSink() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  // Connecting a datagram socket succeeds only once a process has bound the path, so this tells
  // whether the sink listens without sending it a message. The zeroed address and the copy limit
  // of one byte less than the field keep the path terminated.
  static bool Up() {
    int probe = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, KeluPath("/dev/log").c_str(), sizeof addr.sun_path - 1);
    int rc = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    close(probe);
    return rc == 0;
  }
};

TEST(FpgaLoad, KernelLinesReachTheLogSink) {
  LogSink sink;
  // The sink has to be listening before the board loads, since the lines looked for below are
  // written during the load.
  ASSERT_TRUE(kelutest::Eventually(LogSink::Up));
  {
    FpgaHost host(1, {"sTVStandard=SECAM"});
    ASSERT_TRUE(host.Running()) << host.Log();
  }
  std::string messages;
  // The sink is a process of its own and may write the file later than the driver logs, hence the
  // polling. The last text read stays in messages for the checks that follow.
  EXPECT_TRUE(kelutest::Eventually([&] {
    messages = kelutest::ReadFile(KeluPath("/var/log/messages"));
    return messages.find("Standin 0: addr 0x80804000, len 0x7fc000") != std::string::npos;
  })) << messages;
  EXPECT_NE(std::string::npos, messages.find("kernel[")) << messages;
  EXPECT_NE(std::string::npos, messages.find("fpga driver configured in SECAM mode.\n")) << messages;
}

TEST(FpgaLoad, TwoInputsSplitTheAreaAndTheRemainderLiesPast) {
  FpgaHost host(4);
  ASSERT_TRUE(host.Running()) << host.Log();
  Open v2("/dev/mswitch4v");
  ASSERT_GE(v2.fd, 0);
  // With two inputs each gets half: (0x800000 - 0x4000) / 2 = 0x3fe000. The second half therefore
  // starts at 0x80804000 + 0x3fe000 = 0x80c02000, the address in the load line.
  uint32_t half = (kCaptureBoardMemBytes - 0x4000) / 2;
  // Addresses here have bit 31 set and can come back as negative numbers, so they are compared as
  // unsigned 32-bit values.
  EXPECT_EQ(S + 0x4000 + half, static_cast<uint32_t>(KeluDevIoctl(v2.fd, 0x10000005, 0)));
  EXPECT_EQ(half, static_cast<uint32_t>(KeluDevIoctl(v2.fd, 0x10000006, 0)));
  host.Stop();
  EXPECT_NE(std::string::npos, host.Log().find("Standin 1: addr 0x80c02000, len 0x3fe000")) << host.Log();
}

TEST(FpgaShim, ControlNodeIsTheDriverWhileABoardRunsElseTheCapabilityFile) {
  // With no board running, the node is a plain file whose text supplies the answers: kind=3 is
  // what command 0x10000000 returns below. The buffer base has no counterpart in it and gives
  // -EINVAL.
  kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=3 digital=1 analog=0");
  {
    Open info("/dev/mswitch0");
    ASSERT_GE(info.fd, 0);
    EXPECT_EQ(3, DevCall(info.fd, 0x10000000, 0));
    EXPECT_EQ(-EINVAL, DevCall(info.fd, 0x10000005, 0));
  }
  // A board does not take the place of a file it did not make.
  {
    FpgaHost refused(1);
    EXPECT_FALSE(refused.Running());
  }
  // The file has to go first, because the board just refused to start while it was there.
  unlink(KeluPath("/dev/mswitch0").c_str());
  {
    FpgaHost host(1);
    ASSERT_TRUE(host.Running()) << host.Log();
    Open info("/dev/mswitch0");
    ASSERT_GE(info.fd, 0);
    EXPECT_EQ(1, DevCall(info.fd, 0x10000000, 0));
    EXPECT_EQ(1, DevCall(info.fd, 0x10000004, 0));
  }
  // With the board gone, three errnos tell the cases apart: ENOENT for the control node, ENXIO for
  // a stream node and ENODEV for a name outside the known minors.
  errno = 0;
  EXPECT_EQ(-1, KeluDevOpen("/dev/mswitch0", O_RDWR));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, KeluDevOpen("/dev/mswitch0v", O_RDWR));
  EXPECT_EQ(ENXIO, errno);
  EXPECT_EQ(-1, KeluDevOpen("/dev/mswitch9", O_RDWR));
  EXPECT_EQ(ENODEV, errno);
}

// The kind decides which minors exist: kind 1 has input 0, kind 3 has input 2 but neither 0 nor 4.
// On an existing input the v, a and i nodes admit one opener at a time, while the e node and the
// control node admit a second.
TEST(FpgaOpen, MinorsPerBoardKindAndExclusiveStreams) {
  struct Case {
    int kind;
    const char* node;
    int first, second;  // 0 or -errno of a first and a second open
  } cases[] = {
      {1, "/dev/mswitch0v", 0, -EBUSY},     {1, "/dev/mswitch0a", 0, -EBUSY},
      {1, "/dev/mswitch0i", 0, -EBUSY},     {1, "/dev/mswitch0e", 0, 0},
      {1, "/dev/mswitch0", 0, 0},           {1, "/dev/mswitch2v", -ENODEV, -ENODEV},
      {1, "/dev/mswitch4v", -ENODEV, -ENODEV}, {3, "/dev/mswitch2v", 0, -EBUSY},
      {3, "/dev/mswitch4v", -ENODEV, -ENODEV}, {3, "/dev/mswitch0v", -ENODEV, -ENODEV},
      {4, "/dev/mswitch4a", 0, -EBUSY},     {2, "/dev/mswitch2e", 0, 0},
  };
  int running = 0;
  std::unique_ptr<FpgaHost> host;
  for (const Case& c : cases) {
    // The board is restarted only when the kind changes, so rows of one kind stand together in the
    // table.
    if (running != c.kind) {
      // The old board must end before the new one starts. Assignment alone would construct the new
      // host first, while the old one still held the nodes.
      host.reset();
      host = std::make_unique<FpgaHost>(c.kind);
      running = c.kind;
      ASSERT_TRUE(host->Running()) << host->Log();
    }
    Open a(c.node);
    int first = a.fd >= 0 ? 0 : -errno;
    // The first node is still open here, which is what makes the second open a test of
    // exclusiveness. Both close at the end of the round and leave the node free for the next row.
    Open b(c.node);
    int second = b.fd >= 0 ? 0 : -errno;
    EXPECT_EQ(c.first, first) << c.kind << " " << c.node;
    EXPECT_EQ(c.second, second) << c.kind << " " << c.node;
  }
  // A closed stream opens again.
  host.reset();
  FpgaHost one(1);
  { Open a("/dev/mswitch0v"); ASSERT_GE(a.fd, 0); }
  Open again("/dev/mswitch0v");
  EXPECT_GE(again.fd, 0);
}

TEST(FpgaIoctl, CommandTableAndErrnos) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Open info("/dev/mswitch0"), video("/dev/mswitch0v"), audio("/dev/mswitch0a"), event("/dev/mswitch0e"),
      vsync("/dev/mswitch0vsync"), vbi("/dev/mswitch0i");
  ASSERT_GE(info.fd, 0);
  ASSERT_GE(video.fd, 0);
  ASSERT_GE(audio.fd, 0);
  ASSERT_GE(event.fd, 0);
  const uint32_t base = S + 0x4000, size = kCaptureBoardMemBytes - 0x4000;

  static uint32_t word, reg[2], vbiRecord[3], reset[5], tune[8];
  // Address 16 lies in the first page, which a process normally has not mapped, so a copy from or
  // to it fails with EFAULT.
  uint32_t* const kUnmapped = reinterpret_cast<uint32_t*>(16);
  // The rows run in order and some rely on earlier ones: the event address is accepted once and
  // then gives -EBUSY, and the event length can be refused at 2049, set at 2048 and not set again.
  // The area's end itself is a valid address; 4 bytes further is not.
  struct Case {
    const char* what;
    int fd;
    uint32_t command;
    uintptr_t argument;
    int64_t expected;
  } cases[] = {
      {"board kind", info.fd, 0x10000000, 0, 1},
      {"digital inputs", info.fd, 0x10000003, 0, 0},
      {"analog inputs", info.fd, 0x10000004, 0, 1},
      {"buffer size on INFO", info.fd, 0x10000006, 0, 0},
      {"buffer base on INFO", info.fd, 0x10000005, 0, -EINVAL},
      {"buffer base", video.fd, 0x10000005, 0, static_cast<int32_t>(base)},
      {"buffer size", audio.fd, 0x10000006, 0, static_cast<int32_t>(size)},
      {"address on INFO", info.fd, 0x1, base, -EINVAL},
      {"address on VSYNC", vsync.fd, 0x1, base, -EINVAL},
      {"address below the area", video.fd, 0x1, base - 4, -EINVAL},
      {"address past the area", video.fd, 0x1, base + size + 4, -EINVAL},
      {"address at the area's end", video.fd, 0x1, base + size, 0},
      {"length past the area", video.fd, 0x2, size + 1, -EINVAL},
      {"length on INFO", info.fd, 0x2, 16, -EINVAL},
      {"event address past its area", event.fd, 0x1, S + 0x4000, -EINVAL},
      {"event address", event.fd, 0x1, S, 0},
      {"event address again", event.fd, 0x1, S, -EBUSY},
      {"event length 2049 records", event.fd, 0x2, 2049, -EINVAL},
      {"event length 2048 records", event.fd, 0x2, 2048, 0},
      {"event length again", event.fd, 0x2, 16, -EINVAL},
      {"ring length read back", event.fd, 0x10000002, reinterpret_cast<uintptr_t>(&word), 0},
      {"length on INFO read back", info.fd, 0x10000002, reinterpret_cast<uintptr_t>(&word), -EINVAL},
      {"start on INFO", info.fd, 0x4, 0, -1},
      {"unknown command", info.fd, 0x3, 0, -EINVAL},
      {"tails outside the area", video.fd, 0x200, base + size - 8, -EINVAL},
      {"fine tune on an analog board", info.fd, 0x4000, 5, 0},
      {"lock check on audio", audio.fd, 0x10000, reinterpret_cast<uintptr_t>(reg), -EINVAL},
      {"raw tune on audio", audio.fd, 0x2000, reinterpret_cast<uintptr_t>(tune), -EINVAL},
      {"encoder debug on the event node", event.fd, 0x400, 1, 0},
      {"register read into unmapped memory", info.fd, 0x1000001, reinterpret_cast<uintptr_t>(kUnmapped), -EFAULT},
      {"register write from unmapped memory", info.fd, 0x2000000, reinterpret_cast<uintptr_t>(kUnmapped), -EFAULT},
      {"null VBI record", video.fd, 0x1000, 0, -EINVAL},
      {"DSP check on another minor", video.fd, 0x800000, reinterpret_cast<uintptr_t>(&word), 0},
      {"reset record out of reach", video.fd, 0x800, reinterpret_cast<uintptr_t>(kUnmapped), -EFAULT},
      {"length into read-only memory", event.fd, 0x10000002, reinterpret_cast<uintptr_t>("word"), -EFAULT},
  };
  for (const Case& c : cases) {
    word = 0xDEADBEEF;
    EXPECT_EQ(c.expected, DevCall(c.fd, c.command, c.argument)) << c.what;
    // The DSP check returns 0 on this minor as well, so the result alone does not show that
    // nothing was done. The untouched fill pattern does.
    if (c.command == 0x800000) {
      EXPECT_EQ(0xDEADBEEFu, word) << c.what;
    }
  }
  word = 0;
  ASSERT_EQ(0, DevCall(event.fd, 0x10000002, reinterpret_cast<uintptr_t>(&word)));
  // The length was given in records and is read back in bytes: 2048 * 8 = 0x4000, the whole event
  // area.
  EXPECT_EQ(0x4000u, Be(word));
  ASSERT_EQ(0, DevCall(event.fd, 0x10000001, reinterpret_cast<uintptr_t>(&word)));
  EXPECT_EQ(S, Be(word));

  // Register writes: only words 0, 4 and 0x1004, only on the INFO node.
  struct RegCase {
    // The rows build on each other. Command 0x4000000 sets bits (0x20000 | 0x800 = 0x20800),
    // 0x8000000 keeps only the bits of its mask (0x10000000 & ~0x10000000 = 0), and 0x2000000
    // stores the value. For a refused row, after is the word's unchanged content.
    int fd;
    uint32_t command, offset, value;
    int64_t expected;
    uint32_t after;  // the word at `offset` afterwards
  } regs[] = {
      // The audio start-up at load set the routing bit 0x20000 of word 4.
      {info.fd, 0x4000000, 4, 0x800, 0, 0x20800},
      {info.fd, 0x4000000, 0x1004, 0x10000000, 0, 0x10000000},
      {info.fd, 0x8000000, 0x1004, ~0x10000000u, 0, 0},
      {info.fd, 0x2000000, 0, 0x4000, 0, 0x4000},
      {video.fd, 0x2000000, 4, 0xFFFF, -EINVAL, 0x20800},
      {info.fd, 0x2000000, 0x1600, 0, -EINVAL, 0xABCD3400},
      {info.fd, 0x4000000, 0x800, 1, -EINVAL, 0},
      {event.fd, 0x4000000, 0, 1, -EINVAL, 0x4000},
  };
  for (const RegCase& r : regs) {
    reg[0] = Be(r.offset);
    reg[1] = Be(r.value);
    EXPECT_EQ(r.expected, DevCall(r.fd, r.command, reinterpret_cast<uintptr_t>(reg))) << std::hex << r.offset;
    reg[0] = Be(r.offset);
    // Reading is allowed on the video node although writing is not. The word is read twice,
    // through the record and as the ioctl's own result; the latter is a signed 32-bit value, so
    // 0xABCD3400 is expected as a negative number.
    ASSERT_EQ(0, DevCall(video.fd, 0x1000001, reinterpret_cast<uintptr_t>(reg)));
    EXPECT_EQ(r.after, Be(reg[1])) << std::hex << r.offset;
    EXPECT_EQ(static_cast<int64_t>(static_cast<int32_t>(r.after)), DevCall(info.fd, 0x1000000, r.offset));
  }
  EXPECT_EQ(-EINVAL, DevCall(video.fd, 0x10000007, 0xC0000000u));
  EXPECT_EQ(0, DevCall(info.fd, 0x10000007, 0xC0000000u));
  // Command 0x10000007 lands in word 0x1004, which the third row above left at 0.
  EXPECT_EQ(static_cast<int32_t>(0xC0000000u), DevCall(info.fd, 0x1000000, 0x1004));

  // VBI lines: line and count are checked before anything is written.
  struct VbiCase {
    int32_t first, count;
    const char* log;
  } lines[] = {{25, 1, "VBI line number out of range!!"}, {21, -1, "VBI line count out of range!!"}};
  // A refused VBI record still returns 0, so the refusal shows only in the log. Its lines are
  // looked for at the end of the test, after the board has stopped.
  for (const VbiCase& l : lines) {
    vbiRecord[0] = Be(static_cast<uint32_t>(l.first));
    vbiRecord[1] = Be(static_cast<uint32_t>(l.count));
    vbiRecord[2] = Be(0x55000000);
    EXPECT_EQ(0, DevCall(video.fd, 0x1000, reinterpret_cast<uintptr_t>(vbiRecord)));
  }

  // Microcode: at most the encoder's 0x8800 bytes, carried from the caller.
  struct UcodeCase {
    // The first size is one byte past the limit and the second exactly on it. gMicrocode is larger
    // than both, so the refusal cannot come from unreadable memory.
    uint32_t size;
    int64_t expected;
  } ucodes[] = {{0x8801, -EINVAL}, {0x8800, 0}, {0x100, 0}};
  for (const UcodeCase& u : ucodes) {
    reset[0] = Be(0x6BE);
    // The cast keeps only the low 32 bits of the pointer, so this holds only while gMicrocode lies
    // below 4 GiB.
    reset[3] = Be(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gMicrocode)));
    reset[4] = Be(u.size);
    EXPECT_EQ(u.expected, DevCall(video.fd, 0x20000, reinterpret_cast<uintptr_t>(reset))) << u.size;
  }
  reset[3] = Be(16);  // unmapped
  // This size was accepted in the loop above, so -EFAULT can only come from the address.
  reset[4] = Be(0x100);
  EXPECT_EQ(-EFAULT, DevCall(video.fd, 0x20000, reinterpret_cast<uintptr_t>(reset)));

  // Reading or writing a node fails.
  char byte;
  EXPECT_EQ(-1, KeluDevRead(video.fd, &byte, 1));
  EXPECT_EQ(-1, KeluDevRead(info.fd, &byte, 1));
  EXPECT_EQ(-1, KeluDevWrite(event.fd, &byte, 1));

  host.Stop();
  std::string log = host.Log();
  for (const VbiCase& l : lines) EXPECT_NE(std::string::npos, log.find(l.log)) << log;
}

TEST(FpgaHostPeer, AMalformedRequestIsRefusedAndTheNodeStillServes) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  // A seqpacket socket keeps message boundaries, so each send below arrives as one request of
  // exactly the length given.
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = KeluPath("/dev/mswitch0");
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  DevOpenAnswer opened{};
  // The host speaks first: its answer to the open has to be taken off the socket, or it would be
  // read as the answer to the first request.
  ASSERT_EQ(static_cast<ssize_t>(sizeof opened), recv(fd, &opened, sizeof opened, 0));
  ASSERT_EQ(0, opened.result);
  struct {
    DevRequest request;
    DevSegment segment;
    unsigned char bytes[4];
  } packet{};
  packet.request = {kDevOpIoctl, 0x10000000, 0, 1, 0};
  packet.segment = {0x1000, 0x10000, 1};  // more bytes than the packet holds
  // Three ways to be malformed: 3 bytes are less than a request header, the whole packet has a
  // segment claiming 0x10000 bytes with only 4 behind it, and the header alone announces a segment
  // that does not follow.
  struct Case {
    size_t length;
  } cases[] = {{3}, {sizeof packet}, {sizeof packet.request}};
  packet.request.segments = 1;
  for (const Case& c : cases) {
    ASSERT_EQ(static_cast<ssize_t>(c.length), send(fd, &packet, c.length, 0));
    DevAnswer answer{};
    ASSERT_GE(recv(fd, &answer, sizeof answer, 0), static_cast<ssize_t>(sizeof answer));
    EXPECT_EQ(-EINVAL, answer.result) << c.length;
  }
  // A well-formed request on the same connection, and another opener.
  packet.request.segments = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof packet.request), send(fd, &packet.request, sizeof packet.request, 0));
  DevAnswer answer{};
  ASSERT_GE(recv(fd, &answer, sizeof answer, 0), static_cast<ssize_t>(sizeof answer));
  // This is the board kind, so the refused packets left neither the connection closed nor a stale
  // answer queued on it.
  EXPECT_EQ(1, answer.result);
  close(fd);
  Open info("/dev/mswitch0");
  EXPECT_EQ(1, DevCall(info.fd, 0x10000000, 0));
}

TEST(FpgaProc, ReportAndOffsets) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  std::string text = fpgatest::ReadProc(0);
  // Only the start of the report is compared. Rings not yet set up show address and length 0,
  // except that EVT already has its base, and the 20000 is the routing bit that the audio start-up
  // set in word 4.
  EXPECT_EQ(0u, text.find("Digital Inputs:\t0\nAnalog Inputs:\t1\nMS version:\t1.0  \n"
                          "Standin0:\t80804000\t7fc000\n\tAVIN1:\t0\t0\n\tAAIN1:\t0\t0\n\tVBI1:\t0\t0\n"
                          "\tvsync:\t0\t0\n\tEVT:\t80800000\t0\nStandin1:\t0\t0\nMS_CTRL_REG=20000\n"))
      << text;
  std::string second;
  EXPECT_EQ("D", fpgatest::ReadProc(1, &second));
  EXPECT_EQ("", second);
}

TEST(FpgaProc, TheLongestReportFitsItsBuffer) {
  FpgaHost host(4);
  ASSERT_TRUE(host.Running()) << host.Log();
  // Every ring of both inputs at its longest address and length.
  const char* nodes[] = {"/dev/mswitch2v", "/dev/mswitch2a", "/dev/mswitch4v", "/dev/mswitch4a"};
  std::vector<std::unique_ptr<Open>> open;
  for (const char* n : nodes) {
    open.push_back(std::make_unique<Open>(n));
    ASSERT_GE(open.back()->fd, 0) << n;
    uint32_t base = static_cast<uint32_t>(KeluDevIoctl(open.back()->fd, 0x10000005, 0));
    uint32_t size = static_cast<uint32_t>(KeluDevIoctl(open.back()->fd, 0x10000006, 0));
    // The area's end is the highest address accepted and the full size the greatest length, so
    // these fields print as wide as they can.
    ASSERT_EQ(0, DevCall(open.back()->fd, 0x1, base + size));
    ASSERT_EQ(0, DevCall(open.back()->fd, 0x2, size));
  }
  Open info("/dev/mswitch0");
  // All ones in word 4 make the MS_CTRL_REG value eight digits long.
  static uint32_t reg[2] = {Be(4), Be(0xFFFFFFFF)};
  ASSERT_EQ(0, DevCall(info.fd, 0x2000000, reinterpret_cast<uintptr_t>(reg)));
  std::string text = fpgatest::ReadProc(0);
  EXPECT_LE(text.size(), 299u);
  EXPECT_EQ(0u, text.find("Digital Inputs:\t2\nAnalog Inputs:\t0\nMS version:\t4.1  \n")) << text;
  host.Stop();
  // Two outcomes pass: the report ends with its complete register line, or that line was cut and
  // the driver logged the overflow. A shortened report without the log line fails.
  if (text.find("MS_CTRL_REG=ffffffff\n") == std::string::npos) {
    EXPECT_NE(std::string::npos, host.Log().find("Possible buffer overflow in the proc routine. "
                                                 "Checkfpga_hw:fpga_read_procmem:"))
        << text;
  }
}

}  // namespace

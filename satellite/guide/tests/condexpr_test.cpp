// The condition interpreter: opcode semantics from byte programs, stack
// limits, malformed programs, the card's purchase tests and trace mode. The
// system information and card are small recording doubles; the channel is a
// real (detached) ApgChannel handle.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <utility>
#include <vector>

#include "db/schema/dbapgchannel.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/exprseam.h"

namespace {

using Program = std::vector<uint8_t>;

class FakeInfo : public ApgSystemInfoBase {
 public:
  explicit FakeInfo(ZelMempool* pool) : ApgSystemInfoBase(pool) {}
  uint32_t GetIrdManufacturer() override { return 0x1A2B; }
  uint32_t GetIrdModel() override { return 3; }
  ZelStatus Is16x9(int32_t* flag) override {
    *flag = 1;
    return kZelOk;
  }
  uint32_t IsHdtv() override { return 0; }
  uint32_t GetCurrentGpsTime() override { return 777; }
  uint8_t GetUtcOffset() override { return 13; }
  void SetUtcOffset(const uint8_t*) override {}
  uint32_t IsNetworkSelected(uint32_t v) override { return v == 0x65; }
  ZelStatus IsAvail(uint32_t, int32_t* flag) override {
    *flag = 0;
    return kZelOk;
  }
  ZelStatus AllAvail(uint32_t v, int32_t* flag) override {
    *flag = v == 9;
    return kZelOk;
  }
  void UpdateNetworkList(const uint8_t*) override {}
};

// Answers purchase questions by PIP id and counts them.
class FakeCard : public ApgCamInterfaceBase {
 public:
  struct Answer {
    uint8_t program, ca;
    uint32_t card;
  };
  explicit FakeCard(ZelMempool* pool) : ApgCamInterfaceBase(pool) {}
  ZelStatus GetChannelPipEntry(uint32_t channelId, int32_t index, uint32_t* pipId, uint32_t* tag) override {
    if (channelId == 0xBAD) return errTmActiveLockConflict;
    *pipId = channelId + static_cast<uint32_t>(index);
    *tag = 1;
    return kZelOk;
  }
  ZelStatus SendGetPurchaseAction(uint32_t pipId, uint32_t, uint8_t maxAge, uint8_t* program, uint8_t* ca,
                                  uint32_t* card) override {
    asked++;
    lastAge = maxAge;
    Answer a = answers.count(pipId) ? answers[pipId] : Answer{0, 0, 0};
    *program = a.program;
    *ca = a.ca;
    *card = a.card;
    return kZelOk;
  }
  uint32_t GetCardId() override { return 0xC0FFEE; }
  ZelStatus GetCardMessage(ref<ZelString>* text, uint8_t* code) override {
    *text = nullptr;
    *code = 0;
    return kZelOk;
  }
  uint8_t GetCss() override { return css; }
  void SetCss(uint8_t v) override { css = v; }
  uint8_t GetCwStat() override { return 3; }
  void SetCwStat(uint8_t) override {}
  void SetMarketId(uint8_t) override {}
  ZelStatus SendMessage(CamMsg*) override { return kZelOk; }
  int32_t GetMarketId(uint8_t* m) override {
    *m = 5;
    return 1;
  }
  std::map<uint32_t, Answer> answers;
  int32_t asked = 0;
  uint8_t lastAge = 0;
  uint8_t css = 0x21;
};

struct Expr : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    ZelLogToStdout(0);
    logs = std::make_unique<logtest::LogCollector>();
    info = new (pool) FakeInfo(pool);
    card = new (pool) FakeCard(pool);
    eval = new (pool) ApgExprEvaluator(pool, info.get(), card.get(), kApgExprModeGuide, 1);
    DbApgChannel::NewDetached(&channel, pool, 1);
    for (int32_t i = 0; i < 3; i++) {
      channel->AddPipApgObjectId(100 + i);
      channel->AddPipMessageTag(7);
    }
    channel->SetApgObjectId(0x4242);
  }
  void TearDown() override {
    eval = nullptr;
    channel = nullptr;
    card = nullptr;
    info = nullptr;
    logs.reset();
    SchemaDb::TearDown();
  }
  // The raw result, with the channel set.
  std::pair<ZelStatus, uint32_t> Run(const Program& p, ApgExprEvaluator* e = nullptr) {
    if (!e) e = eval.get();
    e->SetExpression(p.data(), static_cast<int32_t>(p.size()));
    e->SetApgChannel(channel.get());
    uint32_t r = 0xDEAD;
    ZelStatus s = e->DoEvaluate(&r);
    return {s, r};
  }
  static Program Int(uint32_t v) {
    return {192, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
  }
  static Program Cat(std::initializer_list<Program> parts) {
    Program out;
    for (const Program& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  static Program Chars(const std::string& text) {
    Program p(3 + text.size());
    p[0] = 224;
    p[2] = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size(); i++) p[3 + i] = static_cast<uint8_t>(text[i]);
    return p;
  }

  std::unique_ptr<logtest::LogCollector> logs;
  ref<FakeInfo> info;
  ref<FakeCard> card;
  ref<ApgExprEvaluator> eval;
  ref<DbApgChannel> channel;
};

TEST_F(Expr, OpcodesGiveTheirValues) {
  struct Case {
    const char* what;
    Program program;
    uint32_t want;
  } cases[] = {
      {"true", {5, 0}, 1},
      {"false", {4, 0}, 0},
      {"7 minus 2", Cat({Int(7), Int(2), {24, 0}}), 5},
      {"unsigned less", Cat({Int(0xFFFFFFFF), {5, 33, 0}}), 0},
      {"unsigned greater or equal", Cat({Int(0x80000000), {5, 36, 0}}), 1},
      {"signed division", Cat({Int(static_cast<uint32_t>(-12)), Int(4), {26, 0}}), static_cast<uint32_t>(-3)},
      {"negation wraps", {5, 19, 0}, 0xFFFFFFFF},
      {"negation of the lowest word", Cat({Int(0x80000000), {19, 0}}), 0x80000000},
      {"multiply wraps", Cat({Int(0x10000), Int(0x10000), {25, 0}}), 0},
      {"complement", {4, 20, 0}, 0xFFFFFFFF},
      {"logical not", {129, 7, 21, 0}, 0},
      {"return if true stops", {5, 1, 4, 0}, 1},
      {"return if false stops", {4, 2, 5, 0}, 0},
      {"return if true goes on", {4, 1, 129, 9, 0}, 9},
      {"load byte", {129, 200, 0}, 200},
      {"dup", {129, 3, 38, 23, 0}, 6},
      {"swap", {129, 9, 129, 2, 39, 24, 0}, 0xFFFFFFF9},
      {"discard", {129, 9, 129, 2, 3, 0}, 9},
      {"css test", {128, 0x01, 0}, 1},
      {"css", {6, 0}, 0x21},
      {"cw status", {13, 0}, 1},
      {"card id", {15, 0}, 0xC0FFEE},
      {"channel id", {16, 0}, 0x4242},
      {"manufacturer", {7, 0}, 0x1A2B},
      {"16x9", {9, 0}, 1},
      {"gps time", {12, 0}, 777},
      {"osd opcodes", {10, 14, 22, 37, 28, 28, 28, 0}, 0},
      {"all available", {129, 9, 17, 0}, 1},
      {"all available explicit", Cat({{193, 0, 0, 0, 8}, {0}}), 0},
      {"features 0 and 1", {194, 0, 1, 0, 1, 0}, 1},
      {"feature 2 is off", {194, 0, 2, 1, 1, 0}, 0},
      {"a feature above 5", {194, 0, 1, 0, 6, 0}, 0},
      {"network selected", Cat({{195, 0, 0, 0, 0x65}, {0}}), 1},
      {"market id", Cat({{195, 2, 0, 0, 5}, {0}}), 1},
      {"market id with byte 1", Cat({{195, 2, 0, 1, 5}, {0}}), 0},
      {"unknown codes push 0", {50, 130 + 10, 1, 196, 1, 2, 3, 4, 230, 0, 1, 9, 28, 28, 0}, 0},
      {"strings equal", Cat({Chars("ABC"), Chars("ABC"), {129, 80, 40, 0}}), 0},
      {"string below", Cat({Chars("ABD"), Chars("ABC"), {129, 80, 40, 0}}), 0xFFFFFFFF},
      {"string above in n", Cat({Chars("ABC"), Chars("ABD"), {129, 2, 40, 0}}), 0},
      {"string above", Cat({Chars("ABC"), Chars("ABD"), {129, 3, 40, 0}}), 1},
      // A "string" made of plain words has no zero byte: compared only over
      // its own words.
      {"forged string", Cat({Int(0x41414141), {129, 1}, Int(0x41414141), {129, 1, 129, 80, 40, 0}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [s, r] = Run(c.program);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(r, c.want);
  }
  // Evaluate answers 0 or 1.
  Program minus = Cat({Int(7), Int(2), {24, 0}});
  eval->SetExpression(minus.data(), static_cast<int32_t>(minus.size()));
  int32_t result = 9;
  EXPECT_EQ(eval->Evaluate(&result), 0);
  EXPECT_EQ(result, 1);
}

TEST_F(Expr, MalformedProgramsGiveZeroAndTheLogLine) {
  // TRUE pushes a word in one byte.
  Program deep(129, 5);
  deep.push_back(0);
  Program full(128, 5);
  full.push_back(0);
  struct Case {
    const char* what;
    Program program;
  } cases[] = {
      {"no return", {5}},
      {"empty", {}},
      {"divide by zero", {5, 4, 26, 0}},
      {"lowest word by -1", Cat({Int(0x80000000), Int(0xFFFFFFFF), {26, 0}})},
      {"pop from empty", {23, 0}},
      {"stack overflow", deep},
      {"operand cut off", {192, 0, 0}},
      {"bytes cut off", {224, 0, 9, 65, 0}},
      {"no chars", {224, 0, 0, 0}},
      {"81 chars", Cat({Chars(std::string(81, 'x')), {0}})},
      {"strncmp n above 80", Cat({Chars("A"), Chars("A"), {129, 81, 40, 0}})},
      {"strncmp count 0", {4, 4, 129, 1, 40, 0}},
      {"strncmp count beyond depth", {129, 9, 129, 1, 40, 0}},
      {"region block of 16", Cat({{225, 0, 16}, Program(16, 0), {0}})},
      {"absolute length 4", {226, 0, 4, 0, 0, 0, 1, 0}},
      {"absolute block of 20", Cat({{229, 0, 20}, Program(20, 0), {0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [s, r] = Run(c.program);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(r, 0u);
  }
  EXPECT_TRUE(logs->Saw("DoEvaluate() returned err = 0xffff, setting result to zero"));
  EXPECT_TRUE(logs->Saw("Push() stack overflow"));
  EXPECT_TRUE(logs->Saw("PopString() zero length string"));
  EXPECT_TRUE(logs->Saw("PopString() stack would underflow"));
  // 128 words are still room.
  auto [s, r] = Run(full);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(r, 1u);
}

TEST_F(Expr, MissingServicesEndTheRun) {
  ref<ApgExprEvaluator> bare = new (pool) ApgExprEvaluator(pool, nullptr, nullptr, kApgExprModeRegister, 0);
  for (const Program& p : {Program{6, 0}, Program{7, 0}, Program{128, 1, 0}, Program{132, 0, 0}, Program{9, 0}}) {
    auto [s, r] = Run(p, bare.get());
    EXPECT_EQ(s, 0);
    EXPECT_EQ(r, 0u);
  }
  EXPECT_TRUE(logs->Saw("err = 0x130014"));
  EXPECT_TRUE(logs->Saw("err = 0x130013"));
  // Without a channel the channel id is 0 and the entry tests fail.
  Program id = {16, 0};
  bare->SetExpression(id.data(), 2);
  uint32_t r = 9;
  EXPECT_EQ(bare->DoEvaluate(&r), 0);
  EXPECT_EQ(r, 0u);
}

TEST_F(Expr, ConditionalAccessTestsAskTheCard) {
  card->answers[100] = {0x01, 0x90, 0};   // entry 0
  card->answers[101] = {0x00, 0x10, 3};   // entry 1: no answer yet, still read
  card->answers[102] = {0x01, 0x80, 5};   // entry 2: card trouble
  card->answers[0x500] = {0x01, 0x80, 0};  // absolute channel 0x500, entry 0
  struct Case {
    const char* what;
    Program program;
    uint32_t want;
  } cases[] = {
      {"ppv", {132, 0, 0}, 0x80},
      {"service id", {131, 0, 0}, 0x10},
      {"region bit", {130, 0, 0}, 1},
      {"service id, status 3", {131, 1, 0}, 0x10},
      {"card status 5 is false", {132, 2, 0}, 0},
      {"region block", {225, 0, 3, 0, 1, 2, 0}, 0x4},
      {"region block reversed", {225, 0, 2, 1, 0, 0}, 0x1},
      {"absolute ppv", {228, 0, 5, 0, 0, 5, 0, 0, 0}, 0x80},
      {"absolute block", {229, 0, 6, 0, 0, 5, 0, 0, 1, 0}, 0x2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [s, r] = Run(c.program);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(r, c.want);
  }
  EXPECT_TRUE(logs->Saw("HandleCondAccessTests result = 0 since camStatus = 5"));
  EXPECT_EQ(card->lastAge, 2);  // guide mode with one channel

  // An entry the channel does not have is an error of the expression.
  auto [s, r] = Run({132, 3, 0});
  EXPECT_EQ(s, 0);
  EXPECT_EQ(r, 0u);
  EXPECT_TRUE(logs->Saw("err = 0x130016"));

  // Trace mode asks nothing.
  int32_t before = card->asked;
  Program ppv = {132, 0, 0};
  eval->SetExpression(ppv.data(), 3);
  eval->SetApgChannel(channel.get());
  eval->Trace();
  EXPECT_EQ(card->asked, before);
  int32_t result = 0;
  EXPECT_EQ(eval->Evaluate(&result), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(card->asked, before + 1);
}

TEST_F(Expr, TransientStatusesArePassedUpInsideAJob) {
  Program p = {228, 0, 5, 0, 0, 0x0B, 0xAD, 0, 0};
  ZelStatus inner = 0;
  ASSERT_EQ(InJob([&]() {
              auto [s, r] = Run(p);
              inner = s;
              return kZelOk;
            }),
            0);
  EXPECT_EQ(inner, errTmActiveLockConflict);
}

TEST_F(Expr, CacheAgeFollowsTheMode) {
  struct Case {
    int32_t mode, n;
    uint8_t want;
  } cases[] = {{kApgExprModeUi, 0, 120}, {kApgExprModeGuide, 1, 2},   {kApgExprModeGuide, 50, 10},
               {kApgExprModeGuide, 1285, 2}, {kApgExprModeGuide, 1300, 4}, {kApgExprModeRegister, 900, 1}};
  for (const Case& c : cases) {
    ref<ApgExprEvaluator> e = new (pool) ApgExprEvaluator(pool, nullptr, nullptr, c.mode, c.n);
    EXPECT_EQ(e->MaxCacheAge(), c.want) << c.mode << " " << c.n;
  }
}

TEST_F(Expr, TheParseFramesSeamEvaluatesByMode) {
  ApgGuideExprSeam seam(pool, info.get(), card.get());
  card->answers[0x500] = {0, 0x80, 0};
  struct Case {
    Program program;
    int32_t mode;
    uint32_t want;
    uint8_t age;  // the card's cache age, 0: not asked
  } cases[] = {
      {{5, 0}, kApgExprModeRegister, 1, 0},
      {Cat({Int(7), {0}}), kApgExprModeRegister, 7, 0},
      {{5}, kApgExprModeRegister, 0, 0},
      {{228, 0, 5, 0, 0, 5, 0, 0, 0}, kApgExprModeRegister, 0x80, 1},
      {{228, 0, 5, 0, 0, 5, 0, 0, 0}, kApgExprModeGuide, 0x80, 2},
      {{228, 0, 5, 0, 0, 5, 0, 0, 0}, 9, 0x80, 1},
  };
  for (const Case& c : cases) {
    card->lastAge = 0;
    uint32_t r = 0xDEAD;
    EXPECT_EQ(seam.Evaluate(c.program.data(), static_cast<uint32_t>(c.program.size()), c.mode, &r), 0);
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(card->lastAge, c.age);
  }
  const uint8_t kept[] = {5, 0};
  EXPECT_EQ(seam.SaveExpression(kept, 2), 0);
  uint32_t n = 0;
  const uint8_t* copy = seam.SavedExpression(&n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(copy[0], 5);
  EXPECT_NE(copy, kept);
}

}  // namespace

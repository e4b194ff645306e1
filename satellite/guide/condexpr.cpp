// The condition interpreter. Values are unsigned 32-bit words; arithmetic
// wraps, comparisons are unsigned, division is signed.
#include "satellite/guide/condexpr.h"

#include <climits>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "mfs/fsinit.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/evalcontext.h"

namespace {

constexpr char kIdent[] = "ApgExprEvaluator";
constexpr int32_t kMaxChars = 80;
constexpr int32_t kMaxRegionBlock = 15;

enum Op : uint8_t {
  kReturn = 0,
  kReturnIfAlreadyTrue = 1,
  kReturnIfAlreadyFalse = 2,
  kDiscard = 3,
  kFalse = 4,
  kTrue = 5,
  kGetCss = 6,
  kGetIrdManuf = 7,
  kGetIrdModel = 8,
  kIs16x9 = 9,
  kGetOsd = 10,
  kIsHdtv = 11,
  kGetCurrentTime = 12,
  kGetValidCwStatus = 13,
  kGetOsdIfNoValidCw = 14,
  kGetCardId = 15,
  kGetChanId = 16,
  kAllAvail = 17,
  kIsAvail = 18,
  kTwosComplementNegate = 19,
  kBitComplement = 20,
  kLogicalNot = 21,
  kIsCategory = 22,
  kPlus = 23,
  kStrncmp = 40,
  kTestCss = 128,
  kLoadByte = 129,
  kTestRegionBit = 130,
  kTestServiceId = 131,
  kTestPpv = 132,
  kLoadInteger = 192,
  kAllAvailExplicit = 193,
  kTestFeatures = 194,
  kIsSelected = 195,
  kLoadChars = 224,
  kGetRegionBlock = 225,
  kTestRegionBitAbsolute = 226,
  kTestServiceIdAbsolute = 227,
  kTestPpvAbsolute = 228,
  kGetRegionBlockAbsolute = 229,
};


}  // namespace

// ---- Stack

ZelStatus ApgExprEvaluator::Stack::Push(uint32_t value) {
  if (depthM >= kMaxDepth) {
    ZelLog(0, 3, "Stack", "Push() stack overflow, err = %s", ZelErrorName(kApgExprError));
    return kApgExprError;
  }
  aWordsM[depthM++] = value;
  return kZelOk;
}

ZelStatus ApgExprEvaluator::Stack::Pop(uint32_t* value) {
  if (depthM == 0) {
    ZelLog(0, 3, "Stack", "Pop() stack underflow, err = %s", ZelErrorName(kApgExprError));
    return kApgExprError;
  }
  *value = aWordsM[--depthM];
  return kZelOk;
}

ZelStatus ApgExprEvaluator::Stack::PushString(const uint8_t* bytes, int32_t n) {
  if (n <= 0) {
    ZelLog(0, 3, "Stack", "PushString() zero length string, err = %s", ZelErrorName(kApgExprError));
    return kApgExprError;
  }
  int32_t words = (n + 3) / 4;
  int32_t first = depthM;
  ZelStatus s = kZelOk;
  for (int32_t i = 0; i <= words; i++) s = Push(0);
  if (s != kZelOk) {
    depthM = static_cast<uint16_t>(first);
    return s;
  }
  memcpy(&aWordsM[first], bytes, static_cast<size_t>(n));
  aWordsM[first + words] = static_cast<uint32_t>(words);
  return kZelOk;
}

ZelStatus ApgExprEvaluator::Stack::PopString(const uint8_t** bytes, int32_t* size) {
  uint32_t words = 0;
  ZelStatus s = Pop(&words);
  if (s != kZelOk) return s;
  if (words == 0) {
    ZelLog(0, 3, "Stack", "PopString() zero length string, err = %s", ZelErrorName(kApgExprError));
    return kApgExprError;
  }
  if (depthM < words) {
    ZelLog(0, 3, "Stack", "PopString() stack would underflow, err = %s", ZelErrorName(kApgExprError));
    return kApgExprError;
  }
  depthM = static_cast<uint16_t>(depthM - words);
  *bytes = reinterpret_cast<const uint8_t*>(&aWordsM[depthM]);
  *size = static_cast<int32_t>(words) * 4;
  return kZelOk;
}

// ---- Evaluator

ApgExprEvaluator::ApgExprEvaluator(ZelMempool* pool, ApgSystemInfoBase* systemInfo, ApgCamInterfaceBase* card,
                                   int32_t mode, int32_t n)
    : systemInfoM(systemInfo), cardM(card) {
  (void)pool;
  if (mode == kApgExprModeUi) {
    maxCacheAgeM = 120;
  } else if (mode == kApgExprModeGuide) {
    uint8_t age = static_cast<uint8_t>((n / 5) & 0xFF);
    maxCacheAgeM = age > 1 ? age : 2;
  } else {
    maxCacheAgeM = 1;
  }
}

ApgExprEvaluator::~ApgExprEvaluator() {
  if (pExprBytesM) Pool()->Free(pExprBytesM);
}

void ApgExprEvaluator::SetExpression(const uint8_t* bytes, int32_t length) {
  channelContextM = nullptr;
  if (pExprBytesM) Pool()->Free(pExprBytesM);
  pExprBytesM = nullptr;
  exprLengthM = static_cast<uint8_t>(length & 0xFF);
  if (bytes) {
    // One byte more so an empty expression still has a buffer of its own.
    pExprBytesM = static_cast<uint8_t*>(Pool()->Alloc(exprLengthM + 1u, kOwnerApg));
    memcpy(pExprBytesM, bytes, exprLengthM);
  }
  pCursorM = pExprBytesM;
}

void ApgExprEvaluator::SetChannel(const DbObjId& channel) {
  channelContextM = new (Pool()) ApgExprContext(channel);
}

void ApgExprEvaluator::SetApgChannel(DbApgChannel* channel) {
  channelContextM = new (Pool()) ApgExprContext(channel);
}

ZelStatus ApgExprEvaluator::Evaluate(int32_t* result) {
  uint32_t r = 0;
  ZelStatus s = DoEvaluate(&r);
  *result = s == kZelOk ? (r != 0 ? 1 : 0) : static_cast<int32_t>(r);
  return s;
}

void ApgExprEvaluator::Trace() {
  uint32_t r = 0;
  if (traceModeM) {
    DoEvaluate(&r);
    return;
  }
  traceModeM = 1;
  DoEvaluate(&r);
  traceModeM = 0;
}

ZelStatus ApgExprEvaluator::DoEvaluate(uint32_t* result) {
  *result = 0;
  ZelStatus s;
  if (DbFInJob())
    s = Interpret(result);
  else
    s = DbRetryJob(Pool(), [&]() { return Interpret(result); });
  if (s == kZelOk || DbJobFRetryable(s)) return s;
  ZelLog(0, 6, kIdent, "DoEvaluate() returned err = %s, setting result to zero", ZelErrorName(s));
  *result = 0;
  return kZelOk;
}

ZelStatus ApgExprEvaluator::Interpret(uint32_t* result) {
  if (!pExprBytesM) return kApgExprError;
  stackM.Clear();
  resultSetM = 0;
  *result = 0;
  pCursorM = pExprBytesM;
  const uint8_t* end = pExprBytesM + exprLengthM;
  while (pCursorM < end) {
    bool done = false;
    ZelStatus s = Step(result, &done);
    if (s != kZelOk) return s;
    if (done) break;
  }
  return resultSetM ? kZelOk : kApgExprError;
}

// The next n operand bytes, or false when the expression ends first.
bool ApgExprEvaluator::Take(int32_t n, const uint8_t** at) {
  const uint8_t* end = pExprBytesM + exprLengthM;
  if (end - pCursorM < n) return false;
  *at = pCursorM;
  pCursorM += n;
  return true;
}

ZelStatus ApgExprEvaluator::NeedSystemInfo() const { return systemInfoM ? kZelOk : errApgNoSystemInfo; }

ZelStatus ApgExprEvaluator::Step(uint32_t* result, bool* done) {
  uint8_t op = *pCursorM++;
  if (op < 128) {
    if ((op >= kPlus && op <= 36) || op == 39) return StepBinary(op);
    if (op == kStrncmp) return StepStrncmp();
    return StepSimple(op, result, done);
  }
  return StepWithOperands(op);
}

ZelStatus ApgExprEvaluator::StepSimple(uint8_t op, uint32_t* result, bool* done) {
  uint32_t x = 0;
  ZelStatus s = kZelOk;
  switch (op) {
    case kReturn:
      if ((s = stackM.Pop(&x)) != kZelOk) return s;
      *result = x;
      resultSetM = 1;
      *done = true;
      return kZelOk;
    case kReturnIfAlreadyTrue:
    case kReturnIfAlreadyFalse:
      if ((s = stackM.Pop(&x)) != kZelOk) return s;
      if ((op == kReturnIfAlreadyTrue) == (x != 0)) {
        *result = x;
        resultSetM = 1;
        *done = true;
      }
      return kZelOk;
    case kDiscard: return stackM.Pop(&x);
    case kFalse: return stackM.Push(0);
    case kTrue: return stackM.Push(1);
    case kGetCss:
      if (!cardM) return errApgNoCam;
      return stackM.Push(cardM->GetCss());
    case kGetIrdManuf:
    case kGetIrdModel:
    case kIsHdtv:
    case kGetCurrentTime:
      if (!systemInfoM) return errApgNoSystemInfo;
      x = op == kGetIrdManuf   ? systemInfoM->GetIrdManufacturer()
          : op == kGetIrdModel ? systemInfoM->GetIrdModel()
          : op == kIsHdtv      ? systemInfoM->IsHdtv()
                               : systemInfoM->GetCurrentGpsTime();
      return stackM.Push(x);
    case kIs16x9: {
      if (!systemInfoM) return errApgNoSystemInfo;
      int32_t flag = 0;
      if ((s = systemInfoM->Is16x9(&flag)) != kZelOk) return s;
      return stackM.Push(flag ? 1 : 0);
    }
    case kGetValidCwStatus:
      if (!cardM) return errApgNoCam;
      return stackM.Push(cardM->GetCwStat() & 1u);
    case kGetCardId:
      if (!cardM) return errApgNoCam;
      return stackM.Push(cardM->GetCardId());
    case kGetChanId:
      if (channelContextM && (s = channelContextM->GetApgObjectId(&x)) != kZelOk) return s;
      return stackM.Push(x);
    case kAllAvail:
    case kIsAvail: {
      if ((s = stackM.Pop(&x)) != kZelOk) return s;
      if (!systemInfoM) return errApgNoSystemInfo;
      int32_t flag = 0;
      s = op == kAllAvail ? systemInfoM->AllAvail(x, &flag) : systemInfoM->IsAvail(x, &flag);
      if (s != kZelOk) return s;
      return stackM.Push(flag ? 1 : 0);
    }
    case 38:  // Dup
      if ((s = stackM.Pop(&x)) != kZelOk) return s;
      if ((s = stackM.Push(x)) != kZelOk) return s;
      return stackM.Push(x);
    case kTwosComplementNegate:
    case kBitComplement:
    case kLogicalNot:
      if ((s = stackM.Pop(&x)) != kZelOk) return s;
      // Unsigned negation: the board's wrap, without the signed overflow.
      x = op == kTwosComplementNegate ? 0u - x : op == kBitComplement ? ~x : (x == 0 ? 1u : 0u);
      return stackM.Push(x);
    default:
      // GetOSD, GetOSDIfNoValidCW, IsCategory, IsNameData and unknown codes.
      return stackM.Push(0);
  }
}

ZelStatus ApgExprEvaluator::StepBinary(uint8_t op) {
  uint32_t x = 0, y = 0, r = 0;
  ZelStatus s = stackM.Pop(&x);
  if (s == kZelOk) s = stackM.Pop(&y);
  if (s != kZelOk) return s;
  switch (op) {
    case 23: r = y + x; break;
    case 24: r = y - x; break;
    case 25: r = y * x; break;
    case 26: {
      int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
      // INT_MIN / -1 does not fit: as malformed as a division by zero.
      if (sx == 0 || (sy == INT_MIN && sx == -1)) return kApgExprError;
      r = static_cast<uint32_t>(sy / sx);
      break;
    }
    case 27: r = y & x; break;
    case 28: r = y | x; break;
    case 29: r = (y != 0 && x != 0) ? 1 : 0; break;
    case 30: r = (y != 0 || x != 0) ? 1 : 0; break;
    case 31: r = y == x; break;
    case 32: r = y != x; break;
    case 33: r = y < x; break;
    case 34: r = y <= x; break;
    case 35: r = y > x; break;
    case 36: r = y >= x; break;
    case 39:  // Swap
      if ((s = stackM.Push(x)) != kZelOk) return s;
      r = y;
      break;
  }
  return stackM.Push(r);
}

ZelStatus ApgExprEvaluator::StepStrncmp() {
  uint32_t n = 0;
  ZelStatus s = stackM.Pop(&n);
  if (s != kZelOk) return s;
  if (n > static_cast<uint32_t>(kMaxChars)) return kApgExprError;
  const uint8_t *a = nullptr, *b = nullptr;
  int32_t sizeA = 0, sizeB = 0;
  if ((s = stackM.PopString(&a, &sizeA)) != kZelOk) return s;
  if ((s = stackM.PopString(&b, &sizeB)) != kZelOk) return s;
  // A string built from plain words need not end in a zero byte: the
  // comparison stops at each string's own words.
  int32_t r = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(n); i++) {
    uint8_t ca = i < sizeA ? a[i] : 0, cb = i < sizeB ? b[i] : 0;
    if (ca != cb) {
      r = ca < cb ? -1 : 1;
      break;
    }
    if (ca == 0) break;
  }
  return stackM.Push(static_cast<uint32_t>(r));
}

ZelStatus ApgExprEvaluator::StepTestFeatures(uint32_t bytes) {
  if (!systemInfoM) return errApgNoSystemInfo;
  uint32_t r = 1;
  for (int32_t k = 0; k < 4; k++) {
    uint32_t feature = (bytes >> (24 - 8 * k)) & 0xFF;
    if (feature > 5) {
      r = 0;
      continue;
    }
    if (r != 1) continue;
    uint32_t answer = 0;
    switch (feature) {
      case 0: answer = systemInfoM->TestFeature0(); break;
      case 1: answer = systemInfoM->TestFeature1(); break;
      case 2: answer = systemInfoM->TestFeature2(); break;
      case 3: answer = systemInfoM->TestFeature3(); break;
      case 4: answer = systemInfoM->TestFeature4(); break;
      default: answer = systemInfoM->TestFeature5(); break;
    }
    r = answer != 0 ? 1 : 0;
  }
  return stackM.Push(r);
}

ZelStatus ApgExprEvaluator::StepWithOperands(uint8_t op) {
  const uint8_t* at = nullptr;
  ZelStatus s = kZelOk;
  uint32_t answer = 0;
  if (op < 192) {
    if (!Take(1, &at)) return kApgExprError;
    uint8_t b = *at;
    switch (op) {
      case kTestCss:
        if (!cardM) return errApgNoCam;
        return stackM.Push(b & cardM->GetCss());
      case kLoadByte: return stackM.Push(b);
      case kTestRegionBit:
      case kTestServiceId:
      case kTestPpv:
        if ((s = HandleCondAccessTests(op, b, false, 0, &answer)) != kZelOk) return s;
        return stackM.Push(answer);
      default: return stackM.Push(0);
    }
  }
  if (op < 224) {
    if (!Take(4, &at)) return kApgExprError;
    uint32_t v = ZelGetBe32(at);
    int32_t flag = 0;
    switch (op) {
      case kLoadInteger: return stackM.Push(v);
      case kAllAvailExplicit:
        if (!systemInfoM) return errApgNoSystemInfo;
        if ((s = systemInfoM->AllAvail(v, &flag)) != kZelOk) return s;
        return stackM.Push(flag ? 1 : 0);
      case kTestFeatures: return StepTestFeatures(v);
      case kIsSelected:
        if (v < 0x02000000) {
          if (!systemInfoM) return errApgNoSystemInfo;
          answer = systemInfoM->IsNetworkSelected(v);
        } else {
          if (!cardM) return errApgNoCam;
          answer = cardM->TestMarketId(v);
        }
        return stackM.Push(answer ? 1 : 0);
      default: return stackM.Push(0);
    }
  }
  if (!Take(2, &at)) return kApgExprError;
  int32_t n = ZelGetBe16(at);
  if (!Take(n, &at)) return kApgExprError;
  switch (op) {
    case kLoadChars: {
      if (n < 1 || n > kMaxChars) return kApgExprError;
      uint8_t text[kMaxChars + 1];
      memcpy(text, at, static_cast<size_t>(n));
      text[n] = 0;
      return stackM.PushString(text, n + 1);
    }
    case kGetRegionBlock:
      if (n > kMaxRegionBlock) return kApgExprError;
      if ((s = RegionBlock(at, n, false, 0, &answer)) != kZelOk) return s;
      return stackM.Push(answer);
    case kTestRegionBitAbsolute:
    case kTestServiceIdAbsolute:
    case kTestPpvAbsolute:
      if (n != 5) return kApgExprError;
      if ((s = HandleCondAccessTests(op, at[4], true, ZelGetBe32(at), &answer)) != kZelOk) return s;
      return stackM.Push(answer);
    case kGetRegionBlockAbsolute:
      if (n < 5 || n > 4 + kMaxRegionBlock) return kApgExprError;
      if ((s = RegionBlock(at + 4, n - 4, true, ZelGetBe32(at), &answer)) != kZelOk) return s;
      return stackM.Push(answer);
    default: return stackM.Push(0);
  }
}

ZelStatus ApgExprEvaluator::RegionBlock(const uint8_t* indexes, int32_t n, bool absolute, uint32_t channelId,
                                        uint32_t* mask) {
  *mask = 0;
  uint8_t op = absolute ? kTestRegionBitAbsolute : kTestRegionBit;
  for (int32_t i = 0; i < n; i++) {
    uint32_t bit = 0;
    ZelStatus s = HandleCondAccessTests(op, indexes[i], absolute, channelId, &bit);
    if (s != kZelOk) return s;
    *mask = (*mask << 1) | (bit != 0 ? 1u : 0u);
  }
  return kZelOk;
}

ZelStatus ApgExprEvaluator::HandleCondAccessTests(uint8_t op, int32_t index, bool absolute, uint32_t channelId,
                                                  uint32_t* answer) {
  *answer = 0;
  if (traceModeM) return kZelOk;
  if (!systemInfoM) return errApgNoSystemInfo;
  uint32_t pipId = 0, tag = 0;
  ZelStatus s;
  if (absolute) {
    if (!cardM) return errApgNoCam;
    s = cardM->GetChannelPipEntry(channelId, index, &pipId, &tag);
  } else {
    if (!channelContextM) return errApgNoGuideChannel;
    s = channelContextM->GetPipEntry(index, &pipId, &tag);
  }
  if (s != kZelOk) return s;
  if (!cardM) return errApgNoCam;
  uint8_t programStatus = 0, caStatus = 0;
  uint32_t cardStatus = kApgCamNoAnswer;
  s = cardM->SendGetPurchaseAction(pipId, tag, maxCacheAgeM, &programStatus, &caStatus, &cardStatus);
  if (s != kZelOk) return s;
  if (cardStatus != 0 && cardStatus != kApgCamNoAnswer) {
    ZelLog(0, 6, kIdent, "HandleCondAccessTests result = 0 since camStatus = %d", static_cast<int>(cardStatus));
    return kZelOk;
  }
  switch (op) {
    case kTestRegionBit:
    case kTestRegionBitAbsolute: *answer = programStatus & 1u; return kZelOk;
    case kTestServiceId:
    case kTestServiceIdAbsolute: *answer = caStatus & 0x10u; return kZelOk;
    case kTestPpv:
    case kTestPpvAbsolute: *answer = caStatus & 0x80u; return kZelOk;
    default: return kApgExprError;
  }
}

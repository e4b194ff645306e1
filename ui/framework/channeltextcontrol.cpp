// Channel-number entry: digits typed into the major and minor parts, the
// entry's time-out, the number they form and its lookup in the lineup.
#include "ui/framework/channeltextcontrol.h"

#include <string>

#include "db/cache/dbcached.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "graphics/resourcemanager.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "video/videomanager.h"

namespace {

constexpr uint32_t kDelimiterId = 0x260013;
constexpr int32_t kTwoPartBit = static_cast<int32_t>(0x80000000u);
constexpr int32_t kMaxOnePart = 0x7fff;

// Digits least significant first; -1 for none at all.
int32_t Number(const int32_t* digits, int32_t n) {
  int32_t value = 0, scale = 1;
  bool any = false;
  for (int32_t i = 0; i < n; i++, scale *= 10) {
    if (digits[i] < 0) continue;
    value += digits[i] * scale;
    any = true;
  }
  return any ? value : -1;
}

// The units always filled, leading zeros empty.
void Split(int32_t value, int32_t* digits, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    int32_t d = value % 10;
    value /= 10;
    digits[i] = i > 0 && d == 0 && value == 0 ? -1 : d;
  }
}

}  // namespace

ChannelTextControl::ChannelTextControl(VxOsdRegion* region, const TextStyle& style, ZelString* text)
    : TextControl(region, style, text) {
  Init();
}

ChannelTextControl::ChannelTextControl(const Rect& rect, VxOsdRegion* region, ZelString* text, const char* font,
                                       int32_t size)
    : TextControl(rect, region, text, font, size) {
  Init();
}

ChannelTextControl::~ChannelTextControl() = default;

void ChannelTextControl::Init() {
  nChannelNumM = 0;
  nNumChannelEntryDigitsM = 0;
  nMajorCountM = 0;
  nMinorCountM = kMaxMinor;
  for (int32_t& d : aMajorM) d = -1;
  for (int32_t& d : aMinorM) d = -1;
  fMinorActiveM = 0;
  nChannelEntryTimeoutM = kDefaultTimeoutMs;
  fActiveM = 0;
  fInEntryModeM = 0;
  fMinorM = 0;
  fDisplayStationIDM = 1;
  nEntrySizeM = nSizeM;
  nNumberSizeM = nSizeM;
  pCallbackM = nullptr;
  nCallbackArgM = 0;
  nHAlignM = kTextAlignCenter;
  nVAlignM = kTextVAlignTop;
}

uint32_t ChannelTextControl::ReadHighestChannelNumber() {
  uint32_t number = kDbNoChannelNumber;
  GetHighestChannelNumber(&number, Pool());
  return number;
}

void ChannelTextControl::ReadDigitCounts() {
  nMinorCountM = kMaxMinor;
  if (fSatelliteM) {
    nMajorCountM = kMaxMajor;
  } else {
    uint32_t highest = ReadHighestChannelNumber();
    uint32_t major = highest == kDbNoChannelNumber ? 0 : highest & 0xffff;
    nMajorCountM = major < 100 ? 2 : major >= 1000 ? 4 : 3;
  }
  if (!fMinorActiveM) nNumChannelEntryDigitsM = nMajorCountM;
}

void ChannelTextControl::SetActive(int32_t flag) {
  fActiveM = flag;
  if (pCallbackM) pCallbackM(nCallbackArgM, flag);
}

void ChannelTextControl::ClearDigits() {
  for (int32_t& d : aMajorM) d = -1;
  for (int32_t& d : aMinorM) d = -1;
  fMinorActiveM = 0;
  fMinorM = 0;
  nNumChannelEntryDigitsM = nMajorCountM;
}

bool ChannelTextControl::TwoPartShown() const { return nChannelNumM < 0 && nChannelNumM != -1; }

void ChannelTextControl::RebuildText() {
  std::string text;
  const bool minorShown = fMinorM || (!fInEntryModeM && TwoPartShown());
  for (int32_t i = nMajorCountM - 1; i >= 0; i--) {
    if (aMajorM[i] >= 0)
      text += static_cast<char>('0' + aMajorM[i]);
    else if (fInEntryModeM && !fMinorM)
      text += '_';
  }
  if (!fInEntryModeM && Number(aMajorM, nMajorCountM) < 0 && !minorShown) text.assign(nMajorCountM, '_');
  nSizeM = minorShown ? nNumberSizeM : nEntrySizeM;
  if (minorShown) {
    text += static_cast<char>(RmGetInteger(kDelimiterId));
    for (int32_t i = nMinorCountM - 1; i >= 0; i--)
      text += aMinorM[i] >= 0 ? static_cast<char>('0' + aMinorM[i]) : fInEntryModeM ? '_' : '0';
  }
  SetTextCStr(text.c_str());
}

void ChannelTextControl::AddDigit(int32_t digit) {
  if (!fInEntryModeM) {
    ReadDigitCounts();
    ClearDigits();
  }
  int32_t* digits = fMinorActiveM ? aMinorM : aMajorM;
  int32_t n = nNumChannelEntryDigitsM;
  for (int32_t i = n - 1; i > 0; i--) digits[i] = digits[i - 1];
  digits[0] = digit;
  lastEntryDigitTimeM.SetNow();
  SetActive(1);
  fInEntryModeM = 1;
  RebuildText();
}

void ChannelTextControl::RestartEntryTimeout() {
  if (!fSatelliteM) return;
  lastEntryDigitTimeM.SetNow();
  int32_t major = Number(aMajorM, nMajorCountM);
  if (major < 0 || major >= 1000) return;
  Split(major, aMajorM, nMajorCountM);
  for (int32_t& d : aMinorM) d = -1;
  fMinorActiveM = 1;
  fMinorM = 1;
  nNumChannelEntryDigitsM = nMinorCountM;
  fInEntryModeM = 1;
  RebuildText();
}

int32_t ChannelTextControl::FormNumber() const {
  int32_t major = Number(aMajorM, nMajorCountM);
  if (major < 0) return nChannelNumM;
  if (fMinorM || (!fInEntryModeM && TwoPartShown())) {
    int32_t minor = Number(aMinorM, nMinorCountM);
    if (minor < 0) minor = 0;
    return kTwoPartBit | (minor & 0x7fff) << 16 | (major & 0xffff);
  }
  return major > kMaxOnePart ? kMaxOnePart : major;
}

int32_t ChannelTextControl::LookupChannel(ref<DbChannelListItem>* out, int32_t nearest) {
  if (!fInEntryModeM) return 0;
  ZelTime now;
  now.SetNow();
  int64_t elapsedMs = (now.Value() - lastEntryDigitTimeM.Value()) / 1000000;
  if (elapsedMs <= nChannelEntryTimeoutM) return 0;
  nChannelNumM = FormNumber();
  fInEntryModeM = 0;
  RebuildText();
  lastEntryDigitTimeM = ZelTime(static_cast<int64_t>(ZelTime::kMaxDaySeconds) * ZelTime::kNsPerSec);
  *out = GetChannel(nearest);
  return 1;
}

ref<DbChannelListItem> ChannelTextControl::ReadWatchedChannel() {
  ref<TvVideoManager> video = GetVideoManager();
  return video ? video->GetCurrentChannelLocked() : nullptr;
}

namespace {

// Surf and in guide first, else the last in guide, among the entries with
// number from index first on; none when no entry there qualifies.
ref<DbChannelListItem> BestFrom(DbChannelList* list, uint32_t number, int32_t first) {
  int32_t count = 0, changes = 0;
  list->GetCounts(&count, &changes);
  ref<DbChannelListItem> last;
  for (int32_t i = first; i < count; i++) {
    ref<DbChannelListItem> e = list->GetChannelAtIndex(i);
    if (e->GetNumber() != number || !e->FInGuide(true)) continue;
    if (e->GetFlags() & kDbEntrySurf) return e;
    last = e;
  }
  return last;
}

}  // namespace

ref<DbChannelListItem> ChannelTextControl::GetChannel(int32_t nearest) {
  ref<DbChannelListItem> channel;
  // The digits still being typed count: ENTER asks before the time-out.
  uint32_t number = static_cast<uint32_t>(FormNumber());
  // Typing the watched channel's number again reaches the next entry with
  // that number, not the one already on screen.
  ref<DbChannelListItem> watched = nearest ? nullptr : ReadWatchedChannel();
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    channel = nullptr;
    ref<DbChannelList> list;
    if (ZelStatus f = DbGetChannelList(&list)) return f;
    if (!list) return errDbNotFound;
    if (nearest) return list->GetNearestChannel(number, -1, &channel);
    int32_t first = 0;
    ref<DbChannelListItem> current;
    if (watched && watched->GetNumber() == number &&
        list->GetChannelById(watched->GetChannelRef(), &current) == kZelOk) {
      int32_t count = 0, changes = 0;
      list->GetCounts(&count, &changes);
      if (current->indexM >= 0 && current->indexM < count - 1) first = current->indexM + 1;
    }
    if (first > 0) channel = BestFrom(list.get(), number, first);
    if (!channel) channel = list->GetBestChannelForNumber(number, -1);
    return kZelOk;
  });
  if (s != kZelOk) return nullptr;
  if (fDisplayStationIDM && channel) AppendStationName(channel.get());
  return channel;
}

void ChannelTextControl::AppendStationName(const DbChannelListItem* channel) {
  const char* name = channel->GetCallsign();
  std::string text = GetText() ? GetText()->Utf8() : "";
  ref<ZelString> fallback;
  if (!name || !*name) {
    fallback = RmGetString(0x20021);
    name = fallback ? fallback->Utf8() : "";
  }
  text += " ";
  text += name;
  SetTextCStr(text.c_str());
}

void ChannelTextControl::SetChannel(const DbChannelListItem* channel) {
  if (!channel) return;
  PrimeChannelNum(static_cast<int32_t>(channel->GetNumber()));
  if (fDisplayStationIDM) AppendStationName(channel);
}

void ChannelTextControl::PrimeChannelNum(int32_t number) {
  if (number == -1) {
    ZelLog(0, prierr, "Vismora", "WARNING: ChannelTextControl::PrimeChannelNum: invalid channelNum!");
    number = 0;
  }
  ReadDigitCounts();
  nChannelNumM = number;
  uint32_t bits = static_cast<uint32_t>(number);
  Split(static_cast<int32_t>(bits & 0xffff), aMajorM, nMajorCountM);
  Split(static_cast<int32_t>((bits >> 16) & 0x7fff), aMinorM, nMinorCountM);
  fMinorActiveM = 0;
  fMinorM = 0;
  fInEntryModeM = 0;
  RebuildText();
  SetActive(1);
}

void ChannelTextControl::EndEntry() {
  ClearDigits();
  fInEntryModeM = 0;
  RebuildText();
  lastEntryDigitTimeM = ZelTime(0);
  SetActive(0);
}

void ChannelTextControl::ClearEntry() {
  ReadDigitCounts();
  EndEntry();
}

void ChannelTextControl::DumpState(ZelDumper* dumper) {
  TextControl::DumpState(dumper);
  dumper->DumpInt("nNumChannelEntryDigitsM", nNumChannelEntryDigitsM);
  dumper->DumpInt("nChannelEntryTimeoutM", nChannelEntryTimeoutM);
  dumper->DumpTime("lastEntryDigitTimeM", lastEntryDigitTimeM);
  dumper->DumpBool("fActiveM", fActiveM);
  dumper->DumpBool("fInEntryModeM", fInEntryModeM);
  dumper->DumpBool("fDisplayStationIDM", fDisplayStationIDM);
}

// Streams of a channel definition. The guide data gives most channels only
// a pattern code, a first SCID and a stream count; the pattern table says
// what each stream is.
#include "satellite/card/channeldef.h"

#include "db/schema/dbapgchanneldefinition.h"
#include "runtime/zelstring.h"
#include "satellite/card/satconfig.h"

namespace {

enum Languages : uint8_t { kNone, kFirstNoneOthersEng, kByPosition, kFirstLastNone, kByPositionLastNone,
                           kByPositionLastEng, kAllEng };

struct Pattern {
  int32_t first, middle, last;
  int32_t lastOffset;
  Languages languages;
};

const Pattern kPatterns[17] = {
    {0, 0, 0, 0, kNone},
    {2, 3, 3, 0, kFirstNoneOthersEng},
    {2, 3, 3, 0, kByPosition},
    {2, 3, 0xC3, 15, kFirstLastNone},
    {2, 3, 0xC3, 15, kByPositionLastNone},
    {2, 3, 0xC2, 15, kFirstLastNone},
    {2, 3, 0xC2, 15, kByPositionLastNone},
    {2, 3, 0xC0, 9, kFirstLastNone},
    {2, 3, 0xC0, 9, kFirstLastNone},
    {2, 3, 0xC8, 8, kFirstNoneOthersEng},
    {2, 3, 0xC8, 8, kByPositionLastEng},
    {2, 3, 0xC0, 9, kByPositionLastNone},
    {3, 3, 3, 0, kAllEng},
    {0xC3, 0xC3, 0xC3, 0, kNone},
    {0xC2, 0xC2, 0xC2, 0, kNone},
    {0xC4, 0xC4, 0xC4, 0, kNone},
    {0xC5, 0xC8, 0xC8, 0, kFirstNoneOthersEng},
};

const int32_t kByPositionCodes[9] = {0,          kIsoEnglish,  kIsoSpanish, kIsoFrench, kIsoGerman,
                                     kIsoItalian, kIsoJapanese, kIsoKorean,  kIsoChinese};

// Entry i of a parallel list, or entry 0 when the list has one entry.
int32_t Entry(int32_t count, int32_t i) { return count == 1 ? 0 : i; }

int32_t Base(DbApgChannelDefinition* d) { return d->GetScidCount() > 0 ? d->GetScid(0) & 0xFFFF : 0; }

bool Explicit(int32_t spi) { return spi >= 125 && spi <= 127; }

}  // namespace

bool IsVideoStreamType(int32_t type) { return (type & 0xFF) == 2; }
bool IsStreamTypeC7(int32_t type) { return (type & 0xFF) == 0xC7; }
bool IsAudioStreamType(int32_t type) {
  int32_t t = type & 0xFF;
  return t == 3 || t == 0x81 || t == 0xC8;
}
bool IsSupportedServiceType(int32_t type) {
  int32_t t = type & 0xFF;
  return t == 0x40 || t == 0x41 || t == 0x44 || t == 0x46;
}
bool IsSupportedSpi(int32_t spi) {
  int32_t t = spi & 0xFF;
  return (t >= 1 && t <= 12) || Explicit(t);
}
bool IsSupportedStreamType(int32_t type) {
  int32_t t = type & 0xFF;
  return t == 2 || t == 3 || t == 0xC7 || t == 0xC8;
}

int32_t ChannelDefStreamType(DbApgChannelDefinition* d, int32_t i) {
  int32_t spi = d->GetSpi();
  int32_t n = d->GetNumberOfStreams();
  if (spi >= 0 && spi <= 16) {
    const Pattern& p = kPatterns[spi];
    if (i == 0) return p.first;
    if (i == n - 1) return p.last;
    if (spi == 8 && i == n - 2) return 0xC8;
    return p.middle;
  }
  if (Explicit(spi)) {
    int32_t count = d->GetStreamTypeCount();
    if (i < 0 || i >= count) return 0;
    return d->GetStreamType(i) & 0xFF;
  }
  return 0;
}

uint16_t ChannelDefStreamScid(DbApgChannelDefinition* d, int32_t i) {
  int32_t spi = d->GetSpi();
  int32_t n = d->GetNumberOfStreams();
  int32_t base = Base(d);
  if (spi >= 0 && spi <= 16) {
    const Pattern& p = kPatterns[spi];
    if (p.lastOffset != 0) {
      if (i == n - 1) return static_cast<uint16_t>(base + p.lastOffset);
      if (spi == 8 && i == n - 2) return static_cast<uint16_t>(base + 8);
    }
    return static_cast<uint16_t>(base + i);
  }
  if (spi == 125 || spi == 126) return static_cast<uint16_t>(base + i);
  if (spi == 127) {
    int32_t count = d->GetScidCount();
    int32_t k = Entry(count, i);
    if (k < 0 || k >= count) return kNoScid;
    return static_cast<uint16_t>(d->GetScid(k));
  }
  return kNoScid;
}

int32_t ChannelDefStreamLanguage(DbApgChannelDefinition* d, int32_t i) {
  int32_t spi = d->GetSpi();
  int32_t n = d->GetNumberOfStreams();
  if (spi >= 0 && spi <= 16) {
    bool first = i == 0, last = i == n - 1;
    int32_t byPosition = i >= 0 && i <= 8 ? kByPositionCodes[i] : 0;
    switch (kPatterns[spi].languages) {
      case kNone: return 0;
      case kFirstNoneOthersEng: return first ? 0 : kIsoEnglish;
      case kByPosition: return byPosition;
      case kFirstLastNone: return first || last ? 0 : kIsoEnglish;
      case kByPositionLastNone: return last ? 0 : byPosition;
      case kByPositionLastEng: return last ? kIsoEnglish : byPosition;
      case kAllEng: return kIsoEnglish;
    }
    return 0;
  }
  if (Explicit(spi)) {
    int32_t count = d->GetLanguageCodeCount();
    int32_t k = Entry(count, i);
    return k >= 0 && k < count ? d->GetLanguageCode(k) : 0;
  }
  return 0;
}

ref<ZelString> ChannelDefStreamAboutText(DbApgChannelDefinition* d, int32_t i) {
  ref<ZelString> text;
  int32_t count = d->GetAboutTextCount();
  int32_t k = Entry(count, i);
  if (d->GetSpi() == 127 && k >= 0 && k < count) d->GetAboutText(k, &text);
  return text;
}

ref<ZelString> ChannelDefStreamServiceLabel(DbApgChannelDefinition* d, int32_t i) {
  ref<ZelString> text;
  int32_t count = d->GetServiceLabelCount();
  int32_t k = Entry(count, i);
  if (d->GetSpi() == 127 && k >= 0 && k < count) d->GetServiceLabel(k, &text);
  return text;
}

ZelStatus FindStream(DbApgChannelDefinition* d, int32_t n, int32_t type, int32_t language, uint16_t* scid,
                     int32_t* foundType, int32_t* foundLanguage) {
  int32_t streams = d->GetNumberOfStreams();
  for (int32_t i = 0; i < streams; i++) {
    int32_t t = ChannelDefStreamType(d, i);
    if (!IsAudioStreamType(t) || (type != 0 && t != type)) continue;
    int32_t l = ChannelDefStreamLanguage(d, i);
    if (language != 0 && l != language) continue;
    if (n-- > 0) continue;
    *scid = ChannelDefStreamScid(d, i);
    *foundType = t;
    *foundLanguage = l;
    return kZelOk;
  }
  *scid = kNoScid;
  *foundType = 0;
  *foundLanguage = 0;
  return errSatNoStream;
}

// The first stream of `type` in the language, then English, then any.
static ZelStatus FindInLanguages(DbApgChannelDefinition* d, int32_t type, int32_t language, uint16_t* scid,
                                 int32_t* foundType, int32_t* foundLanguage) {
  ZelStatus s = FindStream(d, 0, type, language, scid, foundType, foundLanguage);
  if (s != kZelOk && language != kIsoEnglish) s = FindStream(d, 0, type, kIsoEnglish, scid, foundType, foundLanguage);
  if (s != kZelOk) s = FindStream(d, 0, type, 0, scid, foundType, foundLanguage);
  return s;
}

ZelStatus FindAudioScid(DbApgChannelDefinition* d, int32_t language, int32_t* ac3, uint16_t* scid, int32_t* type,
                        int32_t* foundLanguage) {
  if (*ac3) {
    ZelStatus s = FindInLanguages(d, kStreamAc3, language, scid, type, foundLanguage);
    *ac3 = s == kZelOk;
    if (s == kZelOk) return s;
  }
  return FindInLanguages(d, kStreamAudio, language, scid, type, foundLanguage);
}

static ZelStatus FindFirstOfType(DbApgChannelDefinition* d, int32_t wanted, uint16_t* scid, int32_t* type) {
  for (int32_t i = 0; i < d->GetNumberOfStreams(); i++) {
    if (ChannelDefStreamType(d, i) != wanted) continue;
    *scid = ChannelDefStreamScid(d, i);
    *type = wanted;
    return kZelOk;
  }
  *scid = kNoScid;
  *type = 0;
  return errSatNoStream;
}

ZelStatus FindVideoScid(DbApgChannelDefinition* d, uint16_t* scid, int32_t* type) {
  return FindFirstOfType(d, kStreamVideo, scid, type);
}

ZelStatus FindStreamC7Scid(DbApgChannelDefinition* d, uint16_t* scid, int32_t* type) {
  return FindFirstOfType(d, kStreamC7, scid, type);
}

int32_t ChannelHasAc3(DbApgChannelDefinition* d) {
  int32_t ac3 = 1, type = 0, language = 0;
  uint16_t scid = 0;
  FindAudioScid(d, kIsoEnglish, &ac3, &scid, &type, &language);
  return ac3;
}

bool IsAc3Scid(DbApgChannelDefinition* d, uint16_t scid) {
  for (int32_t i = 0; i < d->GetNumberOfStreams(); i++)
    if (ChannelDefStreamScid(d, i) == scid) return ChannelDefStreamType(d, i) == kStreamAc3;
  return false;
}

ZelStatus GetChannelAudioTracks(DbApgChannelDefinition* d, int32_t maximum, int32_t* count, uint16_t* scids,
                                int32_t* types, int32_t* languages, ref<ZelString>* aboutTexts,
                                ref<ZelString>* serviceLabels) {
  *count = 0;
  for (int32_t i = 0; i < d->GetNumberOfStreams() && *count < maximum; i++) {
    int32_t t = ChannelDefStreamType(d, i);
    if (!IsAudioStreamType(t)) continue;
    int32_t k = (*count)++;
    scids[k] = ChannelDefStreamScid(d, i);
    types[k] = t;
    languages[k] = ChannelDefStreamLanguage(d, i);
    aboutTexts[k] = ChannelDefStreamAboutText(d, i);
    serviceLabels[k] = ChannelDefStreamServiceLabel(d, i);
  }
  return *count > 0 ? kZelOk : errSatNoStream;
}

// Removes stream i from every list that holds one entry per stream.
static void RemoveStream(DbApgChannelDefinition* d, int32_t i) {
  d->RemoveStreamTypeAt(i);
  if (d->GetLanguageCodeCount() > 1 && i < d->GetLanguageCodeCount()) d->RemoveLanguageCodeAt(i);
  if (d->GetScidCount() > 1 && i < d->GetScidCount()) d->RemoveScidAt(i);
  if (d->GetAboutTextCount() > 1 && i < d->GetAboutTextCount()) d->RemoveAboutTextAt(i);
  if (d->GetServiceLabelCount() > 1 && i < d->GetServiceLabelCount()) d->RemoveServiceLabelAt(i);
}

ZelStatus CheckChannelDefinitionStreams(DbApgChannelDefinition* d) {
  if (d->GetStreamTypeCount() == 0) {
    d->SetNumberOfStreams(0);
    return errSatNoStream;
  }
  bool firstSupported = IsSupportedStreamType(d->GetStreamType(0));
  if (d->GetSpi() <= 124) {
    if (firstSupported) return kZelOk;
    d->SetNumberOfStreams(0);
    return errSatNoStream;
  }
  int32_t removed = 0;
  for (int32_t i = 0; i < d->GetStreamTypeCount();) {
    if (IsSupportedStreamType(d->GetStreamType(i))) {
      i++;
      continue;
    }
    RemoveStream(d, i);
    removed++;
  }
  // Every stream left is playable: the definition holds unless none is.
  int32_t left = d->GetNumberOfStreams() - removed;
  if (left > 0 && d->GetStreamTypeCount() > 0) {
    d->SetNumberOfStreams(left);
    return kZelOk;
  }
  d->SetNumberOfStreams(0);
  return errSatNoStream;
}

ref<ZelString> Iso639ToLanguageName(int32_t code, ZelMempool* pool) {
  const char* name = "???";
  switch (code) {
    case 0: name = "NotApplicable"; break;
    case kIsoEnglish: name = "English"; break;
    case kIsoSpanish: name = "Spanish"; break;
    case kIsoFrench: name = "French"; break;
    case kIsoGerman: name = "German"; break;
    case kIsoItalian: name = "Italian"; break;
    case kIsoJapanese: name = "Japanese"; break;
    case kIsoKorean: name = "Korean"; break;
    case kIsoChinese: name = "Chinese"; break;
    default: break;
  }
  return new (pool) ZelString(name);
}

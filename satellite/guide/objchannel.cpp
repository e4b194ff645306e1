// The channel object's programs and readers.
#include "satellite/guide/objchannel.h"

#include <cstdio>

#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbstation.h"
#include "runtime/zellog.h"
#include "satellite/card/channeldef.h"
#include "satellite/card/satconfig.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgtext.h"
#include "satellite/guide/objclasses.h"

namespace {

constexpr char kIdent[] = "ApgChannelObject";
constexpr uint16_t kApgChannelType = DbApgChannel::kTypeCode;
constexpr uint16_t kDefinitionType = DbApgChannelDefinition::kTypeCode;
constexpr uint32_t kMaxMinor = 999;
constexpr uint32_t kMaxName = 256;
constexpr int32_t kEnglish = 0x656E67;

ApgChannelObject* C(ApgObject* o) { return static_cast<ApgChannelObject*>(o); }
DbStation* StationOf(ApgParseFrame* f) { return static_cast<DbStation*>(f->GetTarget(1)); }
DbApgChannel* GuideChannelOf(ApgParseFrame* f) { return static_cast<DbApgChannel*>(f->GetTarget(2)); }
DbApgChannelDefinition* DefinitionOf(ApgParseFrame* f) { return static_cast<DbApgChannelDefinition*>(f->GetTarget(3)); }

ZelStatus BeginFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) { return C(o)->BeginChannel(f, v); }
ZelStatus MajorFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) { return C(o)->SetMajorNumber(f, v); }
ZelStatus ShortNameFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return C(o)->SetShortName(f, n, l);
}
ZelStatus MinorFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) { return C(o)->SetMinorNumber(f, v); }
ZelStatus PipIndicatorFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return C(o)->SetIntField(f, 2, "ChannelPipIndicator", f->GetRegister(5));
}
ZelStatus DefinitionFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t) {
  return C(o)->ReadChannelDefinition(f);
}
ZelStatus NothingFn(ApgObject*, ApgParseFrame*, const ApgInstruction*) { return kZelOk; }
ZelStatus LogoFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetIntField(f, 2, "LogoIndex", v | 0x20000);
}
ZelStatus BackupLogoFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetIntField(f, 2, "BackupLogoIndex", v | 0x20000);
}
ZelStatus PipFrequencyFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetIntField(f, 2, "PipFrequencyIndex", v);
}
ZelStatus PipChannelFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetIntField(f, 2, "PipChannelNumber", v);
}
ZelStatus PipMessageFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetIntField(f, 2, "PipMessageNumber", v);
}
ZelStatus ServiceTypeFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetServiceType(f, v);
}
ZelStatus FrequencyFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetIntField(f, 3, "FrequencyIndex", v);
}
ZelStatus ScidFn(ApgObject*, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  if (!DefinitionOf(f)) return errApgNoTarget;
  DefinitionOf(f)->AddScid(static_cast<int32_t>(v));
  return kZelOk;
}
ZelStatus StreamTypeFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->AddStreamType(f, v);
}
ZelStatus LanguageFn(ApgObject*, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  if (!DefinitionOf(f)) return errApgNoTarget;
  DefinitionOf(f)->AddLanguageCode(static_cast<int32_t>(v));
  return kZelOk;
}
ZelStatus EndStreamFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return C(o)->EndStream(f); }
ZelStatus EndDefinitionFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) {
  return C(o)->EndChannelDefinition(f);
}
ZelStatus AdditionalNetworkFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  C(o)->additionalNetworkIdM = static_cast<uint16_t>(v);
  return C(o)->SetIntField(f, 2, "AdditionalNetworkId", v);
}
ZelStatus TransmitNetworkFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  C(o)->transmitNetworkIdM = static_cast<uint16_t>(v);
  return C(o)->SetIntField(f, 2, "TransmitNetworkId", v);
}
ZelStatus CwpFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return C(o)->SetCwpDescription(f, n, l);
}
ZelStatus DefaultProgramFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return C(o)->SetDefaultProgram(f, v);
}
ZelStatus CategoryFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return C(o)->AddCategory(f); }
ZelStatus AboutFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return C(o)->SetAboutText(f, n, l);
}
ZelStatus ServiceLabelFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return C(o)->SetServiceLabel(f, n, l);
}
ZelStatus NameTextFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t n, uint32_t l) {
  return C(o)->AddNameText(f, n, l);
}
ZelStatus UseNamesFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return C(o)->UseNameTexts(f); }

ApgInstruction Html(uint32_t reg, ApgFunctionStringFn f) {
  return ApgInstruction{eFunctionHtmlString, reg, 0, ApgStepFunction(f)};
}
ApgInstruction Plain(uint32_t reg, ApgFunctionStringFn f) {
  return ApgInstruction{eFunctionString, reg, 0, ApgStepFunction(f)};
}
ApgInstruction If(uint32_t reg, uint32_t low, uint32_t high) { return ApgOp(eIfBetween, reg, ApgRange(low, high)); }
ApgInstruction Is(uint32_t reg, uint32_t value) { return ApgOp(eIfEqual, reg, ApgRange(value, value)); }

const ApgProgramTable& BodyProgram() {
  static const ApgProgramTable p = {
      ApgFnInt(16, &BeginFn), ApgFnInt(16, &MajorFn), ApgOp(eLoadRegister, 8, 6), Html(6, &ShortNameFn),
      ApgOp(eLoadRegister, 1, 0), ApgOp(eLoadRegister, 2, 1), ApgOp(eLoadRegister, 1, 2),
      ApgOp(eLoadRegister, 1, 3), ApgOp(eLoadRegister, 1, 4), ApgOp(eLoadRegister, 2, 5), ApgFn(&PipIndicatorFn),
      ApgFnInt(16, &DefinitionFn),
      Is(0, 1), ApgOp(eStoreExpr, 8, ApgFieldKey(2, kApgChannelType, "GuideInclusionExpr")), ApgOp(eEndIf),
      Is(0, 0), ApgFn(&NothingFn), ApgOp(eEndIf),
      Is(1, 3), ApgOp(eReserved, 32), ApgOp(eEndIf),
      Is(2, 1), ApgFnInt(16, &MinorFn), ApgOp(eEndIf),
      Is(3, 1), ApgFnInt(16, &LogoFn), ApgFnInt(16, &BackupLogoFn), ApgOp(eEndIf),
      Is(4, 1), ApgOp(eIntData, 2), ApgOp(eIntData, 2), ApgOp(eIntData, 2), ApgOp(eIntData, 2), ApgOp(eEndIf),
      If(5, 0, 1), ApgFnInt(8, &PipFrequencyFn), ApgFnInt(16, &PipChannelFn), ApgOp(eEndIf),
      Is(5, 2), ApgFnInt(8, &PipFrequencyFn), ApgFnInt(16, &PipChannelFn), ApgFnInt(16, &PipMessageFn),
      ApgOp(eEndIf),
      ApgOp(eDescriptors, 16), ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& DefinitionProgram() {
  static const ApgProgramTable p = {
      ApgFnInt(8, &ServiceTypeFn), ApgOp(eLoadRegister, 1, 7), ApgOp(eLoadRegister, 7, 8), ApgOp(eLoadRegister, 8, 9),
      Is(7, 1), ApgOp(eReserved, 4), ApgOp(eSkipLengthBytes, 12), ApgOp(eEndIf),
      If(8, 1, 16), ApgFnInt(8, &FrequencyFn), ApgOp(eReserved, 4), ApgFnInt(12, &ScidFn), ApgOp(eEndIf),
      Is(8, 124), ApgOp(eIntData, 8), ApgOp(eIntData, 16), ApgOp(eIntData, 16), ApgOp(eEndIf),
      Is(8, 125), ApgFnInt(8, &FrequencyFn), ApgOp(eReserved, 4), ApgFnInt(12, &ScidFn),
      ApgOp(eStartLoopRegister, 9), ApgFnInt(8, &StreamTypeFn), ApgOp(eEndLoop), ApgOp(eEndIf),
      Is(8, 126), ApgFnInt(8, &FrequencyFn), ApgOp(eReserved, 4), ApgFnInt(12, &ScidFn),
      ApgOp(eStartLoopRegister, 9), ApgFnInt(8, &StreamTypeFn), ApgFnInt(24, &LanguageFn), ApgOp(eEndLoop),
      ApgOp(eEndIf),
      Is(8, 127), ApgFnInt(8, &FrequencyFn), ApgOp(eStartLoopRegister, 9), ApgFnInt(8, &StreamTypeFn),
      ApgOp(eReserved, 4), ApgFnInt(12, &ScidFn), ApgFnInt(24, &LanguageFn), ApgOp(eDescriptors, 16),
      ApgFn(&EndStreamFn), ApgOp(eEndLoop), ApgOp(eEndIf),
      If(8, 17, 123), ApgOp(eReserved, 32), ApgOp(eEndIf),
      ApgFn(&EndDefinitionFn), ApgOp(eEOP),
  };
  return p;
}

const ApgProgramTable& CategoryProgram() {
  static const ApgProgramTable p = {ApgOp(eStartLoop, 8),       ApgOp(eLoadRegister, 16, 10), ApgOp(eLoadRegister, 1, 11),
                                    ApgOp(eLoadRegister, 1, 12), ApgOp(eReserved, 2),         ApgOp(eLoadRegister, 4, 13),
                                    ApgFn(&CategoryFn),          ApgOp(eEndLoop)};
  return p;
}
const ApgProgramTable& CwpProgram() {
  static const ApgProgramTable p = {ApgOp(eLoadDescriptorLengthRegister, 0, 0), Html(0, &CwpFn)};
  return p;
}
const ApgProgramTable& DefaultProgramProgram() {
  static const ApgProgramTable p = {ApgFnInt(32, &DefaultProgramFn)};
  return p;
}
const ApgProgramTable& NameProgram(bool longForm) {
  static const ApgProgramTable shortForm = {ApgOp(eStartLoop, 8), ApgOp(eLoadRegister, 8, 7), Html(7, &NameTextFn),
                                            ApgOp(eStartLoop, 8), ApgOp(eLoadRegister, 8, 8),
                                            ApgOp(eLoadRegister, 16, 9), ApgFn(&UseNamesFn), ApgOp(eEndLoop),
                                            ApgOp(eEndLoop)};
  static const ApgProgramTable wide = {ApgOp(eStartLoop, 8), ApgOp(eLoadRegister, 16, 7), Html(7, &NameTextFn),
                                       ApgOp(eStartLoop, 8), ApgOp(eLoadRegister, 8, 8),
                                       ApgOp(eLoadRegister, 16, 9), ApgFn(&UseNamesFn), ApgOp(eEndLoop),
                                       ApgOp(eEndLoop)};
  return longForm ? wide : shortForm;
}
const ApgProgramTable& RelationalNameProgram() {
  static const ApgProgramTable p = {ApgOp(eStartLoop, 8),       ApgOp(eStartLoop, 8),        ApgOp(eLoadRegister, 8, 7),
                                    Html(7, &NameTextFn),       ApgOp(eLoadRegister, 8, 8),  ApgOp(eLoadRegister, 16, 9),
                                    ApgFn(&UseNamesFn),         ApgOp(eEndLoop),             ApgOp(eEndLoop)};
  return p;
}
const ApgProgramTable& PipProgram() {
  static const ApgProgramTable p = {ApgOp(eReserved, 4), ApgOp(eStartLoop, 4),
                                    ApgOp(eAddInt, 32, ApgFieldKey(2, kApgChannelType, "PipApgObjectId")),
                                    ApgOp(eAddInt, 32, ApgFieldKey(2, kApgChannelType, "PipMessageTag")),
                                    ApgOp(eEndLoop)};
  return p;
}
const ApgProgramTable& ConditionalProgram() {
  static const ApgProgramTable p = {
      ApgOp(eStoreDescriptorExpr, 0, ApgFieldKey(2, kApgChannelType, "ConditionalDescriptorExpr"))};
  return p;
}
const ApgProgramTable& AdditionalNetworkProgram() {
  static const ApgProgramTable p = {ApgFnInt(16, &AdditionalNetworkFn)};
  return p;
}
const ApgProgramTable& TransmitNetworkProgram() {
  static const ApgProgramTable p = {ApgFnInt(16, &TransmitNetworkFn)};
  return p;
}
const ApgProgramTable& AboutProgram() {
  static const ApgProgramTable p = {ApgOp(eStartLoop, 8), ApgOp(eLoadRegister, 16, 0), Html(0, &AboutFn),
                                    ApgOp(eEndLoop)};
  return p;
}
const ApgProgramTable& ServiceLabelProgram() {
  static const ApgProgramTable p = {ApgOp(eLoadDescriptorLengthRegister, 0, 0), Plain(0, &ServiceLabelFn)};
  return p;
}

ref<ZelString> NewText(ZelMempool* pool, const char* text) {
  ref<ZelString> s;
  ZelString::Create(&s, pool, text);
  return s;
}

// The entry's text; an unknown compression gives "" (or *dropped 1).
ZelStatus Decode(ApgParseFrame* frame, ref<ZelString>* out, bool* unknown) {
  ZelStatus s = DecodeString(frame, out);
  *unknown = s == errApgUnknownType;
  if (*unknown || !*out) {
    *out = NewText(frame->Pool(), "");
    return *unknown || s == kZelOk ? kZelOk : s;
  }
  return s;
}

int32_t LengthOf(const ZelString* s) { return s ? s->Length() : 0; }

const char* const kAffiliates[] = {"ABC Affiliate", "CBS Affiliate", "FOX Affiliate", "NBC Affiliate",
                                   "PAX Affiliate", "PBS Affiliate", "UPN Affiliate", "WBN Affiliate"};

// Entry index of a per-stream string list becomes text.
void StoreStreamText(DbApgChannelDefinition* d, bool about, uint8_t streamIndex, uint8_t* storedIndex,
                     ZelString* text) {
  int32_t count = about ? d->GetAboutTextCount() : d->GetServiceLabelCount();
  if (count == 0) {
    for (uint8_t i = 0; i < streamIndex; i++) {
      ref<ZelString> empty = NewText(d->Pool(), "");
      if (about) d->AddAboutText(empty.get());
      else d->AddServiceLabel(empty.get());
    }
  } else if (*storedIndex == streamIndex && streamIndex < count) {
    if (about) d->RemoveAboutTextAt(streamIndex);
    else d->RemoveServiceLabelAt(streamIndex);
  }
  if (about) d->AddAboutText(text);
  else d->AddServiceLabel(text);
  *storedIndex = streamIndex;
}

}  // namespace

bool ApgChannelObject::LanguageAllows(uint8_t stored, uint32_t language) {
  return stored == kNoLanguage || (stored != 0 && language == 0);
}

ApgObject* ApgChannelObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgChannelObject(pool, id, version);
}

ApgChannelObject::ApgChannelObject(ZelMempool* pool, uint32_t id, uint8_t version)
    : ApgObject(id, version), nameTextsM(pool, kOwnerApg) {}

ApgChannelObject::~ApgChannelObject() = default;

void ApgChannelObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  BodyProgram().Answer(program, count);
}

void ApgChannelObject::GetDescriptorProgram(ApgParseFrame*, uint32_t tag, const ApgInstruction** program,
                                            int32_t* count) {
  *program = nullptr;
  *count = 0;
  if (inDefinitionM) {
    if (tag == 0x0C) ServiceLabelProgram().Answer(program, count);
    if (tag == 0x81) AboutProgram().Answer(program, count);
    return;
  }
  switch (tag) {
    case 0x03: CategoryProgram().Answer(program, count); break;
    case 0x05: CwpProgram().Answer(program, count); break;
    case 0x07: DefaultProgramProgram().Answer(program, count); break;
    case 0x08: NameProgram(false).Answer(program, count); break;
    case 0x83: NameProgram(true).Answer(program, count); break;
    case 0x84: RelationalNameProgram().Answer(program, count); break;
    case 0x09: PipProgram().Answer(program, count); break;
    case 0x0E: ConditionalProgram().Answer(program, count); break;
    case 0x0F: AdditionalNetworkProgram().Answer(program, count); break;
    case 0x12: TransmitNetworkProgram().Answer(program, count); break;
    case 0x81: AboutProgram().Answer(program, count); break;
    default: break;
  }
}

ZelStatus ApgChannelObject::BeginChannel(ApgParseFrame* frame, uint32_t sourceId) {
  inDefinitionM = 0;
  aboutLanguageM = kNoLanguage;
  ZelMempool* pool = frame->Pool();
  DbChannel::NewDetached(&channelRecordM, pool, 0);
  channelRecordM->SetServerVersion(static_cast<int32_t>(object_idM));
  ZelStatus s = ApgAddSubobject(this, channelRecordM.get(), nullptr);
  if (s != kZelOk) return s;
  frame->PushTarget(channelRecordM.get());
  sourceIdM = static_cast<uint16_t>(sourceId);

  char text[32];
  ref<ZelString> stub = NewText(pool, "WWWWww");
  ref<DbStation> station;
  DbStation::NewDetached(&station, pool, stub.get(), stub.get());
  snprintf(text, sizeof text, "AStation%ld", static_cast<long>(sourceId));
  station->SetServerId(NewText(pool, text).get());
  snprintf(text, sizeof text, "%ld", static_cast<long>(sourceId));
  station->SetTmsId(NewText(pool, text).get());
  station->SetServerVersion(0);
  if ((s = ApgAddSubobject(this, station.get(), nullptr)) != kZelOk) return s;
  frame->PushTarget(station.get());
  channelRecordM->SetStationRef(station->GetObjectRef());

  ref<DbApgChannel> channel;
  DbApgChannel::NewDetached(&channel, pool, static_cast<int32_t>(sourceId));
  ApgSetServerId(channel.get(), object_idM);
  channel->SetApgObjectId(static_cast<int32_t>(object_idM));
  channel->SetFrameHeaderNetworkId(frame->Lexer() ? frame->Lexer()->NetworkId() : 0xFFFF);
  if ((s = ApgAddObjectFromHeader(this, channel.get())) != kZelOk) return s;
  frame->PushTarget(channel.get());
  channelRecordM->SetApgChannelRef(channel->GetObjectRef());

  ref<DbApgChannelDefinition> definition;
  DbApgChannelDefinition::NewDetached(&definition, pool, -1, -1, 0);
  return PushLinkedTarget(this, frame, ApgFieldKey(2, kApgChannelType, "ChannelDefinition"), definition.get(), 2,
                          0);
}

ZelStatus ApgChannelObject::SetMajorNumber(ApgParseFrame*, uint32_t value) {
  channelNumberM = value & 0xFFFF;
  if (channelRecordM) channelRecordM->SetNumber(static_cast<int32_t>(channelNumberM));
  return kZelOk;
}

ZelStatus ApgChannelObject::SetMinorNumber(ApgParseFrame*, uint32_t value) {
  if (value > kMaxMinor) return kZelOk;
  channelNumberM |= value << 16 | 0x80000000u;
  if (channelRecordM) channelRecordM->SetNumber(static_cast<int32_t>(channelNumberM));
  return kZelOk;
}

ZelStatus ApgChannelObject::SetShortName(ApgParseFrame* frame, uint32_t, uint32_t language) {
  ref<ZelString> text;
  bool unknown = false;
  ZelStatus s = Decode(frame, &text, &unknown);
  if (s != kZelOk) return s;
  if (!LanguageAllows(shortNameLanguageM, language)) return kZelOk;
  shortNameLanguageM = static_cast<uint8_t>(language);
  ref<ZelString> plain;
  if (MarkupToStoredText(frame->Pool(), text->Utf8(), &plain, 1) != kZelOk || !plain) plain = text;
  DbStation* station = StationOf(frame);
  DbApgChannel* channel = GuideChannelOf(frame);
  if (!station || !channel) return errApgNoTarget;
  station->SetCallSign(plain.get());
  station->SetName(text.get());
  channel->SetShortName(plain.get());
  channel->SetLongName(text.get());
  longNameLanguageM = static_cast<uint8_t>(language);
  return kZelOk;
}

ZelStatus ApgChannelObject::SetIntField(ApgParseFrame* frame, uint32_t target, const char* name, uint32_t value) {
  DbCached* record = frame->GetTarget(target);
  if (!record) return errApgNoTarget;
  uint16_t type = target == 3 ? kDefinitionType : kApgChannelType;
  record->SetIntAt(ApgFieldKey(0, type, name) & 0xFFFFFF, static_cast<int32_t>(value));
  return kZelOk;
}

ZelStatus ApgChannelObject::ReadChannelDefinition(ApgParseFrame* frame) {
  const ApgInstruction* program = nullptr;
  int32_t count = 0;
  DefinitionProgram().Answer(&program, &count);
  return frame->Run(program, count);
}

ZelStatus ApgChannelObject::SetServiceType(ApgParseFrame* frame, uint32_t value) {
  inDefinitionM = 1;
  aboutStreamIndexM = serviceLabelStreamIndexM = kNoLanguage;
  streamIndexM = 0;
  return SetIntField(frame, 3, "ServiceType", value);
}

ZelStatus ApgChannelObject::AddStreamType(ApgParseFrame* frame, uint32_t value) {
  DbApgChannelDefinition* d = DefinitionOf(frame);
  if (!d) return errApgNoTarget;
  aboutLanguageM = serviceLabelLanguageM = kNoLanguage;
  d->AddStreamType(static_cast<int32_t>(value));
  return kZelOk;
}

ZelStatus ApgChannelObject::EndStream(ApgParseFrame* frame) {
  DbApgChannelDefinition* d = DefinitionOf(frame);
  if (!d) return errApgNoTarget;
  if (aboutStreamIndexM != kNoLanguage && aboutStreamIndexM != streamIndexM) {
    d->AddAboutText(NewText(frame->Pool(), "").get());
    aboutStreamIndexM = streamIndexM;
  }
  if (serviceLabelStreamIndexM != kNoLanguage && serviceLabelStreamIndexM != streamIndexM) {
    d->AddServiceLabel(NewText(frame->Pool(), "").get());
    serviceLabelStreamIndexM = streamIndexM;
  }
  streamIndexM++;
  return kZelOk;
}

ZelStatus ApgChannelObject::EndChannelDefinition(ApgParseFrame* frame) {
  DbApgChannelDefinition* d = DefinitionOf(frame);
  DbApgChannel* channel = GuideChannelOf(frame);
  if (!d || !channel) return errApgNoTarget;
  int32_t spi = static_cast<int32_t>(frame->GetRegister(8));
  int32_t streams = static_cast<int32_t>(frame->GetRegister(9));
  d->SetSpi(spi);
  d->SetNumberOfStreams(streams);
  bool spiSupported = true;
  if (spi >= 1 && spi <= 11) {
    d->AddStreamType(kStreamVideo);
    d->AddLanguageCode(0);
  } else if (spi == 12) {
    d->AddStreamType(kStreamAudio);
    d->AddLanguageCode(kEnglish);
  } else if (spi == 125) {
    for (int32_t i = 0; i < streams && i < d->GetStreamTypeCount(); i++) {
      int32_t t = d->GetStreamType(i) & 0xFF;
      d->AddLanguageCode(t == 3 || t == 129 || t == 200 ? kEnglish : 0);
    }
  } else if (spi != 126 && spi != 127) {
    spiSupported = false;
  }
  ZelStatus pruned = CheckChannelDefinitionStreams(d);
  int32_t serviceType = d->GetServiceType();
  int32_t low = serviceType & 0xFF;
  bool serviceSupported = low == 64 || low == 65 || low == 68 || low == 70;
  int32_t firstType = d->GetStreamTypeCount() > 0 ? (d->GetStreamType(0) & 0xFF) : 0;
  if (spiSupported != serviceSupported && pruned != errSatNoStream && !(low == 69 && firstType == 200))
    ZelLog(0, priinfo, kIdent,
           "CO (ApgId %ld) has %ssupported ServiceType %d mismatching %ssupported SPI %ld and %ssupported streams "
           "(first type = 0x%x)",
           static_cast<long>(object_idM), serviceSupported ? "" : "un", serviceType, spiSupported ? "" : "un",
           static_cast<long>(spi), "", firstType);
  // The channel cache that knows other networks is the writer's; here only
  // the frame header's network counts.
  if (!channel->HasFrameHeaderNetworkId())
    ZelLog(0, priinfo, kIdent,
           "CanBeViewed Other Considerations: DbApgChannel %ld (SourceId %ld, ApgId %ld) had no workable NetworkId",
           static_cast<long>(channel->GetObjectRef().idFile), static_cast<long>(channel->GetSourceId()),
           static_cast<long>(channel->HasApgObjectId() ? channel->GetApgObjectId() : -1));
  channel->SetCanBeViewed(static_cast<int32_t>(viewableM));
  inDefinitionM = 0;
  aboutLanguageM = kNoLanguage;
  return kZelOk;
}

ZelStatus ApgChannelObject::SetCwpDescription(ApgParseFrame* frame, uint32_t, uint32_t language) {
  ref<ZelString> text;
  bool unknown = false;
  ZelStatus s = Decode(frame, &text, &unknown);
  if (s != kZelOk) return s;
  if (!LanguageAllows(cwpLanguageM, language)) return kZelOk;
  cwpLanguageM = static_cast<uint8_t>(language);
  if (!GuideChannelOf(frame)) return errApgNoTarget;
  GuideChannelOf(frame)->SetCwpDescription(text.get());
  return kZelOk;
}

ZelStatus ApgChannelObject::SetDefaultProgram(ApgParseFrame* frame, uint32_t programId) {
  DbApgChannel* channel = GuideChannelOf(frame);
  if (!channel) return errApgNoTarget;
  DbObjId ref = DbNullObjId;
  ZelStatus s = RefForGuideId(this, programId, DbProgram::kTypeCode, &ref);
  if (s == kZelOk) channel->SetDefaultProgramRef(ref);
  return s;
}

ZelStatus ApgChannelObject::AddCategory(ApgParseFrame* frame) {
  DbApgChannel* channel = GuideChannelOf(frame);
  if (!channel) return errApgNoTarget;
  uint32_t code = frame->GetRegister(10) & 0xFFFF;
  uint32_t value = frame->GetRegister(13) << 20 | 0xC0000u | frame->GetRegister(11) << 17 |
                   frame->GetRegister(12) << 16 | code;
  channel->AddCategory(static_cast<int32_t>(value));
  if (code >= 147 && code <= 154 && StationOf(frame))
    StationOf(frame)->SetAffiliation(NewText(frame->Pool(), kAffiliates[code - 147]).get());
  return kZelOk;
}

ZelStatus ApgChannelObject::SetAboutText(ApgParseFrame* frame, uint32_t length, uint32_t language) {
  ref<ZelString> text;
  bool unknown = false;
  ZelStatus s = Decode(frame, &text, &unknown);
  if (s != kZelOk) return s;
  DbApgChannel* channel = GuideChannelOf(frame);
  DbApgChannelDefinition* d = DefinitionOf(frame);
  if (!channel || !d) return errApgNoTarget;
  bool longer = true;
  if (!inDefinitionM) {
    if (channel->HasAboutText()) {
      ref<ZelString> current;
      channel->GetAboutText(&current);
      longer = length < kMaxName && static_cast<int32_t>(length) >= LengthOf(current.get());
    }
  } else if (d->GetAboutTextCount() == streamIndexM + 1) {
    ref<ZelString> current;
    d->GetAboutText(streamIndexM, &current);
    longer = length < kMaxName && static_cast<int32_t>(length) >= LengthOf(current.get());
  }
  if (!LanguageAllows(aboutLanguageM, language) && !(longer && language == 0)) return kZelOk;
  aboutLanguageM = static_cast<uint8_t>(language);
  if (!inDefinitionM) {
    channel->SetAboutText(text.get());
    return kZelOk;
  }
  StoreStreamText(d, true, streamIndexM, &aboutStreamIndexM, text.get());
  return kZelOk;
}

ZelStatus ApgChannelObject::SetServiceLabel(ApgParseFrame* frame, uint32_t, uint32_t language) {
  ref<ZelString> text;
  bool unknown = false;
  ZelStatus s = Decode(frame, &text, &unknown);
  if (s != kZelOk) return s;
  DbApgChannelDefinition* d = DefinitionOf(frame);
  if (!d) return errApgNoTarget;
  if (!LanguageAllows(serviceLabelLanguageM, language)) return kZelOk;
  serviceLabelLanguageM = static_cast<uint8_t>(language);
  StoreStreamText(d, false, streamIndexM, &serviceLabelStreamIndexM, text.get());
  return kZelOk;
}

ZelStatus ApgChannelObject::AddNameText(ApgParseFrame* frame, uint32_t, uint32_t language) {
  ref<ZelString> text;
  bool unknown = false;
  ZelStatus s = Decode(frame, &text, &unknown);
  if (s != kZelOk || unknown) return s;
  if (language == 0) {
    if (longNameLanguageM != 0) nameTextsM.Remove(0, nameTextsM.Count());
    nameTextsM.Append(text.get());
    longNameLanguageM = 0;
  } else if (longNameLanguageM == kNoLanguage) {
    nameTextsM.Append(text.get());
    longNameLanguageM = static_cast<uint8_t>(language);
  }
  return kZelOk;
}

ZelStatus ApgChannelObject::UseNameTexts(ApgParseFrame* frame) {
  if (nameTextsM.Count() == 0) return kZelOk;
  DbApgChannel* channel = GuideChannelOf(frame);
  if (frame->GetRegister(8) == 0 && frame->GetRegister(9) == 0 && channel) {
    for (int32_t i = 0; i < nameTextsM.Count(); i++) {
      ZelString* text = static_cast<ZelString*>(nameTextsM.Get(i).get());
      ref<ZelString> current;
      if (channel->HasLongName()) channel->GetLongName(&current);
      if (text->Length() < static_cast<int32_t>(kMaxName) && text->Length() >= LengthOf(current.get()))
        channel->SetLongName(text);
    }
  }
  nameTextsM.Remove(0, nameTextsM.Count());
  return kZelOk;
}

#pragma once
// The channel object: source id, number, names, logos, PIP data, networks,
// categories, conditions and one channel definition, read into a Channel
// subobject, a stub Station, an ApgChannel and its ApgChannelDefinition.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgobject.h"

class DbChannel;

class ApgChannelObject : public ApgObject {
 public:
  static constexpr uint8_t kNoLanguage = 255;

  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ApgChannelObject(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  ~ApgChannelObject() override;

  int32_t GetObjectType() override { return 0x84; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;
  void GetDescriptorProgram(ApgParseFrame* frame, uint32_t tag, const ApgInstruction** program,
                            int32_t* count) override;

  // The readers (slots 10 to 41); string readers take the entry at the lexer.
  virtual ZelStatus BeginChannel(ApgParseFrame* frame, uint32_t sourceId);
  virtual ZelStatus SetMajorNumber(ApgParseFrame* frame, uint32_t value);
  virtual ZelStatus SetShortName(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus SetMinorNumber(ApgParseFrame* frame, uint32_t value);
  virtual ZelStatus SetIntField(ApgParseFrame* frame, uint32_t target, const char* name, uint32_t value);
  virtual ZelStatus ReadChannelDefinition(ApgParseFrame* frame);
  virtual ZelStatus SetServiceType(ApgParseFrame* frame, uint32_t value);
  virtual ZelStatus AddStreamType(ApgParseFrame* frame, uint32_t value);
  virtual ZelStatus EndStream(ApgParseFrame* frame);
  virtual ZelStatus EndChannelDefinition(ApgParseFrame* frame);
  virtual ZelStatus SetCwpDescription(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus SetDefaultProgram(ApgParseFrame* frame, uint32_t programId);
  virtual ZelStatus AddCategory(ApgParseFrame* frame);
  virtual ZelStatus SetAboutText(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus SetServiceLabel(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus AddNameText(ApgParseFrame* frame, uint32_t length, uint32_t language);
  virtual ZelStatus UseNameTexts(ApgParseFrame* frame);

  // A string of language L is taken when none was (255) or when the taken
  // one is not language 0 and L is.
  static bool LanguageAllows(uint8_t stored, uint32_t language);

  uint32_t SourceId() const { return sourceIdM; }
  uint32_t ChannelNumber() const { return channelNumberM; }
  uint32_t AdditionalNetworkId() const { return additionalNetworkIdM; }
  uint32_t Viewable() const { return viewableM; }
  void SetViewable(uint32_t v) { viewableM = v; }

  // Fields in order.
  ZelCoreArray nameTextsM;
  ref<DbChannel> channelRecordM;
  uint32_t channelNumberM = 0;
  uint16_t additionalNetworkIdM = 0xFFFF;
  uint16_t transmitNetworkIdM = 0xFFFF;
  uint16_t sourceIdM = 0xFFFF;
  uint32_t inDefinitionM = 0;
  uint32_t viewableM = 1;
  uint8_t shortNameLanguageM = kNoLanguage;
  uint8_t longNameLanguageM = kNoLanguage;
  uint8_t cwpLanguageM = kNoLanguage;
  uint8_t serviceLabelLanguageM = kNoLanguage;
  uint8_t aboutLanguageM = kNoLanguage;
  uint8_t aboutStreamIndexM = kNoLanguage;
  uint8_t serviceLabelStreamIndexM = kNoLanguage;
  uint8_t streamIndexM = kNoLanguage;
};

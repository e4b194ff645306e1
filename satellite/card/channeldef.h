#pragma once
// The streams of a guide channel definition: type, SCID and language of
// each stream from its stream pattern code, audio stream searches, and the
// pruning of streams the box cannot play. Pure reads of the handle's data
// apart from CheckChannelDefinitionStreams, which edits it.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbApgChannelDefinition;
class ZelMempool;
class ZelString;

// ISO 639-2 codes, three letters in 24 bits.
constexpr int32_t kIsoEnglish = 0x656E67;
constexpr int32_t kIsoSpanish = 0x737061;
constexpr int32_t kIsoFrench = 0x667261;
constexpr int32_t kIsoGerman = 0x646575;
constexpr int32_t kIsoItalian = 0x697461;
constexpr int32_t kIsoJapanese = 0x6A706E;
constexpr int32_t kIsoKorean = 0x6B6F72;
constexpr int32_t kIsoChinese = 0x7A686F;

constexpr int32_t kStreamVideo = 2;
constexpr int32_t kStreamAudio = 3;
constexpr int32_t kStreamAc3 = 0xC8;
constexpr int32_t kStreamC7 = 0xC7;
constexpr uint16_t kNoScid = 0xFFFF;

// Only the low 8 bits of a code count.
bool IsVideoStreamType(int32_t type);
bool IsStreamTypeC7(int32_t type);
bool IsAudioStreamType(int32_t type);
bool IsSupportedServiceType(int32_t type);
bool IsSupportedSpi(int32_t spi);
bool IsSupportedStreamType(int32_t type);

// Stream i (0-based) of the definition by its pattern code.
int32_t ChannelDefStreamType(DbApgChannelDefinition* definition, int32_t i);
uint16_t ChannelDefStreamScid(DbApgChannelDefinition* definition, int32_t i);
int32_t ChannelDefStreamLanguage(DbApgChannelDefinition* definition, int32_t i);
// Pattern 127 only: a new reference to the text, or null.
ref<ZelString> ChannelDefStreamAboutText(DbApgChannelDefinition* definition, int32_t i);
ref<ZelString> ChannelDefStreamServiceLabel(DbApgChannelDefinition* definition, int32_t i);

// The (n+1)-th audio stream whose type is `type` (0: any audio) and whose
// language is `language` (0: any). None: SCID 0xFFFF, type 0, language 0,
// errSatNoStream.
ZelStatus FindStream(DbApgChannelDefinition* definition, int32_t n, int32_t type, int32_t language, uint16_t* scid,
                     int32_t* foundType, int32_t* foundLanguage);
// AC-3 in the language, English, any (when *ac3 is set; *ac3 becomes
// whether one was found), then standard audio in the same order.
ZelStatus FindAudioScid(DbApgChannelDefinition* definition, int32_t language, int32_t* ac3, uint16_t* scid,
                        int32_t* type, int32_t* foundLanguage);
// The first stream of type 2 (0xC7); none: 0xFFFF and errSatNoStream.
ZelStatus FindVideoScid(DbApgChannelDefinition* definition, uint16_t* scid, int32_t* type);
ZelStatus FindStreamC7Scid(DbApgChannelDefinition* definition, uint16_t* scid, int32_t* type);
int32_t ChannelHasAc3(DbApgChannelDefinition* definition);
// Whether the first stream with the SCID is AC-3.
bool IsAc3Scid(DbApgChannelDefinition* definition, uint16_t scid);
// The audio streams in order, at most `maximum`; labels may be null
// (the caller owns the references it is given). errSatNoStream when none.
ZelStatus GetChannelAudioTracks(DbApgChannelDefinition* definition, int32_t maximum, int32_t* count, uint16_t* scids,
                                int32_t* types, int32_t* languages, ref<ZelString>* aboutTexts,
                                ref<ZelString>* serviceLabels);
// Drops what the box cannot play: patterns up to 124 keep everything when
// their first stream is playable; above 124 unplayable streams are removed.
// errSatNoStream with NumberOfStreams 0 when nothing playable remains.
ZelStatus CheckChannelDefinitionStreams(DbApgChannelDefinition* definition);

// "English", ..., "NotApplicable" for 0, "???" for others; a new string.
ref<ZelString> Iso639ToLanguageName(int32_t code, ZelMempool* pool);

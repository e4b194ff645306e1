#pragma once
// The offer form: a showcase or package item's LeadGeneration shown as a
// menu of at most ten choices. A submit choice (kind 1) records the
// viewer's request for more about the offer as one "commerce_lead" line of
// "/var/log/commlog", which the daily service call uploads; an information
// choice (3) shows its message and returns to the menu; an exit choice (2)
// closes the form. Each showing of the menu and each choice is posted as
// activity event 0x0017002d. The form keeps nothing itself.
#include <cstdint>
#include <string>

#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class ImageCacheItem;
class ZelMempool;

constexpr int32_t kLeadKindSubmit = 1;
constexpr int32_t kLeadKindExit = 2;
constexpr int32_t kLeadKindInfo = 3;
constexpr int32_t kLeadMaxChoices = 10;
constexpr uint32_t kLeadGenEvent = 0x0017002d;

// One choice as the form holds it; all empty at start.
struct LeadChoice {
  int32_t kind = 0;
  ref<ZelString> messageText;
  ref<ZelString> choiceText;
  ref<ZelString> leadId;
  ref<ZelString> messageTitle;
};

// What LoadLeadGeneration read of the offer.
struct LeadOffer {
  ref<ImageCacheItem> banner;
  ref<ZelString> description;
  LeadChoice choices[kLeadMaxChoices + 1];
  int32_t count = 0;
  int32_t optIn = 1;
  int32_t parentalControl = 1;
  ref<ZelString> title;
  ref<ZelString> name;
};

// Runs the form over the offer; true when a lead was logged. *globalKey is
// set when a global key closed one of its dialogs (the key acts after it).
// The source texts name the promotion the viewer came through.
bool RunLeadGenerationForm(const DbObjId& offer, ZelMempool* pool, int32_t* globalKey, ZelString* sourceType,
                           ZelString* sourceName);
// Reads the offer in one retried job; true when it could be read and one of
// its choices closes the form.
bool LoadLeadGeneration(const DbObjId& offer, ZelMempool* pool, LeadOffer* out);
// The menu; the chosen index (2 when a global key closed it or the answer
// is out of range).
int32_t ShowLeadMenu(const LeadOffer& offer, int32_t* globalKey);
void ShowLeadMessage(ZelString* title, ZelString* text, int32_t quiet, int32_t information, int32_t* globalKey);
// Activity event 0x0017002d: the offer and the index (-1 before the menu).
void PostLeadGenEvent(const DbObjId& offer, int32_t index);

// A field of a "KEY=VALUE" line: a missing or empty text reads "unknown";
// blanks, "=", "|" and line ends become "_" so that a downloaded text cannot
// add or split fields.
std::string LeadFieldText(const char* text);

// Appends "LEADID=%s SRCTYPE=%s SRCNAME=%s" (each a LeadFieldText) with the
// box's time-zone offset and daylight-saving flag. An offer whose LeadOptIn
// is 0 logs nothing: the answer is false then, true when the line was sent.
bool LogLeadRequest(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn);
// The same with the zone given (offset in seconds, daylight-saving flag).
bool LogLeadRequestInZone(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn,
                          int32_t offsetSeconds, int32_t applyDst);

// The offer form's commerce record.
#include "ui/recordings/leadgenerationform.h"

#include "db/cache/dbjob.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbimage.h"
#include "db/schema/dbleadgeneration.h"
#include "db/schema/dbleadgenmenuitem.h"
#include "events/evtevent.h"
#include "graphics/imagecache.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/commlog.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/screenbase.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/showcasecontext.h"

// Makes a value fit for the space-separated KEY=value line in LogLeadRequestInZone. Blanks, tabs,
// '=', '|' and line ends each become one underscore, so a value can neither split into two fields
// nor start a new line: "a b=c" becomes "a_b_c". Null and empty text both give "unknown", so no
// field is left without a value.
std::string LeadFieldText(const char* text) {
  if (!text || !*text) return "unknown";
  std::string out(text);
  for (char& c : out)
    if (c == ' ' || c == '\t' || c == '=' || c == '|' || c == '\n' || c == '\r') c = '_';
  return out;
}

// Looks up the zone offset and daylight setting, then leaves the writing to LogLeadRequestInZone.
// The opt-in test comes first, so neither is looked up for a request that will not be logged.
bool LogLeadRequest(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn) {
  if (optIn == 0) return false;
  return LogLeadRequestInZone(leadId, sourceType, sourceName, optIn, GetTimeZoneOffset(1), FDaylightSavings(1));
}

// Takes the zone as arguments instead of looking it up, and repeats the opt-in test because it can
// be called directly. True means the record was handed to the commerce log.
bool LogLeadRequestInZone(const char* leadId, const char* sourceType, const char* sourceName, int32_t optIn,
                          int32_t offsetSeconds, int32_t applyDst) {
  // The viewer did not agree to be contacted about this offer.
  if (optIn == 0) return false;
  // The cleaned strings are temporaries that live until the end of this statement, which keeps the
  // c_str pointers valid during the call.
  ZelCommerceLog(offsetSeconds, applyDst, "LEADID=%s SRCTYPE=%s SRCNAME=%s",
                 LeadFieldText(leadId).c_str(), LeadFieldText(sourceType).c_str(), LeadFieldText(sourceName).c_str());
  return true;
}

namespace {

constexpr RmId kDefaultTitle = 0x20298;
constexpr RmId kDefaultDescription = 0x20299;
constexpr RmId kSubmitTitle = 0x2029b;
constexpr RmId kSubmitText = 0x2029c;
constexpr RmId kInfoTitle = 0x202a1;
constexpr RmId kInfoText = 0x202a2;
constexpr RmId kLockText = 0x202a5;
constexpr RmId kMessageChoice = 0x202a6;

const UiResourceText kTexts[] = {
    {kDefaultTitle, "Special Offer"},
    {kDefaultDescription, "Choose an option below."},
    {kSubmitTitle, "Thank You"},
    {kSubmitText, "Your request will be sent the next time your recorder makes its daily call."},
    {kInfoTitle, "More Information"},
    {kInfoText, "More information about this offer."},
    {kLockText, "Requests for offers are locked. "},
    {kMessageChoice, "OK"},
};
// Registers the table during static initialization. The row count comes from sizeof, so a row
// added above is included without another change.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

ref<ZelString> Literal(ZelMempool* pool, const char* text) {
  ref<ZelString> out;
  ZelString::Create(&out, pool, text);
  return out;
}

// The attribute when present, else the fallback.
ref<ZelString> Or(bool has, const ref<ZelString>& value, ref<ZelString> fallback) { return has ? value : fallback; }

// Reads one menu item, calling the getter of an optional attribute only when the attribute is
// present. A missing one gets a fallback chosen by kind: a submit item without a menu id has
// "Submit" as its lead id, an info item without a title gets kInfoTitle, and a kind that is
// neither gets the literal texts.
ZelStatus LoadChoice(DbLeadGenMenuItem* item, ZelMempool* pool, LeadChoice* out) {
  out->kind = item->GetAction();
  item->GetDisplayName(&out->choiceText);
  ref<ZelString> description, menuId, title;
  if (item->HasDescription()) item->GetDescription(&description);
  if (item->HasMenuId()) item->GetMenuId(&menuId);
  if (item->HasTitle()) item->GetTitle(&title);
  const bool info = out->kind == kLeadKindInfo, submit = out->kind == kLeadKindSubmit;
  out->messageText = Or(item->HasDescription(), description,
                        info ? RmGetString(kInfoText) : submit ? RmGetString(kSubmitText) : Literal(pool, "No Default Text"));
  out->leadId = Or(item->HasMenuId(), menuId, Literal(pool, submit ? "Submit" : "NoDefaultText"));
  out->messageTitle = Or(item->HasTitle(), title,
                         info ? RmGetString(kInfoTitle) : submit ? RmGetString(kSubmitTitle) : Literal(pool, "No Default Text"));
  return kZelOk;
}

// The body of the job that LoadLeadGeneration retries. It clears the result first, so nothing from
// a failed attempt survives into the next one.
ZelStatus LoadNoRetry(const DbObjId& id, ZelMempool* pool, LeadOffer* out) {
  *out = LeadOffer();
  ref<DbLeadGeneration> offer;
  if (ZelStatus s = DbLeadGeneration::Fetch(id, &offer)) return s;
  offer->GetName(&out->name);
  ref<ZelString> text;
  if (offer->HasLeadTitle()) offer->GetLeadTitle(&text);
  out->title = Or(offer->HasLeadTitle(), text, RmGetString(kDefaultTitle));
  // The banner is optional, but once the offer names one, failing to fetch its object fails the
  // whole load. Without one, banner stays null and ShowLeadMenu shows the title instead.
  if (offer->HasLeadBanner()) {
    ref<DbImage> image;
    if (ZelStatus s = offer->GetLeadBannerObject(&image)) return s;
    out->banner = RmGetImageByFile(image->GetFile(), image->GetFormat());
  }
  // The variable still holds the title from above, so it is dropped before being reused for the
  // description.
  text = nullptr;
  if (offer->HasLeadDescriptionText()) offer->GetLeadDescriptionText(&text);
  out->description = Or(offer->HasLeadDescriptionText(), text, RmGetString(kDefaultDescription));
  out->optIn = offer->GetLeadOptIn();
  out->parentalControl = offer->GetLeadParentalControl();
  out->count = offer->GetLeadMenuItemsCount();
  for (int32_t i = 0; i < out->count && i < kLeadMaxChoices; i++) {
    ref<DbLeadGenMenuItem> item;
    if (ZelStatus s = offer->GetLeadMenuItemsObject(i, &item)) return s;
    if (ZelStatus s = LoadChoice(item.get(), pool, &out->choices[i])) return s;
  }
  // The loop filled at most kLeadMaxChoices entries. Lowering the count to match keeps later loops
  // over choices inside the array.
  if (out->count > kLeadMaxChoices) out->count = kLeadMaxChoices;
  return kZelOk;
}

// Gives 1 when there is no context manager or no current screen, so callers add their extra dialog
// flag only if a screen answers 0.
int32_t FCurrentWantsLoopset() {
  ContextManager* contexts = GetContextManager();
  BaseContext* current = contexts ? contexts->GetCurrentContext() : nullptr;
  return current ? current->FWantsLoopset() : 1;
}

int32_t DialogSeconds() { return RmGetInteger(kRmDialogTimeout); }

}  // namespace

// Succeeds only if the offer loads and has an exit choice among those kept. An offer with no
// choices is therefore refused too.
bool LoadLeadGeneration(const DbObjId& offer, ZelMempool* pool, LeadOffer* out) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus { return LoadNoRetry(offer, pool, out); });
  if (status) {
    ZelLog(0, 6, "LeadGen", "LoadLeadGeneration, err: %s", ZelErrorName(status));
    return false;
  }
  // The form's loop shows the menu again after information or a refused unlock, so an offer
  // without an exit item would leave the viewer no menu item for declining.
  for (int32_t i = 0; i < out->count; i++)
    if (out->choices[i].kind == kLeadKindExit) return true;
  return false;
}

// Reports a step of the form to the context manager: the two halves of the offer's id, then the
// index, which is -1 just before the menu opens. Without a context manager the event is dropped.
void PostLeadGenEvent(const DbObjId& offer, int32_t index) {
  ContextManager* contexts = GetContextManager();
  if (!contexts) return;
  EvtEvent e(kLeadGenEvent);
  e.SetWord(1, offer.idFile);
  e.SetWord(2, static_cast<uint32_t>(offer.idSubobject));
  e.SetWord(3, static_cast<uint32_t>(index));
  contexts->PostEvent(e);
}

// Runs the menu once and returns the chosen item's index in offer.choices. A global key is
// reported through globalKey, which callers must test before they use the index.
int32_t ShowLeadMenu(const LeadOffer& offer, int32_t* globalKey) {
  *globalKey = 0;
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return kLeadMaxChoices;
  const TextStyle header{DialogHeaderRect, kTextFontFranklin, 48, 0, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
  // The description's rectangle depends on the number of choices: its last value is 350 for one,
  // 338 for two and 314 for three or more.
  Rect box(75, 150, 600, 350);
  if (offer.count == 2) box = Rect(75, 138, 600, 338);
  if (offer.count > 2) box = Rect(75, 138, 600, 314);
  const TextStyle description{box, kTextFontFranklin, 24, 1, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
  const bool banner = offer.banner != nullptr;
  // A banner replaces the header: the header style is passed as null, and the title is not set
  // below.
  dialogs->InitDialog(banner ? nullptr : &header, nullptr, &description, nullptr, offer.count, nullptr,
                      DialogControl::kKindChoice, 0, 0, offer.banner.get());
  if (DialogControl* dialog = dialogs->GetDialog()) {
    if (!banner) dialog->SetHeaderText(offer.title.get());
    dialog->SetDescriptionText(offer.description.get());
  }
  int32_t exitIndex = -1;
  for (int32_t i = 0; i < offer.count; i++) {
    // The item's value is its array index, so the dialog's answer can index choices directly.
    dialogs->AddMenuItem(offer.choices[i].choiceText.get(), i);
    if (exitIndex < 0 && offer.choices[i].kind == kLeadKindExit) exitIndex = i;
  }
  dialogs->SetInitialSelection(0);
  // The default result is the first exit item, while the highlight starts on item 0. With info,
  // submit and exit in that order, the default is 2.
  dialogs->SetDefaultResult(exitIndex < 0 ? 0 : exitIndex);
  const int32_t flags = FCurrentWantsLoopset() == 0 ? 0x45 : 0x41;
  int32_t answer = dialogs->RunDialog(DialogSeconds(), 1, flags, globalKey);
  if (*globalKey || answer < 0 || answer >= offer.count) return 2;
  return answer;
}

// Shows a message with a single button. The dialog's answer is ignored, so globalKey is the only
// thing the caller learns.
void ShowLeadMessage(ZelString* title, ZelString* text, int32_t quiet, int32_t information, int32_t* globalKey) {
  *globalKey = 0;
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  const TextStyle header{DialogHeaderRect, kTextFontFranklin, 48, 0, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
  const TextStyle body{Rect(75, 150, 600, 350), kTextFontFranklin, 24, 1, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
  dialogs->InitDialog(&header, nullptr, &body, nullptr, 1, nullptr, DialogControl::kKindChoice, 0, 0, nullptr);
  if (DialogControl* dialog = dialogs->GetDialog()) {
    dialog->SetHeaderText(title);
    dialog->SetDescriptionText(text);
  }
  dialogs->AddMenuItem(RmGetString(kMessageChoice).get(), 0);
  dialogs->SetInitialSelection(0);
  dialogs->SetDefaultResult(0);
  int32_t flags = 0;
  if (information) flags |= DialogManager::kInfoDialog;
  if (quiet) flags |= DialogManager::kNoSound;
  if (FCurrentWantsLoopset() == 0) flags |= DialogManager::kClearCancels;
  dialogs->RunDialog(DialogSeconds(), 1, flags, globalKey);
}

// Repeats the menu until the viewer exits, submits or presses a global key. True means a lead was
// logged; a submission with opt-in 0 still shows its message but returns false.
bool RunLeadGenerationForm(const DbObjId& offer, ZelMempool* pool, int32_t* globalKey, ZelString* sourceType,
                           ZelString* sourceName) {
  // The form takes over the two texts for its run.
  ref<ZelString> type(sourceType), name(sourceName);
  *globalKey = 0;
  ContextManager* contexts = GetContextManager();
  // Without a screen and its dialogs nothing could ever close the menu.
  if (!contexts || !contexts->GetCurrentContext() || !GetDialogManager()) return false;
  LeadOffer loaded;
  if (!LoadLeadGeneration(offer, pool, &loaded)) return false;
  for (;;) {
    PostLeadGenEvent(offer, -1);
    int32_t index = ShowLeadMenu(loaded, globalKey);
    PostLeadGenEvent(offer, index);
    // Tested before the index is used, because ShowLeadMenu returns 2 for a global key whatever
    // was highlighted.
    if (*globalKey) return false;
    const LeadChoice& choice = loaded.choices[index];
    if (choice.kind == kLeadKindExit) return false;
    if (choice.kind == kLeadKindInfo) {
      ShowLeadMessage(choice.messageTitle.get(), choice.messageText.get(), 1, 1, globalKey);
      if (*globalKey) return false;
      // Information does not end the form; the menu opens again, with a new -1 event.
      continue;
    }
    if (choice.kind != kLeadKindSubmit) continue;
    ref<UserBroker> broker;
    PVRGlobals::GetUserBroker(&broker);
    // In lock state 1 the request goes on only if the unlock dialog returns 1. Any other result
    // leads back to the menu with nothing logged.
    if (broker && broker->GetLockState() == 1) {
      ref<ZelString> message = ContextUtil::BuildLockMessage(pool, kLockText, 0, 1);
      if (ContextUtil::RunUnlockDialog(pool, message.get(), 1, 0) != 1) continue;
    }
    // The confirmation comes before logging, so a global key pressed here ends the form without a
    // record.
    ShowLeadMessage(choice.messageTitle.get(), choice.messageText.get(), 0, 0, globalKey);
    if (*globalKey) return false;
    return LogLeadRequest(choice.leadId ? choice.leadId->Utf8() : nullptr, type ? type->Utf8() : nullptr,
                          name ? name->Utf8() : nullptr, loaded.optIn);
  }
}

namespace {

// The showcase and package screens' offer items: 1 when a lead was logged.
int32_t RunOfferFromShowcase(const DbObjId& offer, ZelMempool* pool, const ZelString* sourceType,
                             const ZelString* sourceName) {
  int32_t globalKey = 0;
  // The form takes non-const strings while this callback receives const ones, so new strings are
  // built from their text. The local references keep them alive during the call.
  ref<ZelString> type = new (pool) ZelString(sourceType ? sourceType->Utf8() : "");
  ref<ZelString> name = new (pool) ZelString(sourceName ? sourceName->Utf8() : "");
  return RunLeadGenerationForm(offer, pool, &globalKey, type.get(), name.get()) ? 1 : 0;
}

// Its one static instance installs RunOfferFromShowcase during static initialization, so the
// screens can reach the form through the registered runner.
struct InstallOfferFormRunner {
  InstallOfferFormRunner() { SetOfferFormRunner(RunOfferFromShowcase); }
} gInstallOfferFormRunner;

}  // namespace

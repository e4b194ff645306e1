// The setup's upgrades: the service-info subobject of version 2, and the
// old settings of "/Setup" and its service info that version 5 moved into
// the configuration objects.
#include <string>

#include "db/core/dbdatabase.h"
#include "db/core/dbstatus.h"
#include "db/maintenance/dbupgrademethods.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"

namespace dbupgrade {

namespace {

constexpr uint16_t kSetup = 43;
constexpr uint16_t kServiceInfo = 61;

enum Kind : char { kInt = 'i', kString = 's', kList = 'l' };

struct Move {
  const char* from;
  const char* to;
  Kind kind;
};

void RunMoves(DbObject* from, DbObject* to, const Move* moves, int32_t count) {
  for (int32_t i = 0; i < count && moves[i].from; i++) {
    DbAttrId f = A(from->GetType(), moves[i].from), t = A(to->GetType(), moves[i].to);
    if (moves[i].kind == kInt) MoveInt(from, f, to, t);
    else if (moves[i].kind == kString) MoveString(from, f, to, t);
    else MoveStringList(from, f, to, t);
  }
}

// The service info the setup names; null without a reference.
ZelStatus OpenServiceInfo(ZelMempool* pool, DbObject* setup, ref<DbObject>* out) {
  *out = nullptr;
  bool set = false;
  DbObjId id = setup->GetObjIdIfSet(A(kSetup, "ServiceInfoOBSOLETE"), &set);
  return set ? DbDatabase::OpenObjectByObjId(pool, id, out) : kZelOk;
}

// One configuration object: the setup's moves, then its service info's.
template <size_t N, size_t M>
ZelStatus MoveSettings(ZelMempool* pool, DbObject* setup, const char* path, uint16_t type, const Move (&fromSetup)[N],
                       const Move (&fromInfo)[M], ref<DbObject>* config, ref<DbObject>* info) {
  ZelStatus err = OpenOrCreate(pool, path, type, config);
  if (err) return err;
  RunMoves(setup, config->get(), fromSetup, N);
  if (M == 0 || (fromInfo[0].from == nullptr)) return kZelOk;
  if ((err = OpenServiceInfo(pool, setup, info))) return err;
  if (*info) RunMoves(info->get(), config->get(), fromInfo, M);
  return kZelOk;
}

const Move kNone[] = {{nullptr, nullptr, kInt}};

}  // namespace

ZelStatus OpenOrCreate(ZelMempool* pool, const char* path, uint16_t type, ref<DbObject>* out) {
  ZelStatus err = DbDatabase::OpenObject(pool, path, out);
  if (err == errDbNotFound) err = DbDatabase::CreateObject(pool, type, out);
  return err;
}

void MoveInt(DbObject* from, DbAttrId fromAttr, DbObject* to, DbAttrId toAttr) {
  bool set = false;
  int32_t v = from->GetIntIfSet(fromAttr, &set);
  if (!set) return;
  to->SetInt(toAttr, v);
  from->RemoveInt(fromAttr, v);
}

void MoveString(DbObject* from, DbAttrId fromAttr, DbObject* to, DbAttrId toAttr) {
  const char* v = from->GetStringIfSet(fromAttr);
  if (!v) return;
  std::string copy = v;
  to->SetStringUtf8(toAttr, copy.c_str());
  from->RemoveString(fromAttr, copy.c_str());
}

void MoveStringList(DbObject* from, DbAttrId fromAttr, DbObject* to, DbAttrId toAttr) {
  if (from->GetCount(fromAttr) == 0) return;
  ZelCoreArray values(DbDatabase::GetMempool(), kOwnerDatabase);
  from->GetStringList(fromAttr, &values);
  to->SetStringList(toAttr, values);
  from->RemoveAttribute(fromAttr);
}

ZelStatus SetupMarkUpgradedFrom1_3(ZelMempool* pool, DbObject* setup) {
  DbAttrId complete = A(kSetup, "CompleteOBSOLETE");
  if (One(setup, complete, 0) != 1) return kZelOk;
  setup->SetInt(complete, 7);
  ref<DbObject> history;
  ZelStatus err = OpenOrCreate(pool, "/State/UpdateHistory", 103, &history);
  if (err) return err;
  history->SetInt(A(103, "WasUpgradedFrom1_3"), 1);
  return kZelOk;
}

ZelStatus SetupAddServiceInfo(ZelMempool* pool, DbObject* setup) {
  DbAttrId infoAttr = A(kSetup, "ServiceInfoOBSOLETE");
  ref<DbObject> info;
  ZelStatus err = setup->GetCount(infoAttr) == 0 ? DbDatabase::CreateSubobject(pool, kServiceInfo, setup, &info)
                                                 : setup->GetObject(infoAttr, 0, &info);
  if (err) return err;
  if (setup->GetCount(infoAttr) == 0) setup->AddObject(infoAttr, info.get());
  DbAttrId last = A(kSetup, "LastSuccessCallOBSOLETE");
  if (setup->GetCount(last) > 0) info->SetInt(A(kServiceInfo, "LastSuccessPGDCallOBSOLETE"), setup->GetInt(last));
  return kZelOk;
}

ZelStatus SetupToAvConfig(ZelMempool* pool, DbObject* setup) {
  static const Move moves[] = {
      {"AlternateBitratesOBSOLETE", "AlternateBitrates", kInt}, {"AspectRatioOBSOLETE", "AspectRatio", kInt},
      {"AudioLanguageOBSOLETE", "AudioLanguage", kInt},         {"AudioSourceOBSOLETE", "AudioSource", kInt},
      {"DolbyDigitalOBSOLETE", "DolbyDigital", kInt},           {"RFOutputChannelOBSOLETE", "RfOutputChannel", kInt},
      {"SoundVolumeOBSOLETE", "SoundVolume", kInt},             {"TunerCountOBSOLETE", "TunerCount", kInt},
      {"RecordQualityOBSOLETE", "RecordQuality", kInt}};
  ref<DbObject> av, info;
  ZelStatus err = MoveSettings(pool, setup, "/State/AvConfig", 133, moves, kNone, &av, &info);
  if (err) return err;
  DbAttrId oldAttr = A(kSetup, "ScartSettingsOBSOLETE"), newAttr = A(133, "ScartSettings");
  if (setup->GetCount(oldAttr) == 0) return kZelOk;
  ref<DbObject> old, scart;
  if ((err = setup->GetObject(oldAttr, 0, &old))) return err;
  if (av->GetCount(newAttr) > 0) return kZelOk;  // the new settings win
  if ((err = DbDatabase::CreateSubobject(pool, 102, av.get(), &scart))) return err;
  static const Move scartMoves[] = {{"AuxInput", "AuxInput", kInt},
                                    {"AutoVcrBypass", "AutoVcrBypass", kInt},
                                    {"TvOutput", "TvOutput", kInt},
                                    {"TvScartCtrlActive", "TvScartCtrlActive", kInt},
                                    {"TvAudioLevel", "TvAudioLevel", kInt}};
  RunMoves(old.get(), scart.get(), scartMoves, 5);
  av->SetObject(newAttr, scart.get());
  setup->RemoveObject(oldAttr, old.get());
  return kZelOk;
}

ZelStatus SetupToGeneralConfig(ZelMempool* pool, DbObject* setup) {
  static const Move moves[] = {{"CompleteOBSOLETE", "Complete", kInt},
                               {"DisableAutoRecOBSOLETE", "DisableAutoRec", kInt},
                               {"BannerTimeoutOBSOLETE", "BannerTimeout", kInt},
                               {"AdvancedThemeOBSOLETE", "AdvancedTheme", kInt},
                               {"RemoteAddressOBSOLETE", "RemoteAddress", kInt},
                               {"VCRIrCodeNumOBSOLETE", "VcrIrCodeNum", kInt}};
  ref<DbObject> config, info;
  return MoveSettings(pool, setup, "/State/GeneralConfig", 134, moves, kNone, &config, &info);
}

ZelStatus SetupToPhoneConfig(ZelMempool* pool, DbObject* setup) {
  static const Move moves[] = {{"LastCallAttemptOBSOLETE", "LastCallAttemptSecInDay", kInt},
                               {"LastSuccessCallOBSOLETE", "LastSuccessCallSecInDay", kInt},
                               {"LastCallStatusOBSOLETE", "LastCallStatus", kString},
                               {"NextCallAttemptOBSOLETE", "NextCallAttemptSecInDay", kInt},
                               {"DialPrefixOBSOLETE", "DialPrefix", kString},
                               {"DialMethodOBSOLETE", "DialMethod", kInt},
                               {"InventoryFileOBSOLETE", "InventoryFile", kString},
                               {"DialHookCheckOBSOLETE", "DialHookCheck", kInt},
                               {"DialToneCheckOBSOLETE", "DialToneCheck", kInt},
                               {"CallWaitingPrefixOBSOLETE", "CallWaitingPrefix", kString}};
  static const Move fromInfo[] = {{"CallInProgressOBSOLETE", "CallInProgress", kInt},
                                  {"DialConfigOBSOLETE", "DialConfig", kString},
                                  {"DialInNumOBSOLETE", "DialInNum", kString},
                                  {"DialInAreaCodeOBSOLETE", "DialInAreaCode", kString},
                                  {"DialInPrefixOBSOLETE", "DialInPrefix", kString},
                                  {"LocalAreaCodeOBSOLETE", "LocalAreaCode", kString},
                                  {"LastDialInUpdateTimeOBSOLETE", "LastDialInUpdateDate", kInt},
                                  {"AuthTollFreeOBSOLETE", "AuthTollFree", kInt},
                                  {"TollFreeNumOBSOLETE", "TollFreeNum", kString},
                                  {"CallStatusInfoOBSOLETE", "CallStatusInfo", kString},
                                  {"LastSuccessPGDCallOBSOLETE", "LastSuccessPgdCallSecInDay", kInt}};
  ref<DbObject> config, info;
  return MoveSettings(pool, setup, "/State/PhoneConfig", 135, moves, fromInfo, &config, &info);
}

ZelStatus SetupToLocationConfig(ZelMempool* pool, DbObject* setup) {
  static const Move moves[] = {{"PostalCodeOBSOLETE", "PostalCode", kString},
                               {"TimeZoneOBSOLETE", "TimeZoneOld", kInt},
                               {"DaylightSavingsPolicyOBSOLETE", "DaylightSavingsPolicy", kInt}};
  ref<DbObject> config, info;
  return MoveSettings(pool, setup, "/State/LocationConfig", 136, moves, kNone, &config, &info);
}

ZelStatus SetupToVismoraState(ZelMempool* pool, DbObject* setup) {
  static const Move moves[] = {{"DemoModeOBSOLETE", "DemoMode", kInt}};
  ref<DbObject> config, info;
  return MoveSettings(pool, setup, "/State/Vismora", 84, moves, kNone, &config, &info);
}

ZelStatus SetupToArmConfig(ZelMempool* pool, DbObject* setup) {
  static const Move moves[] = {{"ThumbsLogMagicNumberOBSOLETE", "ThumbsLogMagicNumber", kInt},
                               {"SetupDateOBSOLETE", "SetupDate", kInt}};
  static const Move fromInfo[] = {{"ForceBackhaulOBSOLETE", "ForceBackhaul", kInt},
                                  {"PublicLogFilterOBSOLETE", "PublicLogFilter", kString},
                                  {"BackhaulDataOnOBSOLETE", "BackhaulDataOn", kInt},
                                  {"PersonalDataOnOBSOLETE", "PersonalDataOn", kInt},
                                  {"ClientTokenOBSOLETE", "ClientToken", kString},
                                  {"LastPrivBackhaulOBSOLETE", "LastPrivateBackhaul", kInt}};
  ref<DbObject> config, info;
  return MoveSettings(pool, setup, "/State/ArmConfig", 137, moves, fromInfo, &config, &info);
}

ZelStatus SetupToServiceConfig(ZelMempool* pool, DbObject* setup) {
  static const Move fromInfo[] = {{"SwSystemNameOBSOLETE", "SwSystemName", kString},
                                  {"DataGroupListOBSOLETE", "DataGroupList", kList},
                                  {"SequenceCookieOBSOLETE", "SequenceCookie", kString}};
  ref<DbObject> config, info;
  ZelStatus err = MoveSettings(pool, setup, "/State/ServiceConfig", 140, kNone, fromInfo, &config, &info);
  if (!err && info) setup->RemoveObject(A(kSetup, "ServiceInfoOBSOLETE"), info.get());
  return err;
}

}  // namespace dbupgrade

#pragma once
// The values the ident reports, each read from the database into one line
// of text. None fails its caller: a value that cannot be read stays empty
// (logged) and the ident is still sent.
#include <cstdint>
#include <string>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// "|A|B" of the service configuration's data groups; "" for none.
void BuildDataGroupList(ref<ZelString>* out, ZelMempool* pool);

// The data sets of "/DataSet": five named versions and six "%s-%ld|" lists.
class DataSetIndex {
 public:
  // REQUIRES: inside a call request, a database.
  explicit DataSetIndex(ZelMempool* pool);
  ZelStatus Build();

  ZelMempool* pPoolM;
  ref<ZelString> irdbVersion, genreVersion, logoVersion, affiliationVersion, showcaseVersion;
  ref<ZelString> premiumShowcases, captureRequests, menuItems, collabData, signedFiles, otherDatasets;
};

// The box's location: "%s-%ld" of the postal code and its object's
// version, and on a satellite source "|DBS~xx-%ld" of the satellite one.
class LocationId {
 public:
  // REQUIRES: inside a call request, a database.
  explicit LocationId(ZelMempool* pool);
  ZelStatus Build();
  // Marks erased every "/PostalCode/DBS..." object but keep (null: all),
  // each in a retried job. REQUIRES: no job.
  static ZelStatus EraseDbsPostalCodes(ZelMempool* pool, const char* keep);
  static void EraseAllDbsPostalCodes(ZelMempool* pool);

  ZelMempool* pPoolM;
  ref<ZelString> postalCode;
  ref<ZelString> locationId;

 private:
  std::string keepM;  // the satellite location in use
};

// The installed software: "%s-%ld|" of every system, module and resource
// group with a server id and version, and the active system's name.
class SoftwareDesc : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool), a database.
  explicit SoftwareDesc(int32_t fullDescription);
  ~SoftwareDesc() override;

  void Build();
  const char* GetDescription();
  const char* GetBackgrounds();
  // "mainline" when no name is known, or for "local" with substituteLocal.
  const char* GetSwVerName(int32_t substituteLocal);

 private:
  int32_t fFullM;
  int32_t fBuiltM = 0;
  ref<ZelString> descriptionM;
  ref<ZelString> activeNameM;
  ref<ZelString> backgroundsM;
};

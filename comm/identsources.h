#pragma once
// The values the ident reports, each read from the database into one line
// of text. None fails its caller: a value that cannot be read stays empty
// (logged) and the ident is still sent.
#include <cstdint>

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

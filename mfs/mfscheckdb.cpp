#include "mfs/mfscheckdb.h"

namespace {

// No object database is linked yet: nothing about the schema is known.
class MfsCheckNoDatabase : public MfsCheckDatabase {
 public:
  bool ChecksSchema() const override { return false; }
  ZelStatus AttachThread(ZelMempool*) override { return kZelOk; }
  void ReleaseThread() override {}
  ZelStatus Validate(uint32_t, const uint8_t*, uint32_t) override { return kZelOk; }
  ZelStatus PathNames(ZelMempool*, uint32_t, std::vector<std::string>*) override { return kZelOk; }
  bool ObjectTypeName(ZelMempool*, uint32_t, std::string*, int32_t*) override { return false; }
};

MfsCheckNoDatabase standInG;
MfsCheckDatabase* databaseG = &standInG;

}  // namespace

MfsCheckDatabase* MfsCheckTheDatabase() { return databaseG; }

void MfsCheckSetDatabase(MfsCheckDatabase* database) { databaseG = database ? database : &standInG; }

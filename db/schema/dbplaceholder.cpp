// The placeholder's own record and its detached form.
#include "db/core/dbactive.h"
#include "db/core/dbobject.h"
#include "db/schema/dbplaceholder.h"

namespace {
// The look-up number of a file's object under construction.
constexpr int32_t kUnderConstruction = -2;
}  // namespace

DbPlaceHolderData::DbPlaceHolderData() : tyConstructionM(0) {}
DbPlaceHolderData::~DbPlaceHolderData() = default;

void DbPlaceHolderData::Load(DbObject* object) {
  ref<DbObject> underConstruction;
  if (DbActive::OpenObject(Pool(), object->GetFsId(), kUnderConstruction, &underConstruction))
    tyConstructionM = 0;
  else
    tyConstructionM = underConstruction->GetType();
}

void DbPlaceHolderData::CloneFrom(const DbCachedData* other) {
  DbPlaceHolderBaseData::CloneFrom(other);
  tyConstructionM = static_cast<const DbPlaceHolderData*>(other)->tyConstructionM;
}

DbPlaceHolder::DbPlaceHolder(DbCachedData* data, int32_t enlist) : DbPlaceHolderBase(data, enlist) {}
DbPlaceHolder::~DbPlaceHolder() = default;

void DbPlaceHolder::NewDetached(ref<DbPlaceHolder>* out, ZelMempool* pool, uint32_t type) {
  ref<DbPlaceHolderData> data = new (pool) DbPlaceHolderData();
  data->InitNew();
  data->tyConstructionM = static_cast<uint16_t>(type);
  *out = new (pool) DbPlaceHolder(data.get(), 0);
}

uint16_t DbPlaceHolder::GetConstructionType() const {
  return static_cast<const DbPlaceHolderData*>(Data())->tyConstructionM;
}

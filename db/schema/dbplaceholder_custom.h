#pragma once
// Placeholders: the slice loader stores one for an object that a loaded
// object refers to before it has arrived. Their record also remembers the
// type of the object under construction in the placeholder's file.
#include <cstdint>

class DbObject;
class ZelMempool;

class DbPlaceHolderData : public DbPlaceHolderBaseData {
 public:
  DbPlaceHolderData();
  ~DbPlaceHolderData() override;
  // Only the type of the object under construction (0 when the file holds
  // none): identity, Bits flags and the server fields stay as they are.
  void Load(DbObject* object) override;
  // The generated copy, then tyConstructionM.
  void CloneFrom(const DbCachedData* other) override;

  // Fields in order.
  uint16_t tyConstructionM;
};

class DbPlaceHolder : public DbPlaceHolderBase {
 public:
  DbPlaceHolder(DbCachedData* data, int32_t enlist);
  ~DbPlaceHolder() override;

  // A placeholder in pool that is stored nowhere and belongs to no job;
  // its construction type is the low 16 bits of type.
  static void NewDetached(ref<DbPlaceHolder>* out, ZelMempool* pool, uint32_t type);
  // The type code of the object under construction, 0 for none.
  uint16_t GetConstructionType() const;
};

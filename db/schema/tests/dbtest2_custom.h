#pragma once
// Test2's handle class written by hand, as a type's own members are: it
// counts the saves it checked and hides the generated int setter of I.
// Included by the generated header only.

class DbTest2 : public DbTest2Base {
 public:
  using DbTest2Base::DbTest2Base;
  // Counts, and refuses with refuseG when it is set.
  ZelStatus PreSave() override;
  // Hides DbTest2Base::SetI (int): I from a decimal text.
  void SetI(const char* text);

  static inline int32_t preSavesG = 0;
  static inline ZelStatus refuseG = 0;
};

class DbTest2Data : public DbTest2BaseData {};

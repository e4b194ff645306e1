#pragma once
// The screen every registry row gets until its own arrives: it enters,
// shows its drawing screen and keeps the framework's default keys.
#include "ui/framework/screenbase.h"

class StandInContext : public VxContext {
 public:
  explicit StandInContext(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // The registry's class name for the row.
  const char* ClassName() const { return ContextClassName(GetContextId()); }
};

// The registry's factory for rows without a screen of their own.
ZelStatus MakeStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

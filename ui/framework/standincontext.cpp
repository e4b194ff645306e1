// Stand-in screens for registry rows whose screens come later.
#include "ui/framework/standincontext.h"

#include "graphics/vxosdscreen.h"

void StandInContext::Enter(ContextArgs*, int32_t, BaseContext*) {
  if (drawingM) drawingM->Update();
}

ZelStatus MakeStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) StandInContext(row);
  return 0;
}

// The interface's event source.
#include "ui/framework/vismoraeventsource.h"

#include "graphics/uilibglobals.h"

TvKeyCode VismoraEventSource::OnUserActivity(TvKeyCode code) {
  ZelTime now;
  now.SetNow();
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetLastUserActivity(now);
  return code;
}

UserSource* GetUserEventSource() {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ref<ZelCore> source = globals ? globals->GetInputSource() : nullptr;
  // The globals' reference outlives this one.
  return dynamic_cast<UserSource*>(source.get());
}

#pragma once
// The screen every registry row gets until its own arrives: it enters,
// shows a plain title made from its class's name and keeps the framework's
// default keys. The error screen's stand-in also shows the error record.
#include <string>

#include "ui/framework/screenbase.h"

class TextControl;

// A plain title for a screen that is not built yet: the words of its class's
// name ("SetupDoneContext" reads "Setup Done"), never the name itself.
std::string StandInTitle(const char* className);

class StandInContext : public VxContext {
 public:
  explicit StandInContext(const ContextRow* row);
  ~StandInContext() override;
  // Draws the title (StandInTitle) and shows the drawing screen.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // "id" and "class".
  void DumpState(ZelDumper* dumper) override;
  // The registry's class name for the row.
  const char* ClassName() const { return ContextClassName(GetContextId()); }

 protected:
  // Replaces the text of the control at line (0 the caption), made on first use.
  void DrawLine(int32_t line, const char* text);

 private:
  static constexpr int32_t kLines = 5;
  ref<TextControl> linesM[kLines];
};

// Row 31's stand-in: the title, text, detail and return id the context
// manager holds for the error screen.
class ErrorStandInContext : public StandInContext {
 public:
  explicit ErrorStandInContext(const ContextRow* row) : StandInContext(row) {}
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override;
  // Adds "title", "text", "detail" and "returnId".
  void DumpState(ZelDumper* dumper) override;
};

// The registry's factories for rows without a screen of their own.
ZelStatus MakeStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);
ZelStatus MakeErrorStandInContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row);

#pragma once
// The client's one way to run a shell command: the line is built in a
// fixed 1024-byte buffer, run through a pipe, and its output collected. Text
// from outside the box enters a line only through Quote, as one argument.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "comm/commlogger.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class CmdProc : public ZelCore {
 public:
  static constexpr int32_t kBufferSize = 1024;
  static constexpr int32_t kPathLimit = 128;

  // REQUIRES: made by operator new (size, pool).
  CmdProc(CommLogger* logger, int32_t logOutput, int32_t logCommand);
  ~CmdProc() override;

  // "'<root><command>' <args><redirection>" through the shell, the program
  // always one quoted word: 1 when it ran and exited 0, else 0. The root is
  // "KELU_ROOT" when useRoot is set.
  // Output lines (newlines dropped) are appended to *output when given and
  // no output file is named; with one, the shell writes there and a failed
  // command's file is appended to *output. A line that does not fit sets
  // "Buffer too small" and runs nothing.
  int32_t Execute(const char* command, int32_t useRoot, ref<ZelString>* output, const char* outFile,
                  int32_t append, const char* format, ...) __attribute__((format(printf, 7, 8)));
  int32_t ExecuteV(const char* command, int32_t useRoot, ref<ZelString>* output, const char* outFile,
                   int32_t append, const char* format, va_list args) __attribute__((format(printf, 7, 0)));
  int32_t Run(const char* command, int32_t useRoot, ref<ZelString>* output, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  int32_t RunToFile(const char* command, int32_t useRoot, ref<ZelString>* output, const char* outFile,
                    int32_t append, const char* format, ...) __attribute__((format(printf, 7, 8)));
  // The command under the root with text as its one (quoted) argument.
  int32_t RunChecked(const char* command, const char* text);
  int32_t Gzip(const char* file);
  // Appends the file's lines, newlines kept.
  void ReadFileInto(ref<ZelString>* output, const char* file);
  // directory + name (no separator): unlink's result, 0 for a joined path
  // over 128 characters.
  int32_t RemoveFile(const char* directory, const char* name);
  // Its size, -1 when it cannot be examined, 0 for a path over 128 characters.
  int32_t FileSize(const char* directory, const char* name);
  // A gzip copy at path + ".gz"; 0 or -1. The source stays.
  int32_t WriteZip(const char* path);

  // One shell word that stands for exactly text: single-quoted.
  static std::string Quote(const char* text);

  const char* GetErrorText() const { return pErrorM; }
  void SetLogOutput(int32_t flag) { fLogOutputM = flag; }
  void SetLogCommand(int32_t flag) { fLogCommandM = flag; }

 private:
  int32_t Put(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int32_t PutV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  const char* pErrorM = "";
  ref<CommLogger> loggerM;
  char* pBufferM;
  char* pWriteM;
  int32_t nBufferSizeM = kBufferSize;
  int32_t nSpaceM = kBufferSize;
  int32_t fLogOutputM;
  int32_t fLogCommandM;
};

// The box's log files: rotation to their "O" copies, the size limit, and
// the log sink told to reopen its files.
class LogHousekeeping {
 public:
  static constexpr int64_t kSizeLimit = 4000000;
  // Renames each current log to its "O" name, removes the HTTP logs, then
  // SignalSyslogd.
  static void RotateLogFiles(CommLogger* logger);
  // Deletes the file when over the limit (recorded "vrphonehome_logtrunc"):
  // 1 when it was over, else 0.
  static int32_t TruncateLogFiles(CommLogger* logger, const char* path, const char* swVersion);
  // TruncateLogFiles over the list; signals the sink when any was over.
  static void TruncateLogs(CommLogger* logger, const char* swVersion);
  // Signal 1 to every "syslogd" of the box, then the settling wait
  // (8 s; "COMM_SYSLOG_SETTLE_SECONDS" caps it).
  static void SignalSyslogd(CommLogger* logger);
};

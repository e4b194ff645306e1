/*
 * Runs shell commands for the communication code and looks after files and logs. A command is put
 * together piece by piece in one pool buffer that each run overwrites, started through popen, and
 * its output is logged, collected or sent to a file. The result of a run is 1 for success and 0
 * for failure, whereas most file helpers follow the 0 and -1 of the system calls. The log
 * functions at the end rename or delete oversized files and then make syslogd reopen its own.
 */
#include "comm/cmdproc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/commglobals.h"
#include "platform/kelupath.h"
#include "runtime/commlog.h"
#include "runtime/zelproclist.h"
#include "runtime/zelthread.h"
#include "runtime/zelwaitcap.h"

// The buffer comes from the object's pool, so the destructor hands it back with ZelFreeToPool. The
// space count is set anew by ExecuteV for each command.
CmdProc::CmdProc(CommLogger* logger, int32_t logOutput, int32_t logCommand)
    : ZelCore(kOwnerCommMisc), loggerM(logger), fLogOutputM(logOutput), fLogCommandM(logCommand) {
  pBufferM = new (Pool()) char[kBufferSize];
  pBufferM[0] = '\0';
  pWriteM = pBufferM;
}

CmdProc::~CmdProc() { ZelFreeToPool(pBufferM); }

// Inside single quotes the shell takes every character literally except the quote itself, so each
// one closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Null
// gives '', which is still one empty argument.
std::string CmdProc::Quote(const char* text) {
  std::string quoted = "'";
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\'')
      quoted += "'\\''";
    else
      quoted += *p;
  }
  return quoted + "'";
}

int32_t CmdProc::PutV(const char* format, va_list args) {
  int n = vsnprintf(pWriteM, static_cast<size_t>(nSpaceM), format, args);
  // vsnprintf returns the length it needed without the terminator, so with 10 bytes left 9
  // characters fit and 10 do not. On failure the partial piece is cut off again and the position
  // stays where it was.
  if (n < 0 || n + 1 > nSpaceM) {
    *pWriteM = '\0';
    pErrorM = "Buffer too small";
    return 0;
  }
  pWriteM += n;
  nSpaceM -= n;
  return 1;
}

int32_t CmdProc::Put(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t ok = PutV(format, args);
  va_end(args);
  return ok;
}

// Builds program, arguments and redirection in that order and runs them. Only the program and the
// output file are quoted here; the formatted arguments reach the shell as they are, so a caller
// must pass variable text through Quote, as RunChecked does.
int32_t CmdProc::ExecuteV(const char* command, int32_t useRoot, ref<ZelString>* output, const char* outFile,
                          int32_t append, const char* format, va_list args) {
  pWriteM = pBufferM;
  nSpaceM = nBufferSizeM;
  const char* root = useRoot ? getenv("KELU_ROOT") : nullptr;
  // The program is always one quoted word: a downloaded script's name, or a
  // root with blanks, can neither split it nor start another command.
  std::string program = Quote((std::string(root ? root : "") + (command ? command : "")).c_str());
  std::string redirect;
  // The order matters: stdout is pointed at the file first and stderr then follows it there. The
  // other way round, stderr would still go to the pipe.
  if (outFile) redirect = std::string(append ? " 1>>" : " 1>") + Quote(KeluPath(outFile).c_str()) + " 2>&1";
  else redirect = " 2>&1";
  // Leaves before the signal handling is changed, so there is nothing to restore.
  if (!Put("%s ", program.c_str()) || !PutV(format, args) || !Put("%s", redirect.c_str())) return 0;
  // Without fLogCommandM only the program name is logged, which keeps the arguments out of the
  // log.
  loggerM->Notice("About to execute: %s", fLogCommandM ? pBufferM : command);

  struct sigaction old, dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  // pclose must collect the child itself. If SIGCHLD were ignored, or a handler reaped children
  // first, the exit status would be lost. The setting is process-wide, so each path from here on
  // has to put the old one back.
  sigaction(SIGCHLD, &dfl, &old);
  int32_t result = 0;
  FILE* pipe = popen(pBufferM, "re");
  if (!pipe) {
    loggerM->ErrnoError("Failure to open pipe for command");
    sigaction(SIGCHLD, &old, nullptr);
    return 0;
  }
  char line[256];
  if (!outFile) {
    // Reads to the end of the output before pclose, so the child cannot stall on a full pipe.
    // Lines longer than 255 characters arrive in pieces, and since newlines are dropped, the
    // collected text runs together without separators.
    while (fgets(line, sizeof line, pipe)) {
      size_t n = strlen(line);
      if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
      if (fLogOutputM) loggerM->Notice("Command Output: %s", line);
      if (output) {
        // Created at the first line, so a silent command leaves a null output null.
        if (!*output) *output = new (Pool()) ZelString("");
        (*output)->Append(line);
      }
    }
  }
  int status = pclose(pipe);
  // Follows the shell's habit for death by signal: signal 9 is reported as 128 + 9 = 137. A failed
  // pclose gives -1, which also counts as failure.
  int exitStatus = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  if (exitStatus == 0) {
    loggerM->Notice("Command succeeded");
    result = 1;
  } else {
    loggerM->Error("Command: %s, failed: %d", fLogCommandM ? pBufferM : command, exitStatus);
    // Nothing came through the pipe in this case, so the file is read back to give the caller the
    // error text. When appending, that includes what the file held before.
    if (outFile && output) ReadFileInto(output, outFile);
  }
  sigaction(SIGCHLD, &old, nullptr);
  return result;
}

int32_t CmdProc::Execute(const char* command, int32_t useRoot, ref<ZelString>* output, const char* outFile,
                         int32_t append, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = ExecuteV(command, useRoot, output, outFile, append, format, args);
  va_end(args);
  return result;
}

int32_t CmdProc::Run(const char* command, int32_t useRoot, ref<ZelString>* output, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = ExecuteV(command, useRoot, output, nullptr, 0, format, args);
  va_end(args);
  return result;
}

int32_t CmdProc::RunToFile(const char* command, int32_t useRoot, ref<ZelString>* output, const char* outFile,
                           int32_t append, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = ExecuteV(command, useRoot, output, outFile, append, format, args);
  va_end(args);
  return result;
}

// Passes the text as exactly one quoted argument and runs the program below the root directory.
// The output may still be null when the command failed silently.
int32_t CmdProc::RunChecked(const char* command, const char* text) {
  ref<ZelString> output;
  int32_t result = Run(command, 1, &output, "%s", Quote(text).c_str());
  if (!result) loggerM->Error("Error executing %s: %s", command, output ? output->Utf8() : "");
  return result;
}

// The gzip program replaces the file by its compressed form, unlike WriteZip, which keeps the
// source.
int32_t CmdProc::Gzip(const char* file) { return RunChecked("/bin/gzip", KeluPath(file).c_str()); }

// Appends to what output already holds and keeps the newlines. A file that cannot be opened leaves
// output untouched.
void CmdProc::ReadFileInto(ref<ZelString>* output, const char* file) {
  FILE* f = fopen(KeluPath(file).c_str(), "re");
  if (!f) return;
  if (!*output) *output = new (Pool()) ZelString("");
  char line[256];
  while (fgets(line, sizeof line, f)) (*output)->Append(line);
  fclose(f);
}

namespace {

// directory + name, or "" when longer than the limit.
std::string Joined(const char* directory, const char* name) {
  std::string path = std::string(directory ? directory : "") + (name ? name : "");
  return path.size() > static_cast<size_t>(CmdProc::kPathLimit) ? std::string() : path;
}

}  // namespace

// A joined path that is empty or over the limit is not tried and gives 0, the same value as a
// successful unlink.
int32_t CmdProc::RemoveFile(const char* directory, const char* name) {
  std::string path = Joined(directory, name);
  if (path.empty()) return 0;
  return unlink(KeluPath(path).c_str());
}

// Gives -1 if the file cannot be examined, but 0 for an empty or overlong path as well as for an
// empty file.
int32_t CmdProc::FileSize(const char* directory, const char* name) {
  std::string path = Joined(directory, name);
  if (path.empty()) return 0;
  struct stat st;
  if (stat(KeluPath(path).c_str(), &st) != 0) return -1;
  return static_cast<int32_t>(st.st_size);
}

// Writes a compressed copy next to the source, adding ".gz" to its name, and returns 0 or -1.
int32_t CmdProc::WriteZip(const char* path) {
  std::string source = KeluPath(path);
  if (access(source.c_str(), F_OK) != 0) return -1;
  FILE* in = fopen(source.c_str(), "rbe");
  if (!in) return -1;
  std::string target = std::string(path) + ".gz";
  int fd = ::open(KeluPath(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  gzFile out = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
  if (!out) {
    // Once gzdopen succeeds the descriptor belongs to the stream and gzclose closes it, so it is
    // closed by hand only here.
    if (fd >= 0) ::close(fd);
    fclose(in);
    return -1;
  }
  bool failed = false;
  char buffer[1024];
  for (size_t n; !failed && (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
    failed = gzwrite(out, buffer, static_cast<unsigned>(n)) != static_cast<int>(n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  failed = failed || ferror(in);
  // gzclose stands first so that it runs even after a failure. With the operands swapped, the
  // short circuit would skip it and leave the stream open.
  failed = gzclose(out) != Z_OK || failed;
  fclose(in);
  if (failed) {
    loggerM->Error("CmdProc: could not write zip file %s", target.c_str());
    return -1;
  }
  loggerM->Notice("CmdProc: wrote %s", target.c_str());
  return 0;
}

namespace {

// Each rename replaces the older file, so one previous generation is kept.
const char* const kRotated[][2] = {
    {"/var/log/messages", "/var/log/Omessages"},     {"/var/log/kernel", "/var/log/Okernel"},
    {"/var/log/tvlog", "/var/log/Otvlog"},           {"/var/log/tvdebuglog", "/var/log/Otvdebuglog"},
    {"/var/log/tverr", "/var/log/Otverr"},           {"/var/log/kdebug", "/var/log/Okdebug"},
    {"/var/log/vrclient", "/var/log/Ovrclient"},     {"/var/log/vrdebuglog", "/var/log/Ovrdebuglog"},
};

// Covers both generations of the rotated logs, and the http and service logs that have no pair
// above.
const char* const kLimited[] = {
    "/var/log/messages",  "/var/log/kernel",      "/var/log/tverr",      "/var/log/kdebug",
    "/var/log/tvdebuglog", "/var/log/tvlog",      "/var/log/vrclient",   "/var/log/vrdebuglog",
    "/var/log/http",      "/var/log/Omessages",   "/var/log/Okernel",    "/var/log/Otverr",
    "/var/log/Okdebug",   "/var/log/Otvdebuglog", "/var/log/Otvlog",     "/var/log/Ovrclient",
    "/var/log/Ovrdebuglog", "/var/log/Ohttp",     "/var/log/svclog",
};

}  // namespace

// The renames come before the signal because syslogd keeps writing to the files it has open,
// whatever their names, until SIGHUP makes it open the original paths anew. A log that does not
// exist is passed over silently.
void LogHousekeeping::RotateLogFiles(CommLogger* logger) {
  logger->Notice("Rotating log files");
  for (const auto& pair : kRotated) rename(KeluPath(pair[0]).c_str(), KeluPath(pair[1]).c_str());
  unlink(KeluPath("/var/log/Ohttp").c_str());
  unlink(KeluPath("/var/log/http").c_str());
  SignalSyslogd(logger);
}

// Returns 1 when the file was over the limit, even if the unlink then failed, and 0 when it is
// missing or no larger than the limit. Despite its name it removes the file instead of shortening
// it.
int32_t LogHousekeeping::TruncateLogFiles(CommLogger* logger, const char* path, const char* swVersion) {
  struct stat st;
  if (stat(KeluPath(path).c_str(), &st) != 0) {
    // Saved at once, since the calls that follow may change errno.
    int err = errno;
    logger->Notice("Error statting file %s: %s (errno=%d)", path, strerror(err), err);
    return 0;
  }
  if (st.st_size <= kSizeLimit) return 0;
  logger->Notice("The file %s is too big; deleting that one", path);
  if (unlink(KeluPath(path).c_str()) != 0)
    logger->Error("Failed to unlink %s: %s", path, strerror(errno));
  else
    ZelServiceLog("vrphonehome_logtrunc", "FILE=%s SIZE=%ld SWVER=%s", path, static_cast<long>(st.st_size),
                  swVersion ? swVersion : "");
  return 1;
}

void LogHousekeeping::TruncateLogs(CommLogger* logger, const char* swVersion) {
  int32_t any = 0;
  // The bitwise form checks every path even after a hit, so one signal serves all deleted files,
  // and none is sent, nor any wait spent, when nothing was too big.
  for (const char* path : kLimited) any |= TruncateLogFiles(logger, path, swVersion);
  if (any) SignalSyslogd(logger);
}

// Blocks the caller for the settling time after the signal, giving syslogd a chance to reopen its
// files before the caller goes on.
void LogHousekeeping::SignalSyslogd(CommLogger* logger) {
  ref<ZelProclist> processes = new (ZelThread::CurrentPool()) ZelProclist();
  processes->Refresh();
  processes->KillByName("syslogd", SIGHUP);
  int32_t settle = ZelWaitCap("COMM_SYSLOG_SETTLE_SECONDS", 8);
  // The test also keeps a negative value from turning into a huge unsigned wait.
  if (settle > 0) sleep(static_cast<unsigned>(settle));
  logger->Notice("Log file rotation complete.");
}

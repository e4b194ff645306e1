#pragma once
// A running box for shell tests: switcherstart -m mounts the volume through
// the real mfsd over sparse disk images, and real kelush processes run
// scripts against it.
#include <sstream>

#include "events/tests/switcherbox.h"
#include "shell/tests/shelltest.h"
#include "testing/kelurun.h"

namespace boxshell {

using boxtest::Env;
using boxtest::Has;
using kelutest::ReadFile;
using kelutest::WriteFile;

class BoxShell : public boxtest::SwitcherBoxTest {
 protected:
  void SetUp() override {
    SwitcherBoxTest::SetUp();
    disks_ = MakeDiskPair();
    Install("mfsd", "keluapp");
    shelltest::InstallTvlib();
    shell_ = kelutest::KeluappLink("kelush");
  }
  Env BoxEnv() { return {{"KELU_DISKS", disks_}, {"MFS_DEVICE", "/dev/hda10 /dev/hda11"}}; }
  // Formats the disks (mkmfs with the options given) and starts the box.
  void StartBox(std::vector<std::string> mkmfsOptions = {}) {
    std::vector<std::string> args = {"mkmfs"};
    args.insert(args.end(), mkmfsOptions.begin(), mkmfsOptions.end());
    args.insert(args.end(), {"/dev/hda10", "/dev/hda11"});
    pid_t pid = fork();
    if (pid == 0) {
      setenv("KELU_DISKS", disks_.c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kelutest::Program("mkmfs").c_str(), argv.data());
      _exit(127);
    }
    ASSERT_EQ(Wait(pid, 120000), 0);
    Restart();
  }
  // Starts the box over the disks as they are.
  void Restart() {
    boxtest::Outcome s = Start({"-m"}, BoxEnv());
    ASSERT_EQ(s.status, 0) << s.err << s.out;
  }
  // A shell in the background running the script; its output in tag.out.
  pid_t Begin(const std::string& tag, const std::string& script, Env env = {}) {
    WriteFile(Root() + "/" + tag + ".tcl", script);
    for (auto& e : BoxEnv()) env.push_back(e);
    return shelltest::Spawn({shell_, Root() + "/" + tag + ".tcl"}, env, tag);
  }
  // What the shell said, without the runtime's log lines (no log daemon).
  shelltest::Outcome End(pid_t pid, const std::string& tag) {
    shelltest::Outcome o;
    o.status = Wait(pid);
    for (const char* stream : {".out", ".err"}) {
      std::istringstream in(ReadFile(Root() + "/" + tag + stream));
      std::string kept;
      for (std::string line; std::getline(in, line);)
        if (line.rfind("ZelLogger: ", 0) != 0 && line.rfind("WARNING: couldn't scan", 0) != 0) kept += line + "\n";
      (stream[1] == 'o' ? o.out : o.err) = kept;
    }
    return o;
  }
  shelltest::Outcome Shell(const std::string& script, Env env = {}) {
    std::string tag = "sh" + std::to_string(++shells_);
    return End(Begin(tag, script, env), tag);
  }
  // "<catch status> <result>" per command, in one shell and one transaction
  // per command unless the command opens its own.
  std::vector<std::string> Results(const std::vector<std::string>& commands, Env env = {}) {
    std::string text;
    for (const std::string& c : commands) text += "puts [string map {\\n |} [list [catch {" + c + "} m] $m]]\n";
    shelltest::Outcome o = Shell(text, env);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines;
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string disks_, shell_;
  int shells_ = 0;
};

}  // namespace boxshell

// convert-db as the boot runs it: the linked keluapp under its name against
// a box started with switcherstart -m (the real mfsd over disk images),
// with an osdwriter stand-in that notes its arguments; a shell sets up and
// reads back the database.
#include <sys/stat.h>

#include "shell/tests/boxshell.h"

namespace {

using boxshell::BoxShell;
using boxtest::Has;

class ConvertDb : public BoxShell {
 protected:
  void SetUp() override {
    BoxShell::SetUp();
    KeluMakeDirs(Root() + "/dev");
    sink_ = std::make_unique<shelltest::LogSink>();
    // Senders block on a full socket: the sink is read all the time.
    drain_ = std::thread([this] {
      while (!stop_) {
        std::string text = sink_->Records();
        {
          std::lock_guard<std::mutex> lock(logMutex_);
          log_ = text;
        }
        usleep(2000);
      }
    });
    std::string tool = Tvbin("osdwriter");
    kelutest::WriteFile(tool, "#!/bin/sh\necho \"$# [$1]\" >> \"" + Shown() + "\"\n");
    ASSERT_EQ(chmod(tool.c_str(), 0700), 0);
    link_ = kelutest::KeluappLink("convert-db");
  }
  void TearDown() override {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    BoxShell::TearDown();
  }
  std::string Log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }
  static std::string Shown() { return Root() + "/shown"; }
  // One run to its end; what it logged from the mark on, up to its line
  // last, is in ran_ (the sink may still be reading the run's records).
  int Convert(const std::string& last) {
    size_t mark = Log().size();
    std::string tag = "convert" + std::to_string(++runs_);
    int status = Wait(shelltest::Spawn({link_}, BoxEnv(), tag), 120000);
    if (status != 0) ADD_FAILURE() << kelutest::ReadFile(Root() + "/" + tag + ".err");
    boxtest::Eventually([&] { return Has(Log().substr(mark), last); });
    ran_ = Log().substr(mark);
    return status;
  }
  // The state object's attributes, one Tcl list each.
  std::string State() {
    std::vector<std::string> r = Results(
        {"set ::db [dbopen]",
         "transaction {set o [db $::db open /State/Database]; "
         "list [dbobj $o get VersionMajor] [dbobj $o get VersionMinor] [dbobj $o get ZapRequest] "
         "[dbobj $o get GcCompletionDate]}"});
    return r.size() == 2 ? r[1] : "";
  }
  void Request(const std::string& values) {
    std::vector<std::string> r = Results(
        {"set ::db [dbopen]", "transaction {set o [db $::db open /State/Database]; dbobj $o set GcCompletionDate 9; "
                              "foreach v {" + values + "} {dbobj $o add ZapRequest $v}}"});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].substr(0, 2), "0 ") << r[1];
  }
  std::unique_ptr<shelltest::LogSink> sink_;
  std::string link_, log_, ran_;
  std::mutex logMutex_;
  std::thread drain_;
  std::atomic<bool> stop_{false};
  int runs_ = 0;
};

TEST_F(ConvertDb, ConvertsOnceThenCarriesOutAndClearsZapRequests) {
  StartBox();
  ASSERT_EQ(Convert("no pending ZapRequests"), 0) << ran_;
  EXPECT_EQ(kelutest::ReadFile(Shown()), "1 [" + Root() + "/tvbin/dbconvert.png]\n");
  EXPECT_TRUE(Has(ran_, "Existing version: 0.0")) << ran_;
  EXPECT_TRUE(Has(ran_, "Conversion to version 5.72 complete")) << ran_;
  EXPECT_TRUE(Has(ran_, "no pending ZapRequests")) << ran_;
  EXPECT_EQ(State(), "0 {5 72 {} {}}");

  // Up to date; an unknown request is dropped.
  Request("3 1");
  ASSERT_EQ(Convert("Unexpected zapRequest (3) -- ignoring!"), 0) << ran_;
  EXPECT_TRUE(Has(ran_, "Database is already up to date.")) << ran_;
  EXPECT_TRUE(Has(ran_, "Unexpected zapRequest (3) -- ignoring!")) << ran_;
  EXPECT_EQ(kelutest::ReadFile(Shown()), "1 [" + Root() + "/tvbin/dbconvert.png]\n");
  EXPECT_EQ(State(), "0 {5 72 {} 9}");

  // A factory reset: its picture, the collection, the completion times gone.
  Request("1 2");
  ASSERT_EQ(Convert("Exit PostZap(1) --> "), 0) << ran_;
  EXPECT_TRUE(Has(kelutest::ReadFile(Shown()), "1 [" + Root() + "/tvbin/factoryReset.png]\n"));
  EXPECT_TRUE(Has(ran_, "GC yields eSucceeded")) << ran_;
  EXPECT_TRUE(Has(ran_, "Exit PostZap(1) --> ")) << ran_;
  EXPECT_EQ(State(), "0 {5 72 {} {}}");
}

}  // namespace

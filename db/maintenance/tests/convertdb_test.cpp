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
    std::string tool = Tvbin("osdwriter");
    kelutest::WriteFile(tool, "#!/bin/sh\necho \"$# [$1]\" >> \"" + Shown() + "\"\n");
    ASSERT_EQ(chmod(tool.c_str(), 0700), 0);
    link_ = kelutest::KeluappLink("convert-db");
  }
  static std::string Shown() { return Root() + "/shown"; }
  // One run to its end; the log is drained meanwhile so that it never
  // holds the program up.
  int Convert() {
    pid_t pid = shelltest::Spawn({link_}, BoxEnv(), "convert" + std::to_string(++runs_));
    int status = -2000;
    for (int i = 0; i < 1200 && status == -2000; i++) {
      status = Wait(pid, 100);
      log_ = sink_->Records();
    }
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
  std::string link_, log_;
  int runs_ = 0;
};

TEST_F(ConvertDb, ConvertsOnceThenCarriesOutAndClearsZapRequests) {
  StartBox();
  ASSERT_EQ(Convert(), 0) << log_;
  EXPECT_EQ(kelutest::ReadFile(Shown()), "1 [" + Root() + "/tvbin/dbconvert.png]\n");
  EXPECT_TRUE(Has(log_, "Existing version: 0.0")) << log_;
  EXPECT_TRUE(Has(log_, "Conversion to version 5.72 complete")) << log_;
  EXPECT_TRUE(Has(log_, "no pending ZapRequests")) << log_;
  EXPECT_EQ(State(), "0 {5 72 {} {}}");

  // Up to date; an unknown request is dropped.
  Request("3 1");
  ASSERT_EQ(Convert(), 0) << log_;
  EXPECT_TRUE(Has(log_, "Database is already up to date.")) << log_;
  EXPECT_TRUE(Has(log_, "Unexpected zapRequest (3) -- ignoring!")) << log_;
  EXPECT_EQ(kelutest::ReadFile(Shown()), "1 [" + Root() + "/tvbin/dbconvert.png]\n");
  EXPECT_EQ(State(), "0 {5 72 {} 9}");

  // A factory reset: its picture, the collection, the completion times gone.
  Request("1 2");
  ASSERT_EQ(Convert(), 0) << log_;
  EXPECT_TRUE(Has(kelutest::ReadFile(Shown()), "1 [" + Root() + "/tvbin/factoryReset.png]\n"));
  EXPECT_TRUE(Has(log_, "GC yields eSucceeded")) << log_;
  EXPECT_TRUE(Has(log_, "Exit PostZap(1) --> ")) << log_;
  EXPECT_EQ(State(), "0 {5 72 {} {}}");
}

}  // namespace

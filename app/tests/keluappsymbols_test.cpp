// What the linked keluapp carries that nothing calls by name: factories
// registered from static constructors, which a plain archive link would
// drop. Read from the program itself: its symbol table and the code of its
// static initialisers.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/kelutest.h"

namespace {

std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back(text);
  }
  pclose(p);
  return out;
}

// Demangled name to address, for the code and data symbols defined.
std::map<std::string, std::string> Symbols(const std::string& program) {
  std::map<std::string, std::string> out;
  for (const std::string& l : Lines("nm -C " + program)) {
    size_t kind = l.find(' ');
    if (kind == std::string::npos || l.size() < kind + 3 || l[kind + 1] == 'U') continue;
    size_t digits = l.find_first_not_of('0');
    out.emplace(l.substr(kind + 3), digits < kind ? l.substr(digits, kind - digits) : "0");
  }
  return out;
}

// The instructions of the static initialisers and the registering
// constructors (which an optimised build folds into the former).
std::string InitialiserCode(const std::string& program) {
  std::string code;
  bool inside = false;
  for (const std::string& l : Lines("objdump -d -C --no-show-raw-insn " + program)) {
    if (l.size() > 2 && l.back() == ':' && l.find(" <") != std::string::npos) {
      inside = l.find("<_GLOBAL__sub_I_") != std::string::npos || l.find("Initializer::") != std::string::npos;
      continue;
    }
    if (inside) code += l + "\n";
  }
  return code;
}

// Both editions' lineup helpers are in the one program, each factory stored
// by a static initialiser; the hardware capability file picks one at run
// time.
TEST(KeluappSymbols, BothLineupHelpersAreRegisteredFromStaticInitialisers) {
  std::string keluapp = kelutest::Program("keluapp");
  std::map<std::string, std::string> symbols = Symbols(keluapp);
  ASSERT_FALSE(symbols.empty());
  for (const char* name : {"vtable for DbStelvixChannelListHelper", "vtable for DbStandaloneChannelListHelper"})
    EXPECT_EQ(symbols.count(name), 1u) << name;
  std::string code = InitialiserCode(keluapp);
  for (const char* maker : {"(anonymous namespace)::MakeStelvix(ZelMempool*, ref<DbChannelListHelper>*)",
                            "(anonymous namespace)::MakeStandalone(ZelMempool*, ref<DbChannelListHelper>*)"}) {
    auto at = symbols.find(maker);
    ASSERT_NE(at, symbols.end()) << maker;
    EXPECT_NE(code.find("$0x" + at->second + ","), std::string::npos) << maker << " is not registered";
  }
}

// The viewing screens the registry reaches through weak references: the
// program defines each one, so its row gets the screen and not a stand-in.
TEST(KeluappSymbols, TheViewingScreensFactoriesAreInTheProgram) {
  std::map<std::string, std::string> symbols = Symbols(kelutest::Program("keluapp"));
  ASSERT_FALSE(symbols.empty());
  for (const char* name : {"MakeWatchLiveContext", "MakeWatchRecordingContext", "MakeWatchClipsContext",
                           "MakeSaveToVcrVideoContext", "MakeVideoScalingTestContext"}) {
    std::string symbol = std::string(name) + "(ref<BaseContext>*, ZelMempool*, ContextRow const*)";
    EXPECT_EQ(symbols.count(symbol), 1u) << symbol;
  }
}

}  // namespace

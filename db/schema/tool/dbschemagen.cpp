// dbschemagen [--tests] <output root> <.def file>...: writes, under the root,
// db/schema/db<type>.h and db/schema/db<type>_gen.cpp for every type the
// files describe and, unless --tests, db/schema/dbschemaclasses_gen.cpp with
// the fetch table. --tests lets test builds generate types the schema lists
// without classes. A file whose text is unchanged is left alone, so a change
// of one type rebuilds only what includes it.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/schema/tool/gendef.h"
#include "db/schema/tool/genemit.h"
#include "db/schema/tool/genlayout.h"

namespace {

bool ReadAll(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool WriteIfChanged(const std::string& path, const std::string& text) {
  std::string old;
  if (ReadAll(path, &old) && old == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool tests = argc > 1 && std::string(argv[1]) == "--tests";
  if (tests) first++;
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: dbschemagen [--tests] <output root> <.def file>...\n");
    return 2;
  }
  std::string root = argv[first];
  std::vector<GenTypeDef> defs;
  for (int i = first + 1; i < argc; i++) {
    std::string text, error;
    if (!ReadAll(argv[i], &text)) {
      std::fprintf(stderr, "dbschemagen: cannot read %s\n", argv[i]);
      return 1;
    }
    if (!GenParseDefs(text, argv[i], &defs, &error)) {
      std::fprintf(stderr, "dbschemagen: %s\n", error.c_str());
      return 1;
    }
  }
  GenContext context;
  for (const GenTypeDef& d : defs) {
    uint16_t code = DbTypeCodeByName(d.name.c_str());
    if (code && !context.generated.insert(code).second) {
      std::fprintf(stderr, "dbschemagen: %s:%d: type %s described twice\n", d.file.c_str(), d.line, d.name.c_str());
      return 1;
    }
  }
  std::set<uint16_t> extra = tests ? context.generated : std::set<uint16_t>{};
  std::vector<GenLayout> layouts;
  for (const GenTypeDef& d : defs) {
    GenLayout l;
    std::string error;
    if (!GenComputeLayout(d, extra, tests, &l, &error)) {
      std::fprintf(stderr, "dbschemagen: %s\n", error.c_str());
      return 1;
    }
    GenContext c = context;
    c.source = d.file.substr(d.file.rfind("db/schema/") == std::string::npos ? 0 : d.file.rfind("db/schema/"));
    if (!GenCheckNames(l, c, &error)) {
      std::fprintf(stderr, "dbschemagen: %s:%d: %s\n", d.file.c_str(), d.line, error.c_str());
      return 1;
    }
    std::string base = root + "/db/schema/" + GenFileBase(l.name);
    if (!WriteIfChanged(base + ".h", GenHeader(l, c)) || !WriteIfChanged(base + "_gen.cpp", GenSource(l, c))) {
      std::fprintf(stderr, "dbschemagen: cannot write %s\n", base.c_str());
      return 1;
    }
    layouts.push_back(l);
  }
  if (!tests && !WriteIfChanged(root + "/db/schema/dbschemaclasses_gen.cpp", GenRegistry(layouts))) {
    std::fprintf(stderr, "dbschemagen: cannot write the registry under %s\n", root.c_str());
    return 1;
  }
  return 0;
}

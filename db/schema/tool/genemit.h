#pragma once
// Writing the C++ of the generated classes: one header and one source per
// type, and the registry of every type's fetch and layout.
#include <cstdarg>
#include <set>
#include <string>
#include <vector>

#include "db/schema/tool/genlayout.h"

// Lines of text, printf-formatted.
class GenText {
 public:
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Blank() { textM += '\n'; }
  const std::string& Text() const { return textM; }

 private:
  std::string textM;
};

// What emission needs beyond one layout: which types have classes in this
// run (so Get<A>Object is emitted only where the target's Fetch exists).
struct GenContext {
  std::set<uint16_t> generated;
  std::string source;  // the .def file, for the banner
};

// "dbapgchannel": the file base name of a type.
std::string GenFileBase(const std::string& typeName);
// "DbApgChannel": the class name.
std::string GenClassName(const std::string& typeName);
// The field's member type in the record, and its member name.
const char* GenFieldType(const GenField& f);
std::string GenMember(const GenField& f);
// The handle class of an object field's target ("DbCached" for any type),
// or "" when that type has no class in this run.
std::string GenTargetClass(const GenField& f, const GenContext& context);

// One member function of the handle class: declared in the class, defined
// inline after the classes (getters) or in the source (everything else).
struct GenMethod {
  std::string returns;
  std::string name;
  std::string params;
  bool isConst = false;
  bool isInline = false;
  std::vector<std::string> body;
};
// The accessor families of one field: getters always, writers only for a
// writable type's saved fields.
std::vector<GenMethod> GenAccessors(const GenLayout& layout, const GenField& f, const GenContext& context);
// False, with *error naming both, when two families (or a family and a
// member every handle has) would take the same name.
bool GenCheckNames(const GenLayout& layout, const GenContext& context, std::string* error);
// The C++ type of a New argument for the field, and the argument's name.
std::string GenArgType(const GenField& f);
std::string GenArgName(const GenField& f);

std::string GenHeader(const GenLayout& layout, const GenContext& context);
std::string GenSource(const GenLayout& layout, const GenContext& context);
// The per-type fetch table, its installer and the layout table.
std::string GenRegistry(const std::vector<GenLayout>& layouts);

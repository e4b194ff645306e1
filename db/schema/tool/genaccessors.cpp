// The accessor families by kind and cardinality. Getters read the record's
// field directly; every writer first makes the record private and marks the
// field's dirty bit through PrepareSet.
#include <cstdio>
#include <map>
#include <set>

#include "db/schema/tool/genemit.h"

namespace {

// Builds the C++ text of the accessor methods for one field at a time. GenAccessors picks Multi or
// Scalar by cardinality. That method then branches on the field's kind and collects GenMethod
// records in out through Getter, Source and Writer, readers first and writers after them.
// GenCheckNames builds the same families again for each field of a layout, purely to compare their
// names, so a method added to a family is checked without further work.
std::string Hex(uint32_t v) {
  // The longest result, 0xFFFFFFFFu, takes 12 bytes with its terminator, so 16 is enough. The u
  // suffix keeps the emitted literal unsigned.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%Xu", v);
  return buf;
}

// Lives for one GenAccessors call. It holds references to the layout, field and context, so it
// must not outlive them; only out is its own.
struct Families {
  const GenLayout& layout;
  const GenField& f;
  const GenContext& context;
  std::vector<GenMethod> out;

  std::string Cls() const { return GenClassName(layout.name) + "BaseData"; }
  std::string M() const { return GenMember(f); }
  std::string Attr() const { return Cls() + "::kAttr" + f.name; }
  // Bit 3 gives 1u << 3 and so the text 0x8u. Call it only when hasBit is not kGenNone, because
  // the shift needs a bit from 0 to 31.
  std::string HasMask() const { return Hex(1u << f.hasBit); }
  // Bits gives a derived field no savedIndex, and Writer builds its dirty mask from that index, so
  // writers must stay behind this test.
  bool Writable() const { return !layout.readOnly && !f.derived; }

  // Takes a single statement because the method is marked inline and const; a longer body goes
  // through Source.
  void Getter(const std::string& returns, const std::string& name, const std::string& params,
              const std::string& statement) {
    GenMethod m;
    m.returns = returns;
    m.name = name;
    m.params = params;
    m.isConst = true;
    m.isInline = true;
    m.body.push_back(statement);
    out.push_back(m);
  }
  // Leaves isInline false, so the definition lands in the generated source instead of the header.
  void Source(const std::string& returns, const std::string& name, const std::string& params, bool isConst,
              std::vector<std::string> body) {
    GenMethod m;
    m.returns = returns;
    m.name = name;
    m.params = params;
    m.isConst = isConst;
    m.body = std::move(body);
    out.push_back(m);
  }
  // A writer: the private record under the mask, then statements on d.
  void Writer(const std::string& name, const std::string& params, uint32_t extraMask,
              std::vector<std::string> statements, std::vector<std::string> before = {}) {
    // extraMask acts as a flag: its value is never emitted, and nonzero adds kDbCachedResolve.
    // Statements in before come ahead of PrepareSet in the body, so they run while the record is
    // still untouched.
    std::string mask = "DbDirtyBit(" + std::to_string(f.savedIndex) + ")";
    if (extraMask) mask += " | kDbCachedResolve";
    std::vector<std::string> body = std::move(before);
    body.push_back(Cls() + "* d = static_cast<" + Cls() + "*>(PrepareSet(" + mask + "));");
    body.insert(body.end(), statements.begin(), statements.end());
    Source("void", name, params, false, std::move(body));
  }
  std::string SetHas() const { return "d->hasValueM |= " + HasMask() + ";"; }
  std::string GoneCheck(const std::string& id) const {
    return "CheckGoneReference(" + id + ", " + Attr() + ", " + std::to_string(f.target) + ");";
  }

  // Emits nothing when the target has no class in this run, since the body would name a class that
  // does not exist. A target of DbCached means any type, so the fetch goes through the
  // type-neutral function instead of a class's own Fetch.
  void ObjectGetter(bool multi) {
    std::string target = GenTargetClass(f, context);
    if (target.empty()) return;
    std::string ref = multi ? "d->" + M() + ".GetAt(i)" : "d->" + M();
    std::string fetch = target == "DbCached" ? "DbCachedFetchAnyType(" : target + "Base::Fetch(";
    Source("ZelStatus", "Get" + f.name + "Object", (multi ? "int32_t i, ref<" : "ref<") + target + ">* out", true,
           {"const " + Cls() + "* d = Data();", "return " + fetch + ref + ", out);"});
  }

  void Scalar() {
    std::string data = "Data()->" + M();
    // Optional fields with a default have no has bit, so they get neither Has here nor Clear
    // below.
    if (f.hasBit != kGenNone) Getter("bool", "Has" + f.name, "", "return (Data()->hasValueM & " + HasMask() + ") != 0;");
    std::string value = f.kind == kDbKindInt ? "int32_t" : "uint32_t";
    switch (f.kind) {
      case kDbKindInt:
      case kDbKindFile:
        Getter(value, "Get" + f.name, "", "return " + data + ";");
        break;
      case kDbKindString:
        // Strings come back through an out parameter, unlike the kinds returned by value.
        Getter("void", "Get" + f.name, "ref<ZelString>* out", "*out = " + data + ".get();");
        break;
      default:
        Getter("DbObjId", "Get" + f.name, "", "return " + data + ";");
        ObjectGetter(false);
    }
    if (!Writable()) return;
    std::string has = f.hasBit != kGenNone ? SetHas() : "";
    // A has bit goes to optional fields and a written bit to single ones, so this assignment never
    // replaces a has-bit statement. Written bits exist only where dirty bits are shared; they
    // record that the single was given a value.
    if (f.writtenBit != kGenNone) has = "d->writtenM |= " + Hex(1u << f.writtenBit) + ";";
    // Puts the bit statement ahead of the store, and leaves the statements as they are when the
    // field has neither bit.
    auto with = [&](std::vector<std::string> s) {
      if (!has.empty()) s.insert(s.begin(), has);
      return s;
    };
    switch (f.kind) {
      case kDbKindInt:
      case kDbKindFile:
        Writer("Set" + f.name, value + " value", 0, with({"d->" + M() + " = value;"}));
        break;
      case kDbKindString:
        Writer("Set" + f.name, "ZelString* value", 0, with({"d->" + M() + " = value;"}));
        break;
      default:
        // The handle form reads the id off a live object, so it needs no gone-reference check;
        // handle must not be null.
        Writer("Set" + f.name, "DbCached* handle", 0, with({"d->" + M() + " = handle->GetObjectId();"}));
        // A bare id may name an object that is gone, so this form checks it before PrepareSet runs
        // and adds the resolve flag to the mask.
        Writer("Set" + f.name + "Ref", "const DbObjId& id", 1, with({"d->" + M() + " = id;"}),
               {GoneCheck("id")});
    }
    // Only the has bit is dropped. The old value stays in the member, so readers must ask Has
    // before they rely on Get.
    if (f.hasBit != kGenNone) Writer("Clear" + f.name, "", 0, {"d->hasValueM &= ~" + HasMask() + ";"});
  }

  void Multi() {
    std::string data = "Data()->" + M();
    // A list has no has bit; being present means having at least one element.
    Getter("bool", "Has" + f.name, "", "return " + data + ".Count() > 0;");
    Getter("int32_t", "Get" + f.name + "Count", "", "return " + data + ".Count();");
    std::string value = f.kind == kDbKindInt ? "int32_t" : "uint32_t";
    switch (f.kind) {
      case kDbKindInt:
      case kDbKindFile:
        // Lists hold integers as uint32_t, so the getter casts back: -1 is appended as 0xFFFFFFFF
        // and read as -1 again.
        Getter(value, "Get" + f.name, "int32_t i", "return static_cast<" + value + ">(" + data + ".Get(i));");
        break;
      case kDbKindString:
        Getter("void", "Get" + f.name, "int32_t i, ref<ZelString>* out",
               "*out = static_cast<ZelString*>(" + data + ".Get(i).get());");
        break;
      default:
        Getter("DbObjId", "Get" + f.name, "int32_t i", "return " + data + ".GetAt(i);");
        ObjectGetter(true);
    }
    // Set by a bytes line, which Defaults accepts for multi int fields alone.
    if (f.bytes)
      Source("void", "Get" + f.name + "Bytes", "ref<ZelByteString>* out", true,
             {"ref<ZelByteString> bytes = new (Pool()) ZelByteString();", "DbUnpackByteList(Data()->" + M() + ", bytes);",
              "*out = bytes;"});
    if (!Writable()) return;
    std::string d = "d->" + M();
    switch (f.kind) {
      case kDbKindInt:
      case kDbKindFile:
        Writer("Add" + f.name, value + " value", 0, {d + ".Append(static_cast<uint32_t>(value));"});
        Writer("Remove" + f.name, value + " value", 0, {d + ".RemoveValue(static_cast<uint32_t>(value));"});
        Writer("Remove" + f.name + "At", "int32_t i", 0, {d + ".Remove(i, 1);"});
        // Clears by removing the whole range from index 0.
        Writer("Clear" + f.name, "", 0, {d + ".Remove(0, " + d + ".Count());"});
        break;
      case kDbKindString:
        Writer("Add" + f.name, "ZelString* value", 0, {d + ".Append(value);"});
        Writer("Remove" + f.name, "const ZelString* value", 0, {d + ".RemoveValue(value);"});
        Writer("Remove" + f.name + "At", "int32_t i", 0, {d + ".Remove(i, 1);"});
        Writer("Clear" + f.name, "", 0, {d + ".Remove(0, " + d + ".Count());"});
        break;
      default:
        Writer("Add" + f.name, "DbCached* handle", 0, {d + ".Append(handle->GetObjectId());"});
        Writer("Add" + f.name + "Ref", "const DbObjId& id", 1, {d + ".Append(id);"},
               {GoneCheck("id")});
        // On an object list Remove takes an id, so removal by position has to use RemoveRange,
        // where the other lists use Remove(i, 1).
        Writer("Remove" + f.name, "DbCached* handle", 0, {d + ".Remove(handle->GetObjectId());"});
        Writer("Remove" + f.name + "At", "int32_t i", 0, {d + ".RemoveRange(i, 1);"});
        Writer("Clear" + f.name, "", 0, {d + ".Clear();"});
    }
    if (f.bytes) Writer("Set" + f.name + "Bytes", "const ZelByteString* bytes", 0, {"DbPackByteList(bytes, &" + d + ");"});
  }
};

// Names every type's class already has, which no accessor may take.
const char* const kReserved[] = {
    "Fetch", "FetchByPath", "FetchDefault", "New", "NewIn", "NewDetached", "MakeData", "MakeHandle", "SetDefaults",
    "CreatePrimary", "CreateIn", "Data", "IsPrimary", "FPrimary", "AssignFrom", "PreSave", "IsModified",
    "GetServerIdFields", "GetReferenceTable", "CreatePrimaryObject", "CreateSubobject", "ResolveReferences",
    "MakeWritable", "PrepareSet", "GetObjectRef", "GetObjectId", "GetTypeCode", "FIsNew", "FBitsFlag0",
    "FBitsFlag1", "SetBitsFlag0", "SetBitsFlag1", "ResolveReference", "ReportGoneReference", "CheckGoneReference",
    "CreatePrimaryOfType", "CreateSubobjectOfType", "IsSetAt", "GetIntAt", "SetIntAt", "AddIntAt", "SetBytesAt",
    "GetStringAt", "SetCoreAt", "AddCoreAt", "SetRefAt", "AddRefAt", "Query", "Ref", "Unref", "Pool", "RefCount"};

}  // namespace

// Depends on nothing but its arguments, so the name check and the emitters can each call it and
// get the same methods in the same order.
std::vector<GenMethod> GenAccessors(const GenLayout& layout, const GenField& f, const GenContext& context) {
  Families families{layout, f, context, {}};
  if (f.cardinality == kDbCardMulti)
    families.Multi();
  else
    families.Scalar();
  return families.out;
}

// Maps each method name to the field that took it, stopping at the first clash. For example, a
// multi field Foo emits GetFooCount, and so does a field named FooCount. The error names whichever
// comes later in the layout as the colliding one.
bool GenCheckNames(const GenLayout& l, const GenContext& c, std::string* error) {
  std::map<std::string, std::string> owner;
  // Seeding the map first makes a clash with a built-in member fail like a clash between fields: a
  // field named TypeCode would emit GetTypeCode.
  for (const char* r : kReserved) owner[r] = "the handle class";
  for (const GenField& f : l.fields) {
    // Holds one field's names, so a repeat inside a family is skipped before the lookup in owner,
    // where it would look like a collision with itself.
    std::set<std::string> own;
    for (const GenMethod& m : GenAccessors(l, f, c)) {
      if (!own.insert(m.name).second) continue;  // overloads of one family
      auto it = owner.find(m.name);
      if (it != owner.end()) {
        *error = "type " + l.name + ": " + m.name + " of " + f.name + " collides with " + it->second;
        return false;
      }
      owner[m.name] = f.name;
    }
  }
  return true;
}


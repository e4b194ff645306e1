// The field rule: carried common attributes first, then the type's own, each
// group in byte order of the names; has-value bits for optional attributes
// without a default; dirty bits over the saved fields, shared above 27.
#include "db/schema/tool/genlayout.h"

#include <algorithm>
#include <cstring>

namespace {

// Computes the layout of one described type: its ordered fields, bit assignments and constructor
// arguments. GenComputeLayout resolves the type and runs the Builder steps in a fixed order,
// stopping at the first that fails. CommonFields and OwnFields gather the fields and Placements
// settles their order. Only then do Defaults and Bits annotate them, and NewArgs and DetachedArgs
// refer to them by index. Moving a field after Bits would leave those indexes and the saved
// numbering wrong.
bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Takes the properties from the schema by attribute id. Target is 0 for fields that are not
// objects, and an object field may have 0 too, so tests for a specific target check both.
GenField MakeField(uint16_t code, uint32_t number, const char* name) {
  DbAttrId id = DbMakeAttrId(code, number);
  GenField f;
  f.name = name;
  f.attribute = id;
  f.kind = DbSchemaAttrKind(id);
  f.cardinality = DbSchemaAttrCardinality(id);
  f.derived = DbSchemaFDerived(id);
  f.subobjectLink = DbSchemaFSubobjectLink(id);
  f.target = f.kind == kDbKindObject ? DbSchemaAttrTarget(id) : 0;
  return f;
}

// Compares bytes, independent of locale, so capitals sort ahead of small letters.
bool ByName(const GenField& a, const GenField& b) { return std::strcmp(a.name.c_str(), b.name.c_str()) < 0; }

// Reads def and fills out. Every step returns false through Fail, which prefixes the message with
// the file and line of the type.
struct Builder {
  const GenTypeDef& def;
  GenLayout* out;
  std::string* error;

  bool Fail(const std::string& message) {
    *error = def.file + ":" + std::to_string(def.line) + ": type " + def.name + ": " + message;
    return false;
  }

  bool CommonFields(std::vector<GenField>* fields) {
    const DbSchemaType& generic = DbSchemaTypeRecord(kDbTypeGeneric);
    for (const std::string& name : def.carry) {
      // The search starts at 1, and reaching generic.end means the name was not found. Bits is
      // refused even though it is found.
      uint32_t number = 1;
      while (number < generic.end && name != generic.attrNames[number]) number++;
      if (number >= generic.end || number == kDbAttrBits) return Fail("carry " + name + " is not a common attribute");
      if (std::any_of(fields->begin(), fields->end(), [&](const GenField& f) { return f.name == name; }))
        return Fail("carry " + name + " twice");
      fields->push_back(MakeField(out->typeCode, number, name.c_str()));
    }
    // The order of names on carry lines has no effect on the layout.
    std::sort(fields->begin(), fields->end(), ByName);
    return true;
  }

  bool OwnFields(const std::set<uint16_t>& extraClasses, std::vector<GenField>* fields) {
    const DbSchemaType& t = DbSchemaTypeRecord(out->typeCode);
    std::vector<GenField> own;
    for (uint32_t n = t.first; n < t.end; n++) {
      // This table is indexed from the type's first own attribute, whereas the generic one above
      // is indexed by the number itself.
      const char* name = t.attrNames[n - t.first];
      if (name == nullptr || EndsWith(name, "OBSOLETE")) continue;
      GenField f = MakeField(out->typeCode, n, name);
      // An object field is left out when its target type has no classes, unless the caller passed
      // that type as extra. A target of 0 names no specific type and is kept.
      if (f.kind == kDbKindObject && f.target != 0 && !GenFHasClasses(f.target, extraClasses)) continue;
      if (Contains(def.noField, f.name)) continue;
      own.push_back(f);
    }
    // Guards against misspelt names. An attribute already skipped above, such as an obsolete one,
    // still passes because the schema knows its name.
    for (const std::string& name : def.noField) {
      if (!std::any_of(own.begin(), own.end(), [&](const GenField& f) { return f.name == name; }) &&
          DbAttrIdByName(out->typeCode, name.c_str()) == 0)
        return Fail("nofield " + name + " is not an attribute of the type");
    }
    std::sort(own.begin(), own.end(), ByName);
    // Appending the sorted group after the carried fields keeps the two groups apart; sorting the
    // whole vector would mix them.
    fields->insert(fields->end(), own.begin(), own.end());
    return true;
  }

  // Moves each "after" group right behind its anchor, in the order given.
  bool Placements() {
    std::vector<GenField>& fields = out->fields;
    auto find = [&](const std::string& name) {
      return std::find_if(fields.begin(), fields.end(), [&](const GenField& f) { return f.name == name; });
    };
    for (const std::vector<std::string>& group : def.after) {
      std::vector<GenField> moved;
      for (size_t i = 1; i < group.size(); i++) {
        auto f = find(group[i]);
        // A name listed twice in a group fails here, as its first mention already took it out of
        // fields.
        if (f == fields.end() || group[i] == group[0]) return Fail("after " + group[0] + ": " + group[i] + " names no field");
        moved.push_back(*f);
        fields.erase(f);
      }
      // The anchor is looked up after the erasures, which invalidate iterators and shift
      // positions. With fields A B C D, "after D B A" lifts out B and A, leaves C D, and ends as C
      // D B A.
      auto anchor = find(group[0]);
      if (anchor == fields.end()) return Fail("after " + group[0] + " names no field");
      fields.insert(anchor + 1, moved.begin(), moved.end());
    }
    return true;
  }

  // Has to run before Bits, because hasDefault decides whether an optional field gets a has bit.
  bool Defaults() {
    for (const GenDefault& d : def.defaults) {
      auto f = std::find_if(out->fields.begin(), out->fields.end(), [&](const GenField& x) { return x.name == d.attribute; });
      if (f == out->fields.end()) return Fail("default " + d.attribute + " names no field");
      if (f->kind != kDbKindInt || f->cardinality != kDbCardOptional || f->derived)
        return Fail("default " + d.attribute + " is not a saved optional int");
      if (f->hasDefault) return Fail("default " + d.attribute + " twice");
      f->hasDefault = true;
      f->defaultValue = d.value;
    }
    for (const std::string& name : def.bytes) {
      auto f = std::find_if(out->fields.begin(), out->fields.end(), [&](const GenField& x) { return x.name == name; });
      if (f == out->fields.end() || f->kind != kDbKindInt || f->cardinality != kDbCardMulti)
        return Fail("bytes " + name + " is not a multi int field");
      f->bytes = true;
    }
    return true;
  }

  bool Bits() {
    int32_t saved = 0;
    for (GenField& f : out->fields) {
      // Has bits are numbered from 0 in field order, so reordering fields changes which bit each
      // one owns.
      if (f.cardinality == kDbCardOptional && !f.hasDefault) f.hasBit = out->hasBitCount++;
      if (!f.derived) {
        f.savedIndex = saved++;
        // Uses bits 5 to 31. Saved index 0 gets bit 5, index 26 gets bit 31, and index 27 wraps
        // round to bit 5 and shares it with index 0.
        f.dirtyBit = 5 + f.savedIndex % 27;
      }
    }
    out->savedCount = saved;
    // A shared bit rewrites its other fields too; a single that was never
    // given a value (a reference never set) must not be written then.
    if (saved > 27 && !out->readOnly) {
      for (GenField& f : out->fields)
        if (f.cardinality == kDbCardSingle && !f.derived) f.writtenBit = out->writtenCount++;
    }
    // The accessors build their masks with 1u << bit, so a 33rd bit would not fit. The same limit
    // holds for the has bits.
    if (out->writtenCount > 32) return Fail(std::to_string(out->writtenCount) + " single fields on shared bits, more than 32");
    if (out->hasBitCount > 32) return Fail(std::to_string(out->hasBitCount) + " has-value bits, more than 32");
    int32_t n = out->hasBitCount;
    // Rounds up to a whole integer width: 9 bits take 16, and a type with none gets width 0.
    out->hasBitWidth = n == 0 ? 0 : n <= 8 ? 8 : n <= 16 ? 16 : 32;
    for (size_t i = 0; i < out->fields.size(); i++) {
      const GenField& f = out->fields[i];
      // Rows are indexes into fields, valid only because the order is already final. Object fields
      // without a specific target get no row.
      if (f.kind == kDbKindObject && f.target != 0) out->referenceRows.push_back(static_cast<int32_t>(i));
    }
    return true;
  }

  bool NewArgs() {
    // hasNew alone says whether creation is offered; newArgs is filled below even for a type that
    // has none.
    out->hasNew = !def.readOnly && !def.noNew;
    if (def.readOnly && (def.detached || def.hasNewArgs))
      return Fail("readonly with detached or new");
    if (def.noNew && (def.detached || def.hasNewArgs || def.readOnly))
      return Fail("nonew with detached, new or readonly");
    // With no new line, the arguments are the saved single fields in layout order, except
    // subobject links. A bare new line skips this default and yields an empty list.
    if (!def.hasNewArgs) {
      for (size_t i = 0; i < out->fields.size(); i++) {
        const GenField& f = out->fields[i];
        if (f.cardinality == kDbCardSingle && !f.derived && !(f.kind == kDbKindObject && f.subobjectLink))
          out->newArgs.push_back(static_cast<int32_t>(i));
      }
      return true;
    }
    return Args("new", def.newArgs, &out->newArgs);
  }

  // Turns names into field indexes in the order written. Optional fields are allowed, but derived,
  // multi and repeated ones are refused.
  bool Args(const char* keyword, const std::vector<std::string>& names, std::vector<int32_t>* into) {
    for (const std::string& name : names) {
      auto f = std::find_if(out->fields.begin(), out->fields.end(), [&](const GenField& x) { return x.name == name; });
      if (f == out->fields.end() || f->derived || f->cardinality == kDbCardMulti)
        return Fail(std::string(keyword) + " " + name + " is not a settable single or optional field");
      int32_t index = static_cast<int32_t>(f - out->fields.begin());
      if (std::find(into->begin(), into->end(), index) != into->end())
        return Fail(std::string(keyword) + " " + name + " twice");
      into->push_back(index);
    }
    return true;
  }

  bool DetachedArgs() {
    if (def.hasDetachedArgs && !def.detached) return Fail("detachednew without detached");
    if (!def.hasDetachedArgs) {
      // Copies the finished newArgs, so NewArgs must have run before.
      out->detachedArgs = out->newArgs;
      return true;
    }
    return Args("detachednew", def.detachedArgs, &out->detachedArgs);
  }
};

}  // namespace

// Returns null for an unknown name. The pointer leads into fields and lasts only until that vector
// changes.
const GenField* GenLayout::Find(const std::string& fieldName) const {
  for (const GenField& f : fields)
    if (f.name == fieldName) return &f;
  return nullptr;
}

// Extra types win over the table. The binary search needs kDbTypesWithoutClasses in ascending
// order.
bool GenFHasClasses(uint16_t code, const std::set<uint16_t>& extra) {
  if (extra.count(code)) return true;
  return !std::binary_search(kDbTypesWithoutClasses, kDbTypesWithoutClasses + kDbTypesWithoutClassesCount, code);
}

// Clears out first, so nothing survives from an earlier use; after a false return it may be partly
// filled.
bool GenComputeLayout(const GenTypeDef& def, const std::set<uint16_t>& extraClasses, bool allowWithoutClasses,
                      GenLayout* out, std::string* error) {
  *out = GenLayout{};
  Builder b{def, out, error};
  // The type code and readOnly must be set before the steps run, as MakeField and Bits read them
  // from out.
  out->typeCode = DbTypeCodeByName(def.name.c_str());
  if (out->typeCode == 0) return b.Fail("no such schema type");
  // Passes an empty set on purpose of the schema's own list: this test ignores extraClasses, and
  // only allowWithoutClasses lifts it.
  if (!allowWithoutClasses && !GenFHasClasses(out->typeCode, {}))
    return b.Fail("the schema lists the type among those without classes");
  out->name = def.name;
  out->primary = !DbSchemaFSubobjectType(out->typeCode);
  out->readOnly = def.readOnly;
  out->detached = def.detached;
  out->custom = def.custom;
  out->fetchDefault = def.fetchDefault;
  out->members = def.members;
  if (!def.fetchDefault.empty() && !out->primary) return b.Fail("fetchdefault on a subobject type");
  if (!b.CommonFields(&out->fields) || !b.OwnFields(extraClasses, &out->fields) || !b.Placements() ||
      !b.Defaults() || !b.Bits() || !b.NewArgs() || !b.DetachedArgs())
    return false;
  // All three fields must be present and carry the common attribute ids, so an own attribute that
  // merely shares a name does not count.
  out->serverIdFields = out->Find("ServerId") && out->Find("ServerVersion") && out->Find("Unsatisfied") &&
                        out->Find("ServerId")->attribute == kDbAttrServerId &&
                        out->Find("ServerVersion")->attribute == kDbAttrServerVersion &&
                        out->Find("Unsatisfied")->attribute == kDbAttrUnsatisfied;
  return true;
}

// The source of one type: the record operations, the handle operations and
// statics, the writers and object getters, the reference table and the
// layout description.
#include <cstdio>

#include "db/schema/tool/genemit.h"

namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%Xu", v);
  return buf;
}

struct Source {
  const GenLayout& l;
  const GenContext& c;
  GenText t;
  std::string cls = GenClassName(l.name);
  std::string data = cls + "BaseData";
  std::string base = cls + "Base";

  std::string Offset(const GenField& f) const { return "offsetof(" + data + ", " + GenMember(f) + ")"; }
  std::string HasTest(const GenField& f) const { return "(hasValueM & " + Hex(1u << f.hasBit) + ") != 0"; }

  void Includes() {
    t.Line("#include \"db/schema/%s.h\"", GenFileBase(l.name).c_str());
    t.Blank();
    t.Line("#include <cstddef>");
    t.Blank();
    t.Line("#include \"db/cache/dbcachemanager.h\"");
    t.Line("#include \"db/core/dbobject.h\"");
    t.Line("#include \"db/schema/dbschemaclass.h\"");
    t.Line("#include \"db/schema/dbtypelayout.h\"");
    std::set<std::string> targets;
    for (const GenField& f : l.fields) {
      std::string target = GenTargetClass(f, c);
      if (!target.empty() && target != "DbCached" && f.target != l.typeCode)
        targets.insert(GenFileBase(DbTypeName(f.target)));
    }
    for (const std::string& h : targets) t.Line("#include \"db/schema/%s.h\"", h.c_str());
    t.Line("#include \"runtime/zelstring.h\"");
    t.Blank();
    t.Line("// Positions of fields in the record are byte offsets into a class with");
    t.Line("// virtual functions; GCC computes them as it lays the class out.");
    t.Line("#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"");
    t.Blank();
  }

  void Tables() {
    t.Line("namespace {");
    t.Blank();
    t.Line("const DbReferenceRow kReferences[] = {");
    for (int32_t i : l.referenceRows) {
      const GenField& f = l.fields[i];
      const char* kind = f.cardinality == kDbCardOptional ? "kDbRefOptional" :
                         f.cardinality == kDbCardSingle ? "kDbRefSingle" : "kDbRefMulti";
      std::string bit = f.hasBit == kGenNone ? "kDbNoHasBit" : std::to_string(f.hasBit);
      t.Line("    {%s, {0, 0, 0}, DbMakeFieldIndex(%s, %s), %u},", kind, bit.c_str(), Offset(f).c_str(), f.target);
    }
    t.Line("    {0, {0, 0, 0}, 0, 0},");
    t.Line("};");
    t.Blank();
    if (!l.fields.empty()) {
      t.Line("const DbFieldLayout kFields[] = {");
      for (const GenField& f : l.fields) {
        std::string bit = f.hasBit == kGenNone ? "kDbNoHasBit" : std::to_string(f.hasBit);
        std::string dirty = f.dirtyBit == kGenNone ? "kDbNotSaved" : std::to_string(f.dirtyBit);
        t.Line("    {\"%s\", 0x%X, %d, %d, %s, %s, %d, %d, static_cast<uint16_t>(%s)},", f.name.c_str(), f.attribute,
               f.kind, f.cardinality, bit.c_str(), dirty.c_str(), f.hasDefault ? 1 : 0, f.defaultValue,
               Offset(f).c_str());
      }
      t.Line("};");
      t.Blank();
    }
    t.Line("}  // namespace");
    t.Blank();
    t.Line("const DbTypeLayout %s::kLayout = {%u, \"%s\", %d, %d, %zu, %s};", data.c_str(), l.typeCode, l.name.c_str(),
           l.primary ? 1 : 0, l.hasBitWidth, l.fields.size(), l.fields.empty() ? "nullptr" : "kFields");
    t.Blank();
  }

  void Constructor() {
    std::string inits;
    for (const GenField& f : l.fields) {
      if (f.cardinality != kDbCardMulti) continue;
      inits += ", " + GenMember(f) + (f.kind == kDbKindObject ? "(Pool())" : "(Pool(), kOwnerZel)");
    }
    t.Line("%s::%s() : DbCachedData()%s {}", data.c_str(), data.c_str(), inits.c_str());
    t.Blank();
    t.Line("%s::~%s() = default;", data.c_str(), data.c_str());
    t.Blank();
    t.Line("uint16_t %s::GetTypeCode() const { return kTypeCode; }", data.c_str());
    t.Blank();
    if (!l.hasBitWidth) return;
    std::string w = std::to_string(l.hasBitWidth);
    t.Line("bool %s::IsSet(uint32_t bit) const { return bit < %s && (hasValueM >> bit & 1u) != 0; }", data.c_str(),
           w.c_str());
    t.Blank();
    t.Line("void %s::SetIsSet(uint32_t bit, bool on) {", data.c_str());
    t.Line("  if (bit >= %s) return;", w.c_str());
    t.Line("  uint32_t mask = 1u << bit;");
    t.Line("  hasValueM = static_cast<uint%s_t>(on ? hasValueM | mask : hasValueM & ~mask);", w.c_str());
    t.Line("}");
    t.Blank();
  }

  void LoadField(const GenField& f) {
    std::string m = GenMember(f), a = "kAttr" + f.name;
    std::string has = f.hasBit == kGenNone ? "" : "  if (set) hasValueM |= " + Hex(1u << f.hasBit) + ";";
    if (f.cardinality == kDbCardMulti) {
      const char* reader = f.kind == kDbKindInt ? "GetIntList" : f.kind == kDbKindFile ? "GetFileList" : "GetObjIdList";
      if (f.kind == kDbKindString)
        t.Line("  DbSchemaLoadStringList(object, %s, &%s);", a.c_str(), m.c_str());
      else
        t.Line("  object->%s(%s, &%s);", reader, a.c_str(), m.c_str());
      return;
    }
    switch (f.kind) {
      case kDbKindInt:
        if (f.hasBit == kGenNone)
          t.Line("  %s = object->GetIntOr(%s, %d);", m.c_str(), a.c_str(), f.hasDefault ? f.defaultValue : 0);
        else
          t.Line("  %s = object->GetIntIfSet(%s, &set);", m.c_str(), a.c_str());
        break;
      case kDbKindFile:
        t.Line("  %s = object->GetFileIfSet(%s, &set);", m.c_str(), a.c_str());
        break;
      case kDbKindString:
        if (f.hasBit == kGenNone)
          t.Line("  DbSchemaLoadString(object, %s, Pool(), &%s);", a.c_str(), m.c_str());
        else
          t.Line("  if (DbSchemaLoadString(object, %s, Pool(), &%s)) hasValueM |= %s;", a.c_str(), m.c_str(),
                 Hex(1u << f.hasBit).c_str());
        return;
      default:
        t.Line("  %s = object->GetObjIdIfSet(%s, &set);", m.c_str(), a.c_str());
    }
    if (!has.empty()) t.Line("%s", has.c_str());
  }

  void Load() {
    bool needSet = false;
    for (const GenField& f : l.fields)
      if (f.cardinality != kDbCardMulti && f.kind != kDbKindString && (f.kind != kDbKindInt || f.hasBit != kGenNone))
        needSet = true;
    t.Line("// Singles read through the counted readers, so an object that lacks one");
    t.Line("// loads 0 or null instead of stopping the process.");
    t.Line("void %s::Load(DbObject* object) {", data.c_str());
    t.Line("  DbCachedData::Load(object);");
    if (needSet) t.Line("  bool set = false;");
    if (l.hasBitWidth) t.Line("  hasValueM = 0;");
    if (l.writtenCount) t.Line("  writtenM = 0x%Xu;", l.writtenCount == 32 ? 0xFFFFFFFFu : (1u << l.writtenCount) - 1);
    for (const GenField& f : l.fields) LoadField(f);
    t.Line("}");
    t.Blank();
  }

  std::string Writer(const GenField& f) {
    std::string m = GenMember(f), a = "kAttr" + f.name;
    if (f.cardinality == kDbCardMulti) {
      const char* w = f.kind == kDbKindInt ? "SetIntList" : f.kind == kDbKindFile ? "SetFileList" :
                      f.kind == kDbKindString ? "SetStringList" : "SetObjIdList";
      return "object->" + std::string(w) + "(" + a + ", " + m + ");";
    }
    if (f.cardinality == kDbCardSingle) {
      switch (f.kind) {
        case kDbKindInt: return "object->SetInt(" + a + ", " + m + ");";
        case kDbKindFile: return "object->SetFile(" + a + ", " + m + ");";
        case kDbKindString: return "DbSchemaSaveString(object, " + a + ", " + m + ");";
        default: return "object->SetObjId(" + a + ", " + m + ");";
      }
    }
    if (f.hasDefault) return "object->SetOptionalInt(" + a + ", " + m + " != " + std::to_string(f.defaultValue) + ", " + m + ");";
    std::string has = HasTest(f);
    switch (f.kind) {
      case kDbKindInt: return "object->SetOptionalInt(" + a + ", " + has + ", " + m + ");";
      case kDbKindFile: return "object->SetOptionalFile(" + a + ", " + has + ", " + m + ");";
      case kDbKindString: return "object->SetOptionalString(" + a + ", " + has + " && " + m + ", " + m + ");";
      default: return "object->SetOptionalObjId(" + a + ", " + has + ", " + m + ");";
    }
  }

  void Save() {
    bool writes = !l.readOnly && l.savedCount > 0;
    t.Line("ZelStatus %s::Save(DbObject* object) {", data.c_str());
    t.Line("  DbSchemaSaveBits(this, object);");
    if (writes) {
      t.Line("  uint32_t dirty = flagsM;");
      for (const GenField& f : l.fields) {
        if (f.dirtyBit == kGenNone) continue;
        if (f.writtenBit != kGenNone)
          t.Line("  if ((dirty & DbDirtyBit(%d)) && (writtenM & 0x%Xu)) %s", f.savedIndex, 1u << f.writtenBit,
                 Writer(f).c_str());
        else
          t.Line("  if (dirty & DbDirtyBit(%d)) %s", f.savedIndex, Writer(f).c_str());
      }
    }
    t.Line("  return DbSaveStatus();");
    t.Line("}");
    t.Blank();
  }

  void Clone() {
    t.Line("void %s::Clone(ref<DbCachedData>* out) const {", data.c_str());
    t.Line("  ref<DbCachedData> copy = new (Pool()) %sData();", cls.c_str());
    t.Line("  copy->CloneFrom(this);");
    t.Line("  *out = copy;");
    t.Line("}");
    t.Blank();
    t.Line("void %s::CloneFrom(const DbCachedData* other) {", data.c_str());
    t.Line("  DbCachedData::CloneFrom(other);");
    if (!l.fields.empty()) t.Line("  const %s* from = static_cast<const %s*>(other);", data.c_str(), data.c_str());
    for (const GenField& f : l.fields) {
      std::string m = GenMember(f);
      if (f.cardinality == kDbCardMulti)
        t.Line("  %s.Assign(from->%s);", m.c_str(), m.c_str());
      else
        t.Line("  %s = from->%s;", m.c_str(), m.c_str());
    }
    if (l.hasBitWidth) t.Line("  hasValueM = from->hasValueM;");
    // A copy-on-write copy starts empty; AssignFrom keeps what it had.
    if (l.writtenCount) t.Line("  writtenM |= from->writtenM;");
    t.Line("}");
    t.Blank();
  }

  void HandleOps() {
    t.Line("%s::~%s() = default;", base.c_str(), base.c_str());
    t.Blank();
    t.Line("bool %s::IsPrimary() const { return %s; }", base.c_str(), l.primary ? "true" : "false");
    t.Blank();
    if (l.serverIdFields) {
      t.Line("ZelStatus %s::GetServerIdFields(DbFieldIndex* serverId, DbFieldIndex* serverVersion,", base.c_str());
      t.Line("                                 DbFieldIndex* unsatisfied) const {");
      const char* outs[] = {"serverId", "serverVersion", "unsatisfied"};
      const char* names[] = {"ServerId", "ServerVersion", "Unsatisfied"};
      for (int i = 0; i < 3; i++) {
        const GenField* f = l.Find(names[i]);
        std::string bit = f->hasBit == kGenNone ? "kDbNoHasBit" : std::to_string(f->hasBit);
        t.Line("  *%s = DbMakeFieldIndex(%s, %s);", outs[i], bit.c_str(), Offset(*f).c_str());
      }
      t.Line("  return kZelOk;");
      t.Line("}");
      t.Blank();
    }
    t.Line("const DbReferenceRow* %s::GetReferenceTable() const { return kReferences; }", base.c_str());
    t.Blank();
    if (!l.detached) return;
    if (l.primary) {
      t.Line("ZelStatus %s::CreatePrimaryObject(ref<DbCached>* out) {", base.c_str());
      t.Line("  return CreatePrimaryOfType(kTypeCode, this, &MakeHandle, out);");
      t.Line("}");
      t.Blank();
      t.Line("ZelStatus %s::CreatePrimary(ref<%s>* out) {", base.c_str(), cls.c_str());
      t.Line("  ref<DbCached> made;");
      t.Line("  ZelStatus status = CreatePrimaryOfType(kTypeCode, this, &MakeHandle, &made);");
    } else {
      t.Line("ZelStatus %s::CreateSubobject(DbCached* parent, ref<DbCached>* out) {", base.c_str());
      t.Line("  return CreateSubobjectOfType(kTypeCode, parent, this, &MakeHandle, out);");
      t.Line("}");
      t.Blank();
      t.Line("ZelStatus %s::CreateIn(DbCached* parent, ref<%s>* out) {", base.c_str(), cls.c_str());
      t.Line("  ref<DbCached> made;");
      t.Line("  ZelStatus status = CreateSubobjectOfType(kTypeCode, parent, this, &MakeHandle, &made);");
    }
    t.Line("  if (status == kZelOk) *out = static_cast<%s*>(made.get());", cls.c_str());
    t.Line("  return status;");
    t.Line("}");
    t.Blank();
  }

  void Fetches() {
    const char* c2 = cls.c_str();
    const char* b = base.c_str();
    t.Line("ZelStatus %s::Fetch(const DbObjId& id, ref<%s>* out) {", b, c2);
    t.Line("  ref<DbCached> found;");
    t.Line("  ZelStatus status = DbSchemaFetch(id, &MakeData, &MakeHandle, kTypeCode, &found);");
    t.Line("  if (status == kZelOk) *out = static_cast<%s*>(found.get());", c2);
    t.Line("  return status;");
    t.Line("}");
    t.Blank();
    t.Line("ZelStatus %s::Fetch(const DbObjId& id, ref<DbCached>* out) {", b);
    t.Line("  return DbSchemaFetch(id, &MakeData, &MakeHandle, kTypeCode, out);");
    t.Line("}");
    t.Blank();
    for (const char* type : {"const ZelString*", "const char*"}) {
      t.Line("ZelStatus %s::FetchByPath(%s path, ref<%s>* out) {", b, type, c2);
      t.Line("  ref<DbCached> found;");
      t.Line("  ZelStatus status = DbSchemaFetchByPath(path, &MakeData, &MakeHandle, kTypeCode, &found);");
      t.Line("  if (status == kZelOk) *out = static_cast<%s*>(found.get());", c2);
      t.Line("  return status;");
      t.Line("}");
      t.Blank();
    }
    if (!l.fetchDefault.empty()) {
      t.Line("ZelStatus %s::FetchDefault(ref<%s>* out) {", b, c2);
      t.Line("  uint32_t fsid = 0;");
      t.Line("  ZelStatus status = DbSchemaLookupDefault(\"%s\", &fsid);", l.fetchDefault.c_str());
      t.Line("  if (status) return status;");
      t.Line("  return Fetch(DbObjId{fsid, kDbIdPrimary}, out);");
      t.Line("}");
      t.Blank();
    }
    t.Line("void %s::MakeData(ref<DbCachedData>* out, ZelMempool* pool) { *out = new (pool) %sData(); }", b, c2);
    t.Blank();
    t.Line("void %s::MakeHandle(ref<DbCached>* out, ZelMempool* pool, DbCachedData* data, int32_t enlist) {", b);
    t.Line("  *out = new (pool) %s(data, enlist);", c2);
    t.Line("}");
    t.Blank();
  }

  std::string Params(bool withTypes, bool detached = false) const {
    std::string s;
    for (int32_t i : detached ? l.detachedArgs : l.newArgs) {
      const GenField& f = l.fields[i];
      s += (withTypes ? GenArgType(f) + " " : "") + GenArgName(f) + ", ";
    }
    return s;
  }

  // Sets the arguments through the Base's setters (a hand-written handle
  // class may hide them), then the defaults.
  void FillNew(const char* handle, bool detached = false) {
    t.Line("  %s* filled = static_cast<%s*>(%s);", base.c_str(), base.c_str(), handle);
    for (int32_t i : detached ? l.detachedArgs : l.newArgs) {
      const GenField& f = l.fields[i];
      t.Line("  filled->Set%s(%s);", f.name.c_str(), GenArgName(f).c_str());
    }
    t.Line("  filled->SetDefaults();");
  }

  void Creation() {
    if (!l.hasNew) return;
    const char* c2 = cls.c_str();
    const char* b = base.c_str();
    std::string p = Params(true);
    if (l.primary) {
      t.Line("ZelStatus %s::New(%sref<%s>* out) {", b, p.c_str(), c2);
      t.Line("  ref<DbCached> made;");
      t.Line("  ZelStatus status = DbCacheManager::NewPrimary(kTypeCode, &MakeData, &MakeHandle, &made);");
    } else {
      t.Line("ZelStatus %s::NewIn(DbCached* parent, %sref<%s>* out) {", b, p.c_str(), c2);
      t.Line("  ref<DbCached> made;");
      t.Line("  ZelStatus status = DbCacheManager::NewSubobject(kTypeCode, parent, &MakeData, &MakeHandle, &made);");
    }
    t.Line("  if (status) return status;");
    FillNew("made.get()");
    t.Line("  *out = static_cast<%s*>(made.get());", c2);
    t.Line("  return kZelOk;");
    t.Line("}");
    t.Blank();
    if (!l.primary) {
      t.Line("ZelStatus %s::New(DbCached* parent, %sref<%s>* out) {", b, p.c_str(), c2);
      t.Line("  return NewIn(parent, %sout);", Params(false).c_str());
      t.Line("}");
      t.Blank();
    }
    if (l.detached) {
      std::string d = Params(true, true);
      std::string args = d.empty() ? "" : ", " + d.substr(0, d.size() - 2);
      t.Line("void %s::NewDetached(ref<%s>* out, ZelMempool* pool%s) {", b, c2, args.c_str());
      t.Line("  ref<DbCachedData> data;");
      t.Line("  MakeData(&data, pool);");
      t.Line("  data->InitNew();");
      t.Line("  ref<DbCached> made;");
      t.Line("  MakeHandle(&made, pool, data, 0);");
      FillNew("made.get()", true);
      t.Line("  *out = static_cast<%s*>(made.get());", c2);
      t.Line("}");
      t.Blank();
    }
    t.Line("void %s::SetDefaults() {", b);
    for (const GenField& f : l.fields)
      if (f.hasDefault) t.Line("  Set%s(%d);", f.name.c_str(), f.defaultValue);
    t.Line("}");
    t.Blank();
  }

  void Accessors() {
    for (const GenField& f : l.fields) {
      for (const GenMethod& m : GenAccessors(l, f, c)) {
        if (m.isInline) continue;
        t.Line("%s %s::%s(%s)%s {", m.returns.c_str(), base.c_str(), m.name.c_str(), m.params.c_str(),
               m.isConst ? " const" : "");
        for (const std::string& s : m.body) t.Line("  %s", s.c_str());
        t.Line("}");
        t.Blank();
      }
    }
  }
};

}  // namespace

std::string GenSource(const GenLayout& layout, const GenContext& context) {
  Source s{layout, context, {}};
  s.t.Line("// Generated by dbschemagen from %s: the members of %s (type %u).", context.source.c_str(),
           layout.name.c_str(), layout.typeCode);
  s.t.Line("// Do not edit: change the .def file or the generator.");
  s.Includes();
  s.Tables();
  s.Constructor();
  s.Load();
  s.Save();
  s.Clone();
  s.HandleOps();
  s.Fetches();
  s.Creation();
  s.Accessors();
  return s.t.Text();
}

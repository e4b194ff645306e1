// The generic record reader: main record, subobject records and attribute
// values of one object packet, with the coded stream's steps for type 9.
#include "db/core/dbloadgeneric.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "db/core/dbloaderbase.h"
#include "db/core/dbsliceformat.h"
#include "runtime/mempool.h"
#include "runtime/packer.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// Malformed or truncated data answers this status, which a group in DbLoader reports and passes
// over. A failed allocation answers errDbNoMemory instead, so that it is not taken for a bad item.
constexpr ZelStatus kBadSlice = errDbBadSlice;
constexpr uint32_t kChunk = 4096;

// Type codes are 16 bits; 0 is no type.
bool FTypeCode(int32_t type) { return type > 0 && type <= 0xFFFF; }

}  // namespace

// Log thinning for running counts: 1, 10, 100 and 1000, then multiples of 5000. 0 is no milestone,
// so a run's first packet logs no status line.
int32_t DbLoadMilestone(int32_t n) {
  return n == 1 || n == 10 || n == 100 || n == 1000 || (n > 0 && n % 5000 == 0);
}

// Statuses that ReportErr logs only at a milestone of the error count; other statuses are logged
// whenever they occur.
int32_t DbLoadTransient(ZelStatus s) {
  return s == errTmActiveLockConflict || s == errTmBackgroundHoldoff || s == errFsLockConflict ||
         s == 0x10014 || s == 0x30021;
}

DbLoadGeneric::DbLoadGeneric(DbLoaderBase* loader, int32_t mode)
    : ZelCore(kOwnerDatabase),
      nProcessedM(0), nSnowM(0), nNotLoadedM(0), nCompleteM(0), nIncompleteM(0),
      nErrGenericM(0), errLastM(0),
      pLoaderM(loader), nModeM(mode), pSnowM(new (Pool()) DbLoadSnow()),
      tyPacketM(0), tyMainM(0), fInMainM(0), nVersionM(0), tySubM(0), idSubM(0),
      infoM(0, prinotice, "db", "loadgeneric"),
      errM(0, prierr, "db", "loadgeneric") {}

DbLoadGeneric::~DbLoadGeneric() = default;

const char* DbLoadGeneric::IdText() const {
  return pServerIdM ? pServerIdM->Utf8() : "(NULL)";
}

// The item number counts packets passed as up to date or completed. A packet read in several batch
// ranges therefore keeps its number until the pass that completes it, and failed or incomplete
// passes do not advance it.
ref<ZelString> DbLoadGeneric::Describe() {
  ref<ZelString> s;
  if (tySubM)
    ZelString::Format(&s, Pool(), "item#=%d id=%s ty=%d subty=%d subid=%d",
                      nNotLoadedM + nCompleteM, IdText(), tyMainM, tySubM, idSubM);
  else
    ZelString::Format(&s, Pool(), "item#=%d id=%s ty=%d", nNotLoadedM + nCompleteM, IdText(),
                      tyMainM);
  return s;
}

void DbLoadGeneric::StatusLine() {
  infoM.Printf("nProcessed=%d (ty=%d subty=%d svrid=%s vers=%ld): nNotLoaded=%d nSnow=%d "
               "nComplete=%d nIncomplete=%d nerr=%d",
               nProcessedM, tyMainM, tySubM, IdText(), static_cast<long>(nVersionM), nNotLoadedM,
               nSnowM, nCompleteM, nIncompleteM, nErrGenericM);
}

// The log lines must come before the reset, since they read the counters. The type and server id
// of the last main record are left standing.
void DbLoadGeneric::FinishRun() {
  if (nErrGenericM > 0)
    infoM.Printf("errRpt: nGeneric=%d nerr=%d (type=%d svrid=%s) lastErr=%s",
                 nNotLoadedM + nCompleteM, nErrGenericM, tyMainM,
                 pServerIdM ? pServerIdM->Utf8() : "(null)", ZelErrorName(errLastM));
  StatusLine();
  nProcessedM = nSnowM = nNotLoadedM = nCompleteM = nIncompleteM = nErrGenericM = 0;
  errLastM = 0;
}

// Counts first, so the milestone test sees this error's own number. With transient errors only,
// the 1st and 10th are logged and the 2nd to 9th are just counted. The status is answered
// unchanged so that a caller can return the call itself.
ZelStatus DbLoadGeneric::ReportErr(ZelStatus status, const char* format, ...) {
  nErrGenericM++;
  errLastM = status;
  if (DbLoadMilestone(nErrGenericM) || !DbLoadTransient(status)) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    infoM.Printf("Err(%d nPro=%d id=%s ty=%d subty=%d subid=%d)=%s:%s", nErrGenericM, nProcessedM,
                 IdText(), tyMainM, tySubM, idSubM, ZelErrorName(status), text);
  }
  return status;
}

// Puts the new text in front, so a chain reads from the outermost step inwards: "b" added to "a"
// gives "b:a". Past 400 bytes of UTF-8 the whole chain is logged and dropped, not cut, and the
// next text starts a new one.
void DbLoadChainDetail(ZelMempool* pool, ref<ZelString>* detail, ZelLogFmt* info, const char* text) {
  constexpr int32_t kDetailMax = 400;
  ref<ZelString> next;
  if (*detail)
    ZelString::Format(&next, pool, "%s:%s", text, (*detail)->Utf8());
  else
    ZelString::Create(&next, pool, text);
  if (next->Utf8Length() > kDetailMax) {
    info->Printf("ErrDetail(%s) Too Long!", next->Utf8());
    next = nullptr;
  }
  *detail = next;
}

void DbLoadGeneric::AddDetail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DbLoadChainDetail(Pool(), &pErrDetailM, &infoM, text);
}

ZelStatus DbLoadGeneric::Truncated() {
  errM.Printf("GenericObject truncated: type=%d serverid=%s", tyMainM, IdText());
  return kBadSlice;
}

// Callers pass an n no larger than SRemaining, so the narrowing loses nothing and the seek stays
// within the packet.
void DbLoadGeneric::Skip(Unpacker* u, uint64_t n) {
  u->Seek(u->Tell() + static_cast<uint32_t>(n));
}

// Reads one packet for the loader's current batch range. The main record is read on each pass,
// subobject records only while FMoreActions allows. done is set when nothing of the packet is left
// to load, which includes an object that was skipped; on an error before EndGeneric it stays 0.
ZelStatus DbLoadGeneric::Process(Unpacker* u, uint8_t packetType, int32_t* done) {
  tyPacketM = packetType;
  *done = 0;
  if (DbLoadMilestone(nProcessedM)) StatusLine();
  // A dynamic header leaves skip at 1 and answers 0, so its packet takes the skip path below: the
  // rest is passed, done is set and it counts as not loaded.
  int32_t skip = 1;
  ZelStatus status = MainObj(u, &skip);
  // Counted before the error return, so a failed main record is included and ReportErr's line
  // shows its number.
  nProcessedM++;
  if (FCoded()) nSnowM++;
  if (status) return ReportErr(status, "MainObj err");
  if (skip) {
    // An object that is up to date is passed unread: its group item must
    // still end where its bounds say.
    Skip(u, u->SRemaining());
    nNotLoadedM++;
    *done = 1;
    return 0;
  }
  while (u->SRemaining() > 0 && !u->Failed() && pLoaderM->FMoreActions()) {
    status = SubObj(u);
    if (status) return ReportErr(status, "SubObj err");
  }
  // Reached also when the loop stopped early because no further action lies in range. EndGeneric
  // decides whether the completing action was performed, which tells a complete pass from an
  // incomplete one.
  status = pLoaderM->EndGeneric(done);
  if (status) return ReportErr(status, "EndGeneric error");
  if (*done)
    nCompleteM++;
  else
    nIncompleteM++;
  return 0;
}

// Reads type, server id and version, then the main attributes unless BeginMainObj asks to skip.
// skip starts at 1 and is cleared only by BeginMainObj.
ZelStatus DbLoadGeneric::MainObj(Unpacker* u, int32_t* skip) {
  *skip = 1;
  fInMainM = 1;
  tyMainM = u->UnpackVarInt();
  tySubM = 0;
  // The coded stream carries no subobject ids. SubObj increments before use, so the first
  // subobject gets this constant plus 1.
  idSubM = kDbSliceFirstImplicitSubId;
  // Cleared for each packet: the Apply steps do nothing while it is null, so a type without
  // tables, or a plain packet, has its values taken as they stand.
  pTypeDataM = nullptr;
  pServerIdM = nullptr;
  if (u->Failed()) return Truncated();
  if (FCoded()) {
    // In a coded packet, type 0 marks a dynamic header rather than an object. It is accepted only
    // in tyLoadSnow mode.
    if (tyMainM == 0) {
      if (nModeM != tyLoadSnow) {
        errM.Printf("Bad snow data: type=0");
        return kBadSlice;
      }
      ZelStatus status = DynHeader(u);
      infoM.Printf("SnowHeaderRead err=%s", ZelErrorName(status));
      return status;
    }
    pTypeDataM = pSnowM->FindType(tyMainM);
    if (pTypeDataM) pTypeDataM->StartObject();
  }
  int32_t id = 0;
  ZelStatus status = UnpackServerId(u, &id, &pServerIdM);
  if (status) return status;
  nVersionM = u->UnpackVarInt();
  if (u->Failed()) return Truncated();
  // The type must be 1 to 65535 and the version not negative; anything else falls through to the
  // bad data answer before the loader hears of the object.
  if (FTypeCode(tyMainM) && nVersionM >= 0) {
    status = pLoaderM->BeginMainObj(pServerIdM, nVersionM, tyMainM, skip);
    if (!status && !*skip) status = ReadAttributes(u, tyMainM);
    // Once BeginMainObj was called, EndMainObj follows on success, skip and failure alike, and its
    // answer replaces the status. SubObj pairs its calls the same way.
    return pLoaderM->EndMainObj(pServerIdM, nVersionM, tyMainM, status);
  }
  errM.Printf("GenericObject bad data: type=%d version=%ld serverid=%s", tyMainM,
              static_cast<long>(nVersionM), IdText());
  return kBadSlice;
}

// Plain records carry their subobject id, coded ones are numbered by position. The numbering has
// to advance for records whose actions are out of range too, or references to later subobjects
// would no longer match.
ZelStatus DbLoadGeneric::SubObj(Unpacker* u) {
  fInMainM = 0;
  tySubM = u->UnpackVarInt();
  if (FCoded()) {
    idSubM++;
    if (pTypeDataM) pTypeDataM->StartSubObject();
  } else {
    idSubM = u->UnpackVarInt();
  }
  if (u->Failed()) return Truncated();
  if (FTypeCode(tySubM) && idSubM != 0) {
    ZelStatus status = pLoaderM->BeginSubObj(idSubM, tySubM);
    if (!status) status = ReadAttributes(u, tySubM);
    return pLoaderM->EndSubObj(idSubM, tySubM, status);
  }
  errM.Printf("SubObject Bad Data type=%d, idSub=%ld", tySubM, static_cast<long>(idSubM));
  return kBadSlice;
}

// id receives the number read, even when it is the marker for a text id. text is set for a text
// id, for a negative number, or when numericText asks for it; otherwise it is left as it was. The
// marker has its meaning only in coded packets; in plain ones it is an ordinary number.
ZelStatus DbLoadGeneric::UnpackServerId(Unpacker* u, int32_t* id, ref<ZelString>* text,
                                        bool numericText) {
  int32_t v = u->UnpackVarInt();
  *id = v;
  if (u->Failed()) return Truncated();
  if (FCoded() && v == kDbSliceTextServerId) {
    int32_t n = u->UnpackVarInt();
    // This bound also keeps the text within the stack buffer below, which has one byte more than
    // the largest length.
    if (n < 0 || n > kDbSliceMaxServerIdText || static_cast<uint32_t>(n) > u->SRemaining()) {
      errM.Printf("GetServerIdStr len=%ld too large", static_cast<long>(n));
      AddDetail(" UnpackServerId GetServerIdStr error");
      return kBadSlice;
    }
    char buffer[kDbSliceMaxServerIdText + 1];
    u->GetBytes(buffer, static_cast<uint32_t>(n));
    if (u->Failed()) return Truncated();
    *text = new (Pool()) ZelString(buffer, n);
    return 0;
  }
  if (numericText || v < 0) ZelString::Format(text, Pool(), "%ld", static_cast<long>(v));
  return 0;
}

// --- attributes ---

ZelStatus DbLoadGeneric::ReadAttributes(Unpacker* u, int32_t type) {
  // Byte codes belong to the record's own type, whereas deltas and shadows are kept in the main
  // type's data (pTypeDataM), even while a subobject is read.
  DbLoadSnow::TypeData* codes = FCoded() ? pSnowM->FindType(type) : nullptr;
  for (;;) {
    uint8_t b = u->GetByte();
    if (u->Failed()) return Truncated();
    if (b == kDbSliceEndOfList) break;
    ZelStatus status;
    uint8_t expansion[DbLoadSnow::kMaxCodeBytes];
    // Only bytes below 0x40 can be codes. A result of 0 means the byte is an ordinary header, a
    // negative one that the code is illegal, and a positive one is the length of the expansion.
    int32_t n = b < 0x40 && codes ? codes->Expand(b, pSnowM, expansion) : 0;
    if (n < 0) {
      AddDetail("illegal code type=%d b=x%02x", type, b);
      return kBadSlice;
    }
    if (n > 0) {
      // The expansion's first byte is the header; the value may go on in
      // the stream.
      PrependUnpacker::Forward prefixed(expansion, static_cast<uint32_t>(n), u);
      uint8_t header = prefixed.GetByte();
      status = ReadAttr(&prefixed, type, header);
      if (!status && prefixed.Failed()) status = Truncated();
    } else {
      status = ReadAttr(u, type, b);
    }
    if (status) return status;
  }
  // Shadow children can be filled in only after the list has ended, when it is known which of them
  // the stream gave itself.
  return FCoded() ? FlushShadows() : 0;
}

// The header's low two bits are the kind and the rest the attribute number: 0x0D gives number 3,
// kind 1. One byte reaches number 63. Larger numbers follow the escape byte as a varint of the
// same layout, so code 257 is number 64, kind 1, and 262143 is the largest accepted.
ZelStatus DbLoadGeneric::ReadAttr(Unpacker* u, int32_t type, uint8_t b) {
  int32_t number, kind;
  if (b == kDbSliceEscape) {
    int32_t code = u->UnpackVarInt();
    if (u->Failed()) return Truncated();
    // Numbers are 16 bits: a larger one would run into the type's bits of the id.
    if (code <= 0 || (code >> 2) > 0xFFFF) {
      errM.Printf("GenericAttr code=%d", code);
      return kBadSlice;
    }
    number = code >> 2;
    kind = code & 3;
  } else {
    number = (b >> 2) & 0x3F;
    kind = b & 3;
  }
  uint32_t attr = DbSliceAttrId(static_cast<uint32_t>(type), static_cast<uint32_t>(number));
  ZelStatus status = GenAttr(u, attr, number, kind);
  // EndAttr hears the outcome of the value, good or bad, and its answer is the one that counts. A
  // bad escape code returns earlier, without this call.
  return pLoaderM->EndAttr(attr, kind, status);
}

ZelStatus DbLoadGeneric::GenAttr(Unpacker* u, uint32_t attr, int32_t number, int32_t kind) {
  switch (kind) {
    case kDbSliceInt:
      return GenInt(u, attr, number);
    case kDbSliceString:
      return GenString(u, attr);
    case kDbSliceObject:
      return GenRef(u, attr, number);
    // The remaining kind is a file; one more byte tells a data file from a stream file.
    default: {
      uint8_t fileKind = u->GetByte();
      if (u->Failed()) return Truncated();
      if (fileKind == kDbSliceDataFile) return GenDataFile(u, attr);
      if (fileKind == kDbSliceStreamFile) return GenStreamFile(u, attr);
      errM.Printf("GenericAttr filetype=%d", fileKind);
      return kBadSlice;
    }
  }
}

ZelStatus DbLoadGeneric::GenInt(Unpacker* u, uint32_t attr, int32_t number) {
  int32_t v = u->UnpackVarInt();
  if (u->Failed()) return Truncated();
  // Must run before the range test. Deltas build on the previous value, so an action outside the
  // range has to update them too: with 100 stored, the inputs 5 and 3 mean 105 and 108, but
  // leaving out the first update would make the second 103.
  if (FCoded()) ApplyInt(number, &v);
  // Called once for a value, in stream order, so an action keeps its number when the same packet
  // is read again for another range.
  if (!pLoaderM->FNextAction()) return 0;
  ZelStatus status = pLoaderM->AttrInt(attr, v);
  if (status) {
    AddDetail("loadM->AttrInt dbAttr=x%x val=%d", attr, v);
    AddDetail("GenAttr:Int %d", v);
  }
  return status;
}

ZelStatus DbLoadGeneric::GenString(Unpacker* u, uint32_t attr) {
  int32_t n = u->UnpackVarInt();
  if (u->Failed()) return Truncated();
  // Equality is refused as well, because the byte that ends the attribute list must still follow:
  // a length of 5 with 5 bytes left is bad.
  if (n < 0 || static_cast<uint32_t>(n) >= u->SRemaining()) {
    errM.Printf("GenericAttr len=%d", n);
    return kBadSlice;
  }
  // The bytes of an action out of range are passed over, so that the next header is read from the
  // right place.
  if (!pLoaderM->FNextAction()) {
    Skip(u, static_cast<uint32_t>(n));
    return 0;
  }
  char* bytes = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(n) + 1, kOwnerDatabase));
  if (!bytes) {
    errM.Printf("GenericAttr malloc(%ld) failed", static_cast<long>(n) + 1);
    return errDbNoMemory;
  }
  u->GetBytes(bytes, static_cast<uint32_t>(n));
  bytes[n] = 0;
  ref<ZelString> s = new (Pool()) ZelString(bytes, n);
  // Freed before the failure check and the loader's call, so that no return below leaves the
  // buffer allocated.
  Pool()->Free(bytes);
  if (u->Failed()) return Truncated();
  ZelStatus status = pLoaderM->AttrString(attr, s);
  if (status) AddDetail("GenAttr:String %s", s->Utf8());
  return status;
}

// A reference is a type, then either a subobject id or a marker followed by a server id. A null
// reference has type 0 but still carries its id, which must be read to stay in step with the
// stream; it takes no action number.
ZelStatus DbLoadGeneric::GenRef(Unpacker* u, uint32_t attr, int32_t number) {
  int32_t t = u->UnpackVarInt();
  // An explicit null marks a shadow child as given, so FlushShadows does not fill it in. A failure
  // here only adds to the error detail; reading goes on.
  if (!t && FCoded() && ApplyNull(attr, number)) AddDetail("GenAttr:AttrNull");
  int32_t i = u->UnpackVarInt();
  if (u->Failed()) return Truncated();
  if (i != kDbSliceServerRef) {
    if (t == 0) return 0;  // a null reference adds nothing
    ZelStatus status = FCoded() ? ApplySub(number, t, &i) : 0;
    if (status || !pLoaderM->FNextAction()) return status;
    status = pLoaderM->AttrSubObj(attr, i, t);
    if (status) {
      AddDetail("loadM->AttrSub attr=x%x subid=%d type=%d", attr, i, t);
      AddDetail("GenAttr:SubObject attr=x%x id=%d", attr, i);
    }
    return status;
  }
  int32_t v = 0;
  ref<ZelString> text;
  // No text is made for an ordinary number, which goes to AttrIntObj as an integer.
  ZelStatus status = UnpackServerId(u, &v, &text, false);
  if (status) {
    AddDetail("GenAttr:UnpackServerId");
    return status;
  }
  if (t == 0) return 0;  // a typeless reference names nothing
  // The same cases in which UnpackServerId sets the text, so text is not null where it is used
  // below. Such ids take no part in deltas and shadows.
  bool textual = (FCoded() && v == kDbSliceTextServerId) || v < 0;
  if (!textual && FCoded()) ApplyObj(number, t, &v);
  if (!pLoaderM->FNextAction()) return 0;
  if (textual) {
    status = pLoaderM->AttrObj(attr, text->Utf8(), t);
    if (status) AddDetail("GenAttr:Object attr=x%x sid=%s", attr, text->Utf8());
    return status;
  }
  status = pLoaderM->AttrIntObj(attr, v, t);
  if (status) {
    AddDetail("loadM->AttrIntObj: dbAttr=%d objFsid=%d type=%d", attr, v, t);
    AddDetail("GenAttr:IntObject attr=x%x id=%d", attr, v);
  }
  return status;
}

ZelStatus DbLoadGeneric::GenDataFile(Unpacker* u, uint32_t attr) {
  int32_t n = u->UnpackVarInt();
  if (u->Failed()) return Truncated();
  if (n < 0 || static_cast<uint32_t>(n) >= u->SRemaining()) {
    errM.Printf("AttrDataFile file badSize=%ld", static_cast<long>(n));
    return kBadSlice;
  }
  if (!pLoaderM->FNextAction()) {
    Skip(u, static_cast<uint32_t>(n));
    return 0;
  }
  // Allocated before BeginAttrDataFile, so a failed allocation leaves no file begun without its
  // EndDataFile.
  uint8_t* chunk = static_cast<uint8_t*>(Pool()->Alloc(kChunk, kOwnerDatabase));
  if (!chunk) return errDbNoMemory;
  ZelStatus status = pLoaderM->BeginAttrDataFile(attr, n);
  // A file of 10000 bytes arrives in chunks of 4096, 4096 and 1808. An empty file gets its begin
  // and end calls with no chunk between them.
  for (int32_t off = 0; !status && off < n; off += static_cast<int32_t>(kChunk)) {
    uint32_t len = static_cast<uint32_t>(n - off) < kChunk ? static_cast<uint32_t>(n - off) : kChunk;
    u->GetBytes(chunk, len);
    status = u->Failed() ? Truncated()
                         : pLoaderM->AttrDataFileChunk(attr, chunk, static_cast<int32_t>(len), off);
  }
  Pool()->Free(chunk);
  // Called even when the begin or a chunk failed, with that status, so the loader can end what it
  // began; its answer replaces the status.
  status = pLoaderM->EndDataFile(attr, status);
  if (status) AddDetail("GenAttr:DbFile attr=x%x", attr);
  return status;
}

ZelStatus DbLoadGeneric::GenStreamFile(Unpacker* u, uint32_t attr) {
  int32_t sRec = u->UnpackVarInt();
  if (sRec < 0) {
    errM.Printf("AttrStreamFile sRec %ld<0", static_cast<long>(sRec));
    return kBadSlice;
  }
  int32_t nRec = u->UnpackVarInt();
  if (nRec < 0) {
    errM.Printf("AttrStreamFile nRec %ld<0", static_cast<long>(nRec));
    return kBadSlice;
  }
  if (u->Failed()) return Truncated();
  // In 64 bits: the product of two counts from the slice must not wrap
  // past the check.
  uint64_t bytes = static_cast<uint64_t>(nRec) * static_cast<uint64_t>(sRec);
  // 65536 records of 65536 bytes give 4294967296 here, where 32 bits would hold 0 and pass. A
  // product of 0, from no records or from records of size 0, needs no bytes.
  if (bytes > 0 && bytes >= u->SRemaining()) {
    errM.Printf("AttrStreamFile nRec=%ld sRec=%ld exceeds %lu bytes left", static_cast<long>(nRec),
                static_cast<long>(sRec), static_cast<unsigned long>(u->SRemaining()));
    return kBadSlice;
  }
  if (!pLoaderM->FNextAction()) {
    Skip(u, bytes);
    return 0;
  }
  uint8_t* record = nullptr;
  if (bytes > 0) {
    record = static_cast<uint8_t*>(Pool()->Alloc(static_cast<uint32_t>(sRec), kOwnerDatabase));
    if (!record) return errDbNoMemory;
  }
  ZelStatus status = pLoaderM->BeginAttrStreamFile(attr, nRec, sRec);
  // Without the test on bytes, five records of size 0 would be read into a null buffer.
  for (int32_t i = 0; !status && bytes > 0 && i < nRec; i++) {
    u->GetBytes(record, static_cast<uint32_t>(sRec));
    status = u->Failed() ? Truncated() : pLoaderM->AttrStreamFileChunk(attr, record, sRec, i);
  }
  if (record) Pool()->Free(record);
  return pLoaderM->EndStreamFile(attr, status);
}

// --- the coded stream's steps ---

void DbLoadGeneric::ApplyInt(int32_t n, int32_t* v) {
  // The order matters: the delta is resolved first, so the shadows that have this attribute as
  // parent, and the caller, receive the decoded value. The last step marks the attribute, where it
  // is a shadow's child, as given, which keeps FlushShadows from supplying it again.
  DbLoadSnow::TypeData* t = pTypeDataM;
  if (!t) return;
  int32_t r = RecordType();
  int32_t d = t->FindDelta(r, n);
  if (d >= 0) {
    *v = static_cast<int32_t>(static_cast<uint32_t>(*v) + static_cast<uint32_t>(t->deltasM[d].lastM.value));
    t->deltasM[d].lastM = {DbLoadSnow::kInt, 0, *v};
  }
  for (int32_t i = t->NextShadowByParent(r, n, -1); i >= 0; i = t->NextShadowByParent(r, n, i))
    t->shadowsM[i].currentM = {DbLoadSnow::kInt, 0, *v};
  int32_t c = t->FindShadowByChild(r, n);
  if (c >= 0) t->shadowsM[c].nUsesM++;
}

void DbLoadGeneric::ApplyObj(int32_t n, int32_t type, int32_t* v) {
  // As for integers, but the delta covers the server id alone, and the shadows also keep the
  // referenced type so that a child can be given a complete reference.
  DbLoadSnow::TypeData* t = pTypeDataM;
  if (!t) return;
  int32_t r = RecordType();
  int32_t d = t->FindDelta(r, n);
  if (d >= 0) {
    *v = static_cast<int32_t>(static_cast<uint32_t>(*v) + static_cast<uint32_t>(t->deltasM[d].lastM.value));
    t->deltasM[d].lastM = {DbLoadSnow::kInt, 0, *v};
  }
  int32_t c = t->FindShadowByChild(r, n);
  if (c >= 0) t->shadowsM[c].nUsesM++;
  for (int32_t i = t->NextShadowByParent(r, n, -1); i >= 0; i = t->NextShadowByParent(r, n, i))
    t->shadowsM[i].currentM = {DbLoadSnow::kObject, type, *v};
}

// A coded reference must point forward: the number as read has to exceed the current record's
// subobject id. The test comes before the delta is added and applies to types without tables too.
ZelStatus DbLoadGeneric::ApplySub(int32_t n, int32_t type, int32_t* s) {
  if (*s <= idSubM) {
    AddDetail("backwardSubobjPtr: subObjPtr=%ld sub=%ld", static_cast<long>(*s),
              static_cast<long>(idSubM));
    return kBadSlice;
  }
  DbLoadSnow::TypeData* t = pTypeDataM;
  if (!t) return 0;
  int32_t r = RecordType();
  int32_t d = t->FindDelta(r, n);
  if (d >= 0) {
    *s = static_cast<int32_t>(static_cast<uint32_t>(*s) + static_cast<uint32_t>(t->deltasM[d].lastM.value));
    // The base is kept less the first implicit id, because the number read contains that id
    // already. With F for it and a stored 0, reading F+2 gives F+2 and stores 2; reading F+1 next
    // gives F+3.
    t->deltasM[d].lastM = {DbLoadSnow::kInt, 0, *s - kDbSliceFirstImplicitSubId};
  }
  int32_t c = t->FindShadowByChild(r, n);
  if (c >= 0) t->shadowsM[c].nUsesM++;
  for (int32_t i = t->NextShadowByParent(r, n, -1); i >= 0; i = t->NextShadowByParent(r, n, i))
    t->shadowsM[i].currentM = {DbLoadSnow::kSubObject, type, *s};
  return 0;
}

// Null is expected only for a shadow's child, where it says that the parent's value is not to be
// taken over.
ZelStatus DbLoadGeneric::ApplyNull(uint32_t attr, int32_t n) {
  DbLoadSnow::TypeData* t = pTypeDataM;
  if (!t) return 0;
  int32_t c = t->FindShadowByChild(RecordType(), n);
  if (c >= 0) {
    t->shadowsM[c].nUsesM++;
    return 0;
  }
  AddDetail("AttrNull(x%x) notShadowChild", attr);
  return kBadSlice;
}

// Treats an inherited value as if the stream had held it: same decoding step, one action number,
// same EndAttr call. That keeps action numbers equal from pass to pass. A shadow holding none of
// the three kinds of value is bad data.
ZelStatus DbLoadGeneric::GiveShadowValue(int32_t n, const DbLoadSnow::Value& value) {
  int32_t type = fInMainM ? tyMainM : tySubM;
  uint32_t attr = DbSliceAttrId(static_cast<uint32_t>(type), static_cast<uint32_t>(n));
  int32_t v = value.value;
  ZelStatus status = 0;
  int32_t kind = kDbSliceObject;
  if (value.kind == DbLoadSnow::kInt) {
    kind = kDbSliceInt;
    ApplyInt(n, &v);
    if (pLoaderM->FNextAction()) status = pLoaderM->AttrInt(attr, v);
  } else if (value.kind == DbLoadSnow::kObject) {
    ApplyObj(n, value.aux, &v);
    if (pLoaderM->FNextAction()) status = pLoaderM->AttrIntObj(attr, v, value.aux);
  } else if (value.kind == DbLoadSnow::kSubObject) {
    status = ApplySub(n, value.aux, &v);
    if (!status && pLoaderM->FNextAction()) status = pLoaderM->AttrSubObj(attr, v, value.aux);
  } else {
    errM.Printf("FlushShadows bad child attrType=%d", value.kind);
    return kBadSlice;
  }
  return pLoaderM->EndAttr(attr, kind, status);
}

// Gives the shadow children of this record type that the stream left out. The walk follows the
// table, so in a chain where A feeds B and B feeds C, the entry for B has to stand before the one
// for C: giving B its value is what fills C's.
ZelStatus DbLoadGeneric::FlushShadows() {
  DbLoadSnow::TypeData* t = pTypeDataM;
  if (!t) return 0;
  int32_t r = RecordType();
  for (int32_t i = 0; i < t->nShadowsM; i++) {
    DbLoadSnow::Shadow* s = &t->shadowsM[i];
    if (s->tyChildSubM != r || s->nUsesM != 0) continue;
    DbLoadSnow::Value value = s->fFromPreviousM ? s->previousM : s->currentM;
    // The steps give the parents of the child their value too.
    ZelStatus status = GiveShadowValue(s->nChildAttrM, value);
    if (status) {
      infoM.Printf("dbg: (bugfix flushing shadows %s)", IdText());
      return status;
    }
  }
  return 0;
}

// Reads entries of code, length and hex text until code 0. The tables of an earlier header are
// replaced at once, even if this one then fails. MainObj has already cleared pTypeDataM, so it
// does not point into the replaced tables.
ZelStatus DbLoadGeneric::DynHeader(Unpacker* u) {
  pSnowM = new (Pool()) DbLoadSnow();
  for (;;) {
    int32_t code = u->UnpackVarInt();
    if (u->Failed()) return Truncated();
    if (code == 0) return 0;
    int32_t length = u->UnpackVarInt();
    if (u->Failed() || length < 0 || static_cast<uint32_t>(length) > u->SRemaining()) {
      errM.Printf("DynHeader: attr=x%02x length=%ld exceeds the packet", code, static_cast<long>(length));
      return kBadSlice;
    }
    // One byte more for the terminator, since the text is also logged as a C string.
    char* text = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(length) + 1, kOwnerDatabase));
    if (!text) return errDbNoMemory;
    u->GetBytes(text, static_cast<uint32_t>(length));
    text[length] = 0;
    ZelStatus status = 0;
    if (code == kDbSnowDeltaTable || code == kDbSnowShadowTable || code == kDbSnowCodeTable) {
      infoM.Printf(code == kDbSnowDeltaTable ? "deltaHexStr=%s"
                   : code == kDbSnowShadowTable ? "shadowHexStr=%s" : "codeHexStr=%s", text);
      status = pSnowM->ReadTable(code, text, length);
      if (status) infoM.Printf("dynHeader attr=%d has bad hex str of size %d", code, length);
    } else {
      infoM.Printf("DynHeader: bad attr=x%02x", code);
      // An unknown code ends the header with an error instead of being passed over.
      status = 0xffff;
    }
    Pool()->Free(text);
    if (status) return status;
  }
}

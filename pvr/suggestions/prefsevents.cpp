// Preference thumbs events.
#include "pvr/suggestions/prefsevents.h"

#include "pvr/suggestions/prefskeys.h"

namespace {

bool FLevel(int32_t level) { return level >= -3 && level <= 3; }

void SetRef(EvtEvent* e, DbObjId ref) {
  e->SetWord(1, ref.idFile);
  e->SetWord(2, static_cast<uint32_t>(ref.idSubobject));
}

DbObjId GetRef(const EvtEvent& e) { return {e.Word(1), static_cast<int32_t>(e.Word(2))}; }

}  // namespace

bool MakePrefsThumbsEvent(const PrefsThumbsPost& post, EvtEvent* out) {
  int32_t newLevel = post.rating.GetLevel();
  switch (post.kind) {
    case kPrefsGenre:
    case kPrefsSeries:
    case kPrefsActor:
    case kPrefsDirector:
    case kPrefsProducer:
    case kPrefsWriter:
      *out = EvtEvent::Make(kEvtPrefsDataChanged, kEvtPrefsElementSub);
      SetRef(out, post.element);
      // A negative level travels as its two's complement byte, -2 as 0xFE, and the decoder
      // restores it through int8_t.
      out->SetByte(12, static_cast<uint8_t>(newLevel));
      out->SetByte(13, post.rating.FKind3() ? 1 : 0);
      return true;
    case kPrefsProgram:
      if (post.showing == DbNullObjId) {
        *out = EvtEvent::Make(kEvtTeach, 1);
        // Without a showing the program's object id is sent, with -1 as the second half; the
        // sub-code tells the reader which of the two it got.
        SetRef(out, {static_cast<uint32_t>(post.intKey), -1});
      } else {
        *out = EvtEvent::Make(kEvtTeach, 0);
        SetRef(out, post.showing);
      }
      // 4 lies outside the real levels, so it cannot be mistaken for one; UpdateVector reads it
      // the same way.
      out->SetByte(12, static_cast<uint8_t>(post.previous.FKind0() ? 4 : post.previous.GetLevel()));
      out->SetByte(13, static_cast<uint8_t>(newLevel));
      // A shorter name is filled up with zeros: "bob" takes bytes 14 to 16 and leaves 17 to 21
      // zero.
      for (size_t i = 0; i < 8; i++)
        out->SetByte(static_cast<int32_t>(14 + i), i < post.viewer.size() ? static_cast<uint8_t>(post.viewer[i]) : 0);
      return true;
    default:
      return false;
  }
}

bool DecodeElementChanged(const EvtEvent& e, ElementChanged* out) {
  if (e.Type() != kEvtPrefsDataChanged || e.SubCode() != kEvtPrefsElementSub) return false;
  // The signed cast has to come before the range check: byte 0xFD is -3, but unsigned it would be
  // 253 and refused.
  int32_t level = static_cast<int8_t>(e.Byte(12));
  if (!FLevel(level)) return false;
  *out = {GetRef(e), level, e.Byte(13) != 0};
  return true;
}

bool DecodeTeachEvent(const EvtEvent& e, TeachEvent* out) {
  if (e.Type() != kEvtTeach || e.SubCode() > 1) return false;
  int32_t previous = static_cast<int8_t>(e.Byte(12));
  int32_t level = static_cast<int8_t>(e.Byte(13));
  // Checked before the first write, so a refused event leaves the caller's record untouched.
  if (!(FLevel(previous) || previous == 4) || !FLevel(level)) return false;
  out->subCode = e.SubCode();
  out->reference = GetRef(e);
  out->previous = previous;
  out->level = level;
  for (int i = 0; i < 8; i++) out->viewer[i] = static_cast<char>(e.Byte(14 + i));
  out->viewer[8] = 0;
  return true;
}

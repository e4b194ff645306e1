#pragma once
// The event records a stored rating posts to the prioritizer, and their
// checked reading: these come along the event graph from any process, so a
// level outside -3..+3 (4 = none, where allowed) is refused, not applied.
#include <cstdint>
#include <string>

#include "db/core/dbobjid.h"
#include "db/core/dbthumbsrating.h"
#include "events/evtevent.h"

enum : uint16_t {
  kEvtPrefsDataChanged = 23,  // sub-code 6: a preference element's thumbs
  kEvtPrefsElementSub = 6,
  kEvtTeach = 35,  // sub-code 0: showing, 1: program
};

struct PrefsThumbsPost {
  int32_t kind = 0;               // element kind
  DbObjId element = DbNullObjId;  // the element's object
  DbObjId showing = DbNullObjId;  // program elements reached through a showing
  int32_t intKey = 0;             // program elements: the program's object id
  std::string viewer;
  DbThumbsRating previous;
  DbThumbsRating rating;
};

// False for the kinds that post nothing (18, 20, 23 and the unnamed ones).
bool MakePrefsThumbsEvent(const PrefsThumbsPost& post, EvtEvent* out);

struct ElementChanged {
  DbObjId element;
  int32_t level;
  bool fExplicit;
};
// Type 23 sub-code 6 with a level in -3..3.
bool DecodeElementChanged(const EvtEvent& event, ElementChanged* out);

struct TeachEvent {
  uint16_t subCode;
  DbObjId reference;    // showing (0) or {program id, -1} (1)
  int32_t previous;     // -3..3, or 4 for none
  int32_t level;        // -3..3
  char viewer[9];       // the first eight bytes, NUL added
};
// Type 35 with sub-code 0 or 1 and sane levels.
bool DecodeTeachEvent(const EvtEvent& event, TeachEvent* out);

#pragma once
// Status codes of the guide stream (module 0x13).
#include "runtime/zelstatus.h"

constexpr int32_t kModApg = 0x13;

enum : ZelStatus {
  errApgFrameTooShort = 0x130001,    // a frame too short, or a length beyond what arrived
  errApgFrameTooBig = 0x130002,      // a frame above 4096 bytes
  errApgHeaderNotLoaded = 0x130003,  // the object header could not be read
  errApgEndOfFile = 0x130004,        // a recorded stream ended
  errApgReadError = 0x130005,        // a recorded stream could not be read
  errApgUnknownType = 0x130006,      // no row for the type, or a string compression without a decoding
  errApgNoClass = 0x130007,          // the type has no class
  errApgLexerExhausted = 0x130008,   // the object's bytes ended before its program
  errApgUnmatchedBlock = 0x130009,   // a test or loop without its end
  errApgSetTime = 0x130012,          // the system clock could not be stepped or slewed
  errApgDriver = 0x130018,           // the guide driver failed
  errApgMarkupTag = 0x13001E,        // a tag without its ">"
  errApgMarkupNoValue = 0x13001F,    // an attribute name without "="
  errApgMarkupName = 0x130020,       // a bad character in an attribute name
  errApgMarkupQuote = 0x130021,      // an attribute value not in closed double quotes
  errApgTimeFormat = 0x130022,       // a time format not in the table
  errApgAlreadyHeld = 0x130024,      // the database holds this object at this version
  errApgMarkupExpand = 0x130028,     // a failing time or image tag
  errApgRedDye = 0x13002A,           // red dye was requested
  errApgNoTarget = 0xFFFF,           // a target key names no pushed target
};

// The name of a guide status ("errApgLexerExhausted"), else ZelErrorName's.
const char* ApgStatusName(ZelStatus status);

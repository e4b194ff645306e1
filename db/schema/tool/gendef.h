#pragma once
// The annotations of one schema type as a .def file states them: what the
// compiled-in schema does not say about its generated classes. The format is
// described at the top of db/schema/types/README.md.
#include <cstdint>
#include <string>
#include <vector>

struct GenDefault {
  std::string attribute;
  int32_t value;
};

struct GenTypeDef {
  std::string name;                      // the schema's type name
  std::string file;                      // where it was read, for messages
  int32_t line = 0;
  std::vector<std::string> carry;        // common attributes held as fields
  std::vector<GenDefault> defaults;      // optional ints with a generator default
  bool detached = false;                 // NewDetached and the creation slot
  bool readOnly = false;                 // getters only; Save writes only Bits
  bool noNew = false;                    // writable, but no New/NewIn (made elsewhere)
  bool hasNewArgs = false;               // "new" given (possibly empty)
  std::vector<std::string> newArgs;      // New/NewIn/NewDetached arguments, in order
  bool hasDetachedArgs = false;          // "detachednew" given (possibly empty)
  std::vector<std::string> detachedArgs; // NewDetached's, where they differ from New's
  std::string fetchDefault;              // fixed path of FetchDefault, "" for none
  std::vector<std::string> noField;      // attributes left without a field
  std::vector<std::string> bytes;        // multi ints with Get<A>Bytes / Set<A>Bytes
  // "after A B C": fields B and C stand right after A, in that order (types
  // whose stored order departs from the byte order of the names).
  std::vector<std::vector<std::string>> after;
  bool custom = false;                   // Db<T> and Db<T>Data written by hand
  std::vector<std::string> members;      // declarations added to Db<T>Base
};

// Parses one .def text into defs (appended). False with *error set
// ("file:line: message") on the first fault.
bool GenParseDefs(const std::string& text, const std::string& file, std::vector<GenTypeDef>* defs,
                  std::string* error);

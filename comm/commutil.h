#pragma once
// Stateless helpers of the service connection client: one TCP connection
// per transfer, URL escaping and splitting, and hiding a secret parameter
// in texts that are logged.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelsocket.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

class CommUtil {
 public:
  // TCP connect with a time-out in seconds; notices the outcome. On
  // success *out holds the socket.
  static ZelStatus Connect(ZelMempool* pool, const char* host, int32_t port, int32_t seconds,
                           ref<ZelSocket>* out);
  // Printable bytes but the 24 reserved ones are copied; every other byte
  // becomes "%XX" (upper-case hex).
  static void EscapeUrl(ref<ZelString>* out, ZelMempool* pool, const char* text);
  // "%%" gives '%', "%XX" the byte; a '%' with fewer than two characters
  // after it ends the result there. A '%' followed by two characters that
  // are not both hexadecimal digits is copied as it is.
  static void UnescapeUrl(ref<ZelString>* out, ZelMempool* pool, const char* text);
  // "scheme://host[:port]/path" into host, port text ("80" by default),
  // path (query kept, a final '|' dropped, a run of '/' cut to its last)
  // and file part (from the path's last '/' up to any '?'). 0, or 0xffff
  // for a malformed URL or one holding a control byte (the outputs are then
  // untouched).
  static ZelStatus ParseUrl(ZelMempool* pool, const char* url, ref<ZelString>* host, ref<ZelString>* port,
                            ref<ZelString>* path, ref<ZelString>* file);
  // A copy of text with the key's value (after its first occurrence, up to
  // the next '&' or the end) replaced by 'X'; null when the key is empty or
  // absent.
  static void MaskParam(ref<ZelString>* out, ZelMempool* pool, const char* key, const char* text);
};

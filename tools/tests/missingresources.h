#pragma once
// The resources a box's log says it asked for and did not have, each once
// with its count: the resource manager logs every miss, so a text the
// screens show as its id, or an image or setting they go without, leaves a
// line here.
#include <map>
#include <string>

namespace missingresources {

// Every "Resource item not found" and "Resource group not found" in `log`
// from `from` on, by id ("0x2024c").
inline std::map<std::string, int> Missing(const std::string& log, size_t from = 0) {
  std::map<std::string, int> found;
  for (const char* what : {"Resource item not found: RmId ", "Resource group not found: RmId "}) {
    const std::string key(what);
    for (size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + key.size())) {
      size_t id = at + key.size();
      size_t end = log.find_first_of(" \n", id);
      found[log.substr(id, end == std::string::npos ? std::string::npos : end - id)]++;
    }
  }
  return found;
}

inline std::string Describe(const std::map<std::string, int>& missing) {
  std::string out;
  for (const auto& [id, count] : missing) out += id + " (" + std::to_string(count) + " times) ";
  return out;
}

}  // namespace missingresources

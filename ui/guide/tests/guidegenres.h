#pragma once
// A small genre tree behind the process's genre mapper, and queued keys,
// for the guide screens' tests.
#include <map>
#include <string>
#include <vector>

#include "input/usersource.h"
#include "pvr/recorder/genremapper.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace guidetest {

// A genre of the test tree: code 0 is a divider, an empty name is nameless.
class TreeGenre : public UniversalGenre {
 public:
  TreeGenre(int32_t code, std::string name, std::vector<int32_t> children, bool prefix)
      : codeM(code), nameM(std::move(name)), childrenM(std::move(children)), prefixM(prefix) {}
  void GetName(ref<ZelString>* out) override {
    if (nameM.empty()) *out = nullptr;
    else ZelString::Create(out, Pool(), nameM.c_str());
  }
  ZelStatus GetNameNoRetry(ref<ZelString>* out) override {
    GetName(out);
    return kZelOk;
  }
  int32_t GetCode() override { return codeM; }
  int32_t GetChildCount() override { return static_cast<int32_t>(childrenM.size()); }
  int32_t GetChildCode(int32_t i) override { return childrenM[i]; }
  int32_t FIsValid() override { return 1; }
  int32_t FIsSpecial() override { return prefixM ? 1 : 0; }

 private:
  int32_t codeM;
  std::string nameM;
  std::vector<int32_t> childrenM;
  bool prefixM;
};

struct Node {
  std::string name;
  std::vector<int32_t> children;
  bool prefix = false;
};

// Top: 10 Movies (11 Comedy, divider, 12 Drama (13 Legal, 14 Medical)),
// 20 Sports (a leaf), 30 Empty (only a divider and a nameless child), and
// 40 Series (prefix, 41 Sitcom).
inline std::map<int32_t, Node> StandardTree() {
  return {
      {10, {"Movies", {11, 0, 12}}}, {11, {"Comedy", {}}},  {12, {"Drama", {13, 14}}}, {13, {"Legal", {}}},
      {14, {"Medical", {}}},        {20, {"Sports", {}}},  {30, {"Empty", {0, 31}}},  {31, {"", {}}},
      {40, {"Series", {41}, true}}, {41, {"Sitcom", {}}},  {0, {"", {}}},
  };
}

class TreeMapper : public GenreMapper {
 public:
  explicit TreeMapper(std::map<int32_t, Node> tree) : treeM(std::move(tree)) {}
  void GetTopGenres(ref<UniversalGenre>* out) override {
    *out = new (Pool()) TreeGenre(-1, "", {10, 20, 30, 40}, false);
  }
  void GetGenre(ref<UniversalGenre>* out, int32_t code) override {
    auto it = treeM.find(code);
    if (it == treeM.end()) {
      *out = nullptr;
      return;
    }
    *out = new (Pool()) TreeGenre(code, it->second.name, it->second.children, it->second.prefix);
  }
  ZelStatus CreateGenre(int32_t code, ref<UniversalGenre>* out) override {
    GetGenre(out, code);
    return kZelOk;
  }
  int32_t GetSpecialGenreCode(int32_t index) override { return index == 1 ? 10 : -1; }

 private:
  std::map<int32_t, Node> treeM;
};

inline EvtEvent Key(int32_t code) {
  ZelTime now;
  now.SetNow();
  return MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(code), 0, kKeySourceRemote, now);
}

// The genre of code from the process's mapper.
inline ref<UniversalGenre> Genre(int32_t code) {
  ref<GenreMapper> mapper;
  GenreMapper::Get(&mapper);
  ref<UniversalGenre> genre;
  mapper->GetGenre(&genre, code);
  return genre;
}
inline void Path(ZelCoreArray* path, std::vector<int32_t> codes) {
  path->Remove(0, path->Count());
  for (int32_t code : codes) path->Append(Genre(code).get());
}
inline std::vector<int32_t> Codes(const ZelCoreArray& path) {
  std::vector<int32_t> codes;
  for (int32_t i = 0; i < path.Count(); i++) {
    auto* genre = dynamic_cast<UniversalGenre*>(path.Get(i).get());
    codes.push_back(genre ? genre->GetCode() : -99);
  }
  return codes;
}

}  // namespace guidetest

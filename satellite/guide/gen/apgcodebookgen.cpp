// Builds the guide text's code books from the code-word rows: for each book
// and previous character a binary tree, nodes numbered breadth first, a
// child byte below 128 naming a node and 128 + c a leaf of character c.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  int book, prior, symbol;
  std::string code;
};

struct Node {
  int child[2] = {-1, -1};
  int symbol = -1;
};

[[noreturn]] void Fail(const std::string& why) {
  fprintf(stderr, "apgcodebookgen: %s\n", why.c_str());
  exit(1);
}

std::vector<uint8_t> Build(const std::vector<Row>& rows, int book) {
  std::vector<uint8_t> out(256, 0);
  for (int prior = 0; prior < 128; prior++) {
    std::vector<Node> nodes(1);
    for (const Row& r : rows) {
      if (r.book != book || r.prior != prior) continue;
      int at = 0;
      for (char bit : r.code) {
        int b = bit == '1';
        if (nodes[at].symbol >= 0) Fail("a code word is the prefix of another");
        if (nodes[at].child[b] < 0) {
          nodes[at].child[b] = static_cast<int>(nodes.size());
          nodes.emplace_back();
        }
        at = nodes[at].child[b];
      }
      if (nodes[at].child[0] >= 0 || nodes[at].child[1] >= 0) Fail("a leaf with children");
      nodes[at].symbol = r.symbol;
    }
    if (nodes[0].child[0] < 0 && nodes[0].child[1] < 0) Fail("a context without code words");
    // Breadth-first numbering of the inner nodes.
    std::vector<int> order = {0};
    std::vector<int> number(nodes.size(), -1);
    number[0] = 0;
    for (size_t i = 0; i < order.size(); i++) {
      for (int c : nodes[order[i]].child) {
        if (c >= 0 && nodes[c].symbol < 0) {
          number[c] = static_cast<int>(order.size());
          order.push_back(c);
        }
      }
    }
    if (order.size() > 128) Fail("a tree of more than 128 nodes");
    size_t offset = out.size();
    if (offset > 0xFFFF) Fail("a code book beyond 64 KiB");
    out[2 * prior] = static_cast<uint8_t>(offset >> 8);
    out[2 * prior + 1] = static_cast<uint8_t>(offset);
    for (int n : order) {
      for (int c : nodes[n].child) {
        if (c < 0) Fail("an incomplete tree");
        out.push_back(static_cast<uint8_t>(nodes[c].symbol >= 0 ? 128 + nodes[c].symbol : number[c]));
      }
    }
  }
  return out;
}

void Emit(FILE* f, const char* name, const std::vector<uint8_t>& bytes) {
  fprintf(f, "const uint8_t %s[] = {", name);
  for (size_t i = 0; i < bytes.size(); i++) fprintf(f, "%s%u,", i % 16 ? "" : "\n ", bytes[i]);
  fprintf(f, "\n};\nconst uint32_t %sBytes = %zu;\n", name, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Fail("usage: apgcodebookgen rows.tsv out.cpp");
  std::ifstream in(argv[1]);
  if (!in) Fail(std::string("cannot read ") + argv[1]);
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream s(line);
    Row r;
    if (!(s >> r.book >> r.prior >> r.symbol >> r.code)) Fail("a bad row: " + line);
    if (r.book < 1 || r.book > 2 || r.prior < 0 || r.prior > 127 || r.symbol < 0 || r.symbol > 127)
      Fail("a row out of range: " + line);
    rows.push_back(r);
  }
  FILE* f = fopen(argv[2], "w");
  if (!f) Fail(std::string("cannot write ") + argv[2]);
  fprintf(f, "// Made by apgcodebookgen from %s.\n#include \"satellite/guide/apgcodebook.h\"\n\n", argv[1]);
  Emit(f, "kApgTitleCodeBook", Build(rows, 1));
  Emit(f, "kApgDescriptionCodeBook", Build(rows, 2));
  fprintf(f, "const ApgCodeWord kApgCodeWords[] = {\n");
  for (const Row& r : rows) fprintf(f, "  {%d, %d, %d, \"%s\"},\n", r.book, r.prior, r.symbol, r.code.c_str());
  fprintf(f, "};\nconst uint32_t kApgCodeWordCount = %zu;\n", rows.size());
  return fclose(f) == 0 ? 0 : 1;
}

// Emboldening: every edge moves outward by d font units (to the right when it
// runs downward), each point goes to the meeting of its two moved edges, and
// the displacement is limited so sharp corners do not spike.
#include <cstdlib>
#include <cstring>

#include "graphics/ttfontfile.h"
#include "graphics/ttfontfixed.h"

namespace {

int32_t Clamp32(int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int32_t>(v);
}

// The x shift of an edge from a to b: right by d when it runs down.
int32_t EdgeShift(int32_t ay, int32_t by, int32_t d) { return ay > by ? d : ay < by ? -d : 0; }

struct Pt {
  int32_t x, y;
};

Pt Corner(Pt a, Pt p, Pt b, int32_t d) {
  int32_t s1 = EdgeShift(a.y, p.y, d);
  int32_t s2 = EdgeShift(p.y, b.y, d);
  Pt a1{a.x + s1, a.y}, p1{p.x + s1, p.y}, p2{p.x + s2, p.y}, b2{b.x + s2, b.y};
  if (p1.x == p2.x) return {p1.x, p.y};
  int64_t dx1 = p1.x - a1.x, dy1 = p1.y - a1.y, dx2 = b2.x - p2.x, dy2 = b2.y - p2.y;
  int64_t den = dx2 * dy1 - dy2 * dx1;
  if (den == 0) return {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
  int64_t num = (static_cast<int64_t>(p2.y) - a1.y) * dx1 - (static_cast<int64_t>(p2.x) - a1.x) * dy1;
  int32_t t = TtFixDiv(Clamp32(num), Clamp32(den));
  return {Clamp32(p2.x + static_cast<int64_t>(TtFixMul(static_cast<int32_t>(dx2), t))),
          Clamp32(p2.y + static_cast<int64_t>(TtFixMul(static_cast<int32_t>(dy2), t)))};
}

Pt Limit(Pt moved, Pt initial, int32_t limit) {
  int64_t u = moved.x - initial.x, v = moved.y - initial.y;
  int64_t au = llabs(u), av = llabs(v);
  int64_t m = (au > av ? au : av) + (au > av ? av : au) / 2;
  if (m <= limit) return moved;
  return {static_cast<int32_t>(initial.x + u * limit / m), static_cast<int32_t>(initial.y + v * limit / m)};
}

// Keeps each point on the same side of its predecessor as it was.
void KeepOrder(int16_t* now, const int16_t* initial, int32_t first, int32_t last) {
  for (int32_t i = first, prev = last; i <= last; prev = i, i++) {
    if ((initial[prev] < initial[i] && now[prev] > now[i]) || (initial[prev] > initial[i] && now[prev] < now[i]))
      now[i] = now[prev];
  }
}

// Runs of points that shared an x keep a common x: the mean of their new ones.
void KeepColumns(int16_t* x, const int16_t* initial, int32_t first, int32_t last) {
  int32_t members[1] = {last};  // the last point while it leads the group, else -1
  int32_t groupX = initial[last];
  int32_t runStart = first;  // members after the last point are first .. i-1
  auto close = [&](int32_t end) {
    int32_t count = (members[0] >= 0 ? 1 : 0) + (end - runStart);
    if (count < 2) return;
    int32_t sum = (members[0] >= 0) ? x[members[0]] : 0;
    for (int32_t k = runStart; k < end; k++) sum += x[k];
    int32_t mean = sum / count;
    if (members[0] >= 0) x[members[0]] = static_cast<int16_t>(mean);
    for (int32_t k = runStart; k < end; k++) x[k] = static_cast<int16_t>(mean);
  };
  for (int32_t i = first; i < last; i++) {
    if (initial[i] == groupX) continue;
    close(i);
    members[0] = -1;
    groupX = initial[i];
    runStart = i;
  }
}

}  // namespace

bool TtOutlineEmbolden(TtOutline* o, TtMemory* memory, int32_t unitsPerEm, int32_t strength) {
  int32_t e = static_cast<int16_t>(unitsPerEm / 12);
  int32_t d = TtFixMul(strength, e) - e;
  int32_t limit = abs(2 * d);
  if (d <= 0 || o->nContours <= 0 || o->nPoints == 0) return true;
  int32_t n = o->nPoints;
  auto* copy = static_cast<int16_t*>(memory->Alloc(static_cast<uint32_t>(n) * 4));
  if (!copy) return false;
  int16_t* ix = copy;
  int16_t* iy = copy + n;
  memcpy(ix, o->pX, n * 2);
  memcpy(iy, o->pY, n * 2);
  for (int32_t c = 0; c < o->nContours; c++) {
    int32_t first = o->pFirst[c], last = o->pLast[c];
    for (int32_t i = first; i <= last; i++) {
      int32_t a = i == first ? last : i - 1;
      int32_t b = i == last ? first : i + 1;
      Pt p{ix[i], iy[i]};
      Pt moved = Limit(Corner({ix[a], iy[a]}, p, {ix[b], iy[b]}, d), p, limit);
      o->pX[i] = static_cast<int16_t>(moved.x);
      o->pY[i] = static_cast<int16_t>(moved.y);
    }
  }
  for (int32_t c = 0; c < o->nContours; c++) {
    KeepOrder(o->pX, ix, o->pFirst[c], o->pLast[c]);
    KeepOrder(o->pY, iy, o->pFirst[c], o->pLast[c]);
  }
  for (int32_t c = 0; c < o->nContours; c++) KeepColumns(o->pX, ix, o->pFirst[c], o->pLast[c]);
  memory->Free(copy);
  return true;
}

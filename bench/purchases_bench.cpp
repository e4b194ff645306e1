// The purchases screen (context 86) filled from the simulated card's list
// of 27 purchases: `UpdateData` (the exchange with the card, each record
// made a row with its texts) and the screen drawn and pushed; beside the
// bare parse of the same 27 records from the answer's bytes (each field
// read, the title copied out), and the card exchange alone. Per-fill times
// give p50 and p99 counters; "ratio" is our p50 over the bare parse's,
// "exchange_ratio" over the exchange's.
//
// It runs inside one test of the card screens' fixture (the simulated card
// answering over its socket, the real navigation tables, the simulated
// OSD).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/camrecords.h"
#include "testing/kelutest.h"
#include "ui/framework/listcontrol.h"
#include "ui/satellite/purchasescontext.h"
#include "ui/satellite/tests/cardscreenbox.h"

namespace {

using benchrun::Percentile;

using Clock = std::chrono::steady_clock;
using cardui::Bytes;

constexpr int32_t kRecords = 27;
constexpr int32_t kItemPurchases = 142;

void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct PurchasesBench : cardui::CardScreenBox {
  void TestBody() override {}
  // The card's answer: status 0, the count, then the records, each dated
  // a day apart with a title of its own.
  static Bytes List(Bytes* payloadOut) {
    Bytes payload(2 + kPurchaseRecordBytes * kRecords, 0);
    payload[1] = static_cast<uint8_t>(kRecords);
    for (int32_t i = 0; i < kRecords; i++) {
      const size_t at = 2 + kPurchaseRecordBytes * static_cast<size_t>(i);
      Put16(&payload, at + kPpvChannel, 0xFFFF);
      Put16(&payload, at + kPpvStartMonthDay, static_cast<uint16_t>(1201 + i));
      Put16(&payload, at + kPpvStartHourMinute, 2000);
      const std::string title = "The Big Fight Night number " + std::to_string(i);
      std::copy(title.begin(), title.end(), payload.begin() + static_cast<std::ptrdiff_t>(at + kPpvTitle));
      Put16(&payload, at + kPpvCost, static_cast<uint16_t>(1999 + i));
      Put16(&payload, at + 100, static_cast<uint16_t>(513 + i));
      payload[at + 104] = static_cast<uint8_t>(i % 4);
      payload[at + 105] = static_cast<uint8_t>(i % 2 ? 0x20 : 0);
    }
    *payloadOut = payload;
    return cardui::CardMessage(kCamRetrievePurchasesResponse, 12 + payload.size(), 0, payload);
  }
  PurchasesContext* Open() {
    peer->Answer(kCamRetrievePurchases, List(&payload));
    navigation->ResetTo(2);
    navigation->GotoMenuItem(kItemPurchases, nullptr);
    if (CurrentId() != PurchasesContext::kContextId) return nullptr;
    return static_cast<PurchasesContext*>(Current());
  }

  Bytes payload;
};

PurchasesBench* gBenchG = nullptr;


double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

struct Parsed {
  uint16_t channel, monthDay, hourMinute, cost, id;
  uint8_t slot, status;
  char title[43];
};

// Every field of every record, the title copied out.
int32_t BareParse(const Bytes& payload, Parsed* out) {
  const int32_t count = std::min<int32_t>(payload[1], static_cast<int32_t>((payload.size() - 2) / kPurchaseRecordBytes));
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* r = payload.data() + 2 + kPurchaseRecordBytes * static_cast<size_t>(i);
    Parsed& p = out[i];
    p.channel = Get16(r + kPpvChannel);
    p.monthDay = Get16(r + kPpvStartMonthDay);
    p.hourMinute = Get16(r + kPpvStartHourMinute);
    memcpy(p.title, r + kPpvTitle, 42);
    p.title[42] = 0;
    p.cost = Get16(r + kPpvCost);
    p.id = Get16(r + 100);
    p.slot = r[104];
    p.status = r[105];
  }
  return count;
}

void BM_PurchasesFill(benchmark::State& state) {
  PurchasesBench* f = gBenchG;
  PurchasesContext* page = f->Open();
  if (!page || page->GetPurchaseCount() != kRecords) {
    state.SkipWithError("no purchases screen of 27");
    return;
  }
  ZelMempool* pool = PurchasesBench::pool;
  std::vector<double> ours, parse, exchange;
  Parsed parsed[kRecords];
  for (auto _ : state) {
    auto a = Clock::now();
    page->UpdateData();
    page->DisplayEverything(1, 0, 0);
    if (page->GetDrawingScreen()) page->GetDrawingScreen()->Update();
    auto b = Clock::now();
    const int32_t n = BareParse(f->payload, parsed);
    benchmark::DoNotOptimize(parsed);
    auto c = Clock::now();
    ref<RetrievePurchases> request = new (pool) RetrievePurchases(255);
    ref<RetrievePurchasesResponse> response = new (pool) RetrievePurchasesResponse();
    const bool answered = f->cam->SendAndWait(0, request.get(), response.get());
    auto d = Clock::now();
    if (page->GetPurchaseCount() != kRecords || n != kRecords || !answered) {
      state.SkipWithError("the fill, the parse or the exchange came short");
      break;
    }
    ours.push_back(Us(a, b));
    parse.push_back(Us(b, c));
    exchange.push_back(Us(c, d));
  }
  state.counters["p50_us"] = Percentile(ours, 0.5);
  state.counters["p99_us"] = Percentile(ours, 0.99);
  state.counters["parse_p50_us"] = Percentile(parse, 0.5);
  state.counters["exchange_p50_us"] = Percentile(exchange, 0.5);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(parse, 0.5), 1e-9);
  state.counters["exchange_ratio"] = Percentile(ours, 0.5) / std::max(Percentile(exchange, 0.5), 1e-9);
  state.counters["pushed"] = page->GetDrawingScreen() ? 1 : 0;
}
BENCHMARK(BM_PurchasesFill)->Iterations(100);

TEST(PurchasesBench, Runs) {
  PurchasesBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

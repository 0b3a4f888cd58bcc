// Decoding throughput of the pure reply decoders: the weight field of each
// kind of reply, the status line, and both as a weight reply needs them.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/status_decoding.h"
#include "protocol/weight_decoding.h"

namespace {

const std::string kPounds = "\n   12.34 lb\r\nB@@\r\x03";
const std::string kPoundsOunces = "\n  10 lb 4.5 oz\r\nB@@\r\x03";
const std::string kMetrology = "\n  1234.5 MM\r\nB@@\r\x03";
const std::string kStatus = "\nB@D\r\x03";

// Each registered case passes its own sample reply. DoNotOptimize keeps the decoded result alive,
// so the compiler cannot drop the call being timed.
void WeightReply(benchmark::State& state, const std::string& reply) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kolvar::ReadWeightReply(reply));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * reply.size());
}

void StatusReply(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kolvar::ReadStatusReply(kStatus));
  }
  state.SetItemsProcessed(state.iterations());
  // Turns the time into a byte rate: kStatus has 6 bytes, so 1000 iterations count as 6000.
  state.SetBytesProcessed(state.iterations() * kStatus.size());
}

void WholeWeightReply(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kolvar::ReadWeightReply(kPounds));
    // Both decoders read the same reply, so its bytes and the item are counted once per iteration,
    // not twice.
    benchmark::DoNotOptimize(kolvar::ReadStatusReply(kPounds));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * kPounds.size());
}

}  // namespace

// The second argument only labels the case, reported as WeightReply/pounds; the third is the
// reply.
BENCHMARK_CAPTURE(WeightReply, pounds, kPounds);
BENCHMARK_CAPTURE(WeightReply, pounds_ounces, kPoundsOunces);
BENCHMARK_CAPTURE(WeightReply, metrology, kMetrology);
BENCHMARK(StatusReply);
BENCHMARK(WholeWeightReply);

BENCHMARK_MAIN();

// The command's reader on one long line, as a pipe gives it (64 KiB a
// read): its bytes per second must not fall as the line grows, since a
// record that runs past the bytes held is scanned again when more come.
// The rows at 8, 32 and 128 MB show it: equal rates mean linear time
// (before the buffer grew geometrically, each fourfold line took 16 times
// as long).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "matrix_command/csv_reader.h"
#include "matrix_command/item_reader.h"

namespace tetrachoric::inline v2 {
namespace {

constexpr std::size_t kPipeRead = 64 << 10;

csv_reader::source pipe_of(const std::string& text) {
  return [&text, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
    const std::size_t n = std::min({size, kPipeRead, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
}

// A data record whose first field is the long one.
void BM_ReadLongLine(benchmark::State& state) {
  const std::string text =
      "a,b\n" + std::string(static_cast<std::size_t>(state.range(0)) << 20, 'x') + ",0\ny,1\n";
  for (auto _ : state) {
    csv_reader reader(pipe_of(text), ',');
    benchmark::DoNotOptimize(read_items(reader, item_read_options()).rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLongLine)->ArgName("MB")->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// The delimiter sniffed from a long first line.
void BM_SniffLongLine(benchmark::State& state) {
  const std::string text =
      std::string(static_cast<std::size_t>(state.range(0)) << 20, 'x') + ",b\n0,1\n";
  for (auto _ : state) {
    std::string ahead;
    benchmark::DoNotOptimize(sniffed_delimiter(pipe_of(text), ahead));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SniffLongLine)->ArgName("MB")->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tetrachoric

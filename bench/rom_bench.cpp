// Opening a bzip2-compressed ROM image held in memory (qvrom_init), against
// one plain pass of libbz2 over the same bytes into a buffer of the right
// size.
#include <benchmark/benchmark.h>

#include <bzlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rom/qvrom.h"
#include "tests/support/tar_builder.h"

namespace {

// A game-sized archive (about 800 KB, as the bundled games), compressed.
const bytes_t& compressed() {
  static const bytes_t bytes = [] {
    std::vector<tar_member_t> members;
    for (int i = 0; i < 40; ++i) {
      std::string body;
      for (int j = 0; body.size() < 20000; ++j) body += "row " + std::to_string(i * 7919 + j * 31) + ";";
      members.push_back({"member" + std::to_string(i) + ".rle", body, ""});
    }
    return bzip2_compress(tar_archive(members));
  }();
  return bytes;
}

size_t archive_size() {
  static const size_t size = [] {
    qvrom_t rom{};
    bytes_t copy = compressed();
    size_t measured = 0;
    if (qvrom_init(&rom, copy.data(), copy.size(), 0) == QVROM_OK) {
      measured = rom.size;
      qvrom_destroy(&rom);
    }
    return measured;
  }();
  return size;
}

void BM_QvromInitBzip2(benchmark::State& state) {
  bytes_t image = compressed();
  for (auto _ : state) {
    qvrom_t rom{};
    if (qvrom_init(&rom, image.data(), image.size(), 0) != QVROM_OK) state.SkipWithError("not opened");
    qvrom_destroy(&rom);
  }
  state.counters["archive_bytes"] = static_cast<double>(archive_size());
}
BENCHMARK(BM_QvromInitBzip2)->Unit(benchmark::kMillisecond);

// The floor: one pass of libbz2 into a buffer already of the right size.
void BM_Bzip2OnePass(benchmark::State& state) {
  const bytes_t& image = compressed();
  std::vector<char> out(archive_size() + 1);
  for (auto _ : state) {
    unsigned int length = static_cast<unsigned int>(out.size());
    if (BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(reinterpret_cast<const char*>(image.data())),
                                   static_cast<unsigned>(image.size()), 0, 0) != BZ_OK)
      state.SkipWithError("not decompressed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Bzip2OnePass)->Unit(benchmark::kMillisecond);

}  // namespace

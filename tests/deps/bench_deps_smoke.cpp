// The benchmark-only libraries (scripts/bench/build-bench-deps.sh) link and
// run, so a broken build of them fails here before a benchmark's figures mislead.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <benchmark/benchmark.h>
#include <pixman.h>

namespace {

// Runs one tiny benchmark through Google Benchmark and one rectangle fill through pixman, and
// compares the results with exact values. The reporter takes the place of the library's own output
// and keeps each run's name and iteration count, which the first test checks against a counter
// raised by the benchmark body.
class CollectingReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      names.push_back(r.benchmark_name());
      iterations.push_back(r.iterations);
    }
  }
  std::vector<std::string> names;
  std::vector<benchmark::IterationCount> iterations;
};

TEST(GoogleBenchmark, RunsRegisteredBenchmark) {
  // Static, so that the lambda can reach it without a capture.
  static int calls = 0;
  benchmark::RegisterBenchmark("deps_smoke_loop", [](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(++calls);
  })->Iterations(5);
  CollectingReporter reporter;
  EXPECT_EQ(benchmark::RunSpecifiedBenchmarks(&reporter, "deps_smoke_loop"), 1u);
  ASSERT_EQ(reporter.names.size(), 1u);
  EXPECT_EQ(reporter.names[0], "deps_smoke_loop/iterations:5");
  EXPECT_EQ(reporter.iterations[0], 5);
  EXPECT_EQ(calls, 5);
  benchmark::ClearRegisteredBenchmarks();
}

TEST(Pixman, FillsARectangle) {
  uint32_t bits[4 * 4] = {};
  pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, 4, 4, bits, 4 * 4);
  ASSERT_NE(image, nullptr);
  const pixman_color_t red = {0xffff, 0, 0, 0xffff};
  // The second corner is exclusive: 1,1 to 3,3 covers columns and rows 1 and 2, so pixel (3,3)
  // must stay zero.
  const pixman_box32_t box = {1, 1, 3, 3};
  EXPECT_TRUE(pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &red, 1, &box));
  pixman_image_unref(image);
  EXPECT_EQ(bits[0], 0u);
  EXPECT_EQ(bits[1 * 4 + 1], 0xffff0000u);
  EXPECT_EQ(bits[2 * 4 + 2], 0xffff0000u);
  EXPECT_EQ(bits[3 * 4 + 3], 0u);
}

}  // namespace

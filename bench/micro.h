// The micro-benchmarks of the pure parts, run inside the driver.
#pragma once

#include <string>
#include <vector>

namespace osmindel::bench {

struct MicroResult {
  std::string name;  // e.g. "Turn/no_pause"
  double nanos = 0;  // median time per iteration
};

// Runs every micro-benchmark (a few seconds in all) and returns their medians.
std::vector<MicroResult> RunMicroBenchmarks();

}  // namespace osmindel::bench

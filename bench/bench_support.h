// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the plain measuring programs share: the monotonic clock, percentiles of a run, and a
// vector folder of their own.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline int64_t NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Median, 99th percentile and maximum of the times, in microseconds, on one line.
inline void Summarise(const char* what, std::vector<int64_t> nanoseconds) {
  if (nanoseconds.empty()) {
    std::printf("%-40s no calls\n", what);
    return;
  }
  std::sort(nanoseconds.begin(), nanoseconds.end());
  auto at = [&](double fraction) {
    size_t index = static_cast<size_t>(fraction * static_cast<double>(nanoseconds.size() - 1));
    return static_cast<double>(nanoseconds[index]) / 1000.0;
  };
  std::printf("%-40s median %7.1f us   p99 %7.1f us   max %8.1f us   (%zu calls)\n", what, at(0.5),
              at(0.99), at(1.0), nanoseconds.size());
}

// A folder under /tmp that is this process's TORBA_VECTORS while the program runs, removed with
// everything in it at the end.
class BenchVectorFolder {
 public:
  explicit BenchVectorFolder(const char* prefix) {
    std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(name.data())) {
      path_ = name;
      setenv("TORBA_VECTORS", path_.c_str(), 1);
    } else {
      std::perror("mkdtemp");
    }
  }
  ~BenchVectorFolder() {
    std::error_code ignored;
    if (!path_.empty()) {
      std::filesystem::remove_all(path_, ignored);
    }
  }
  BenchVectorFolder(const BenchVectorFolder&) = delete;
  BenchVectorFolder& operator=(const BenchVectorFolder&) = delete;
  bool Made() const { return !path_.empty(); }

 private:
  std::string path_;
};

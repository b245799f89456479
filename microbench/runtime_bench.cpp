// Cost of one OnDataRead through the built module's exports on a thread that has a started
// driver, with 1, 16 and 256 host threads registered. The measuring thread registers last, so
// its lookup scans the whole registry. The kernel stand-in answers at once and records nothing.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "StartedDriver.h"

namespace {

// Host threads that start their drivers and keep them until the benchmark is done.
class IdleHosts {
 public:
  IdleHosts(const DriverExports& driver, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, &driver] {
        std::vector<uint8_t> block(hostblock::kBlockSize, 0);
        char* message = nullptr;
        driver.IniDriver(0, 0, block.data(), &message);
        std::unique_lock<std::mutex> guard(lock_);
        ++started_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return done_; });
        guard.unlock();
        driver.FreeDriver();
      });
    }
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return started_ == count; });
  }
  ~IdleHosts() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int started_ = 0;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

void OnDataRead(benchmark::State& state) {
  DriverHost host;
  if (!host.Loaded() || !host.Control())
    return state.SkipWithError("KALVERA.dll or DrKernel.dll is not beside the program");
  host.Control()->Reset();
  host.Control()->SetRecording(0);
  IdleHosts others(*host, static_cast<int>(state.range(0)) - 1);
  StartedDriver driver;
  if (!driver.Error().empty()) return state.SkipWithError(driver.Error().c_str());
  const DriverExports& exports = *driver.Host();
  char* text = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(exports.OnDataRead(1, 2, &text));
}
BENCHMARK(OnDataRead)->ArgName("threads")->Arg(1)->Arg(16)->Arg(256);

}  // namespace

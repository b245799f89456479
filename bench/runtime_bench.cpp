// Cost of one forwarded OnDataRead on a thread that has a started driver, with 1, 16 and 256
// host threads registered. The measuring thread registers last, so its lookup scans the whole
// registry. The kernel stand-in answers at once and records nothing.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "KernelControl.h"
#include "ProcExport.h"
#include "platform/library.h"

namespace {

// Host threads that start their drivers and keep them until the benchmark is done.
class IdleHosts {
 public:
  explicit IdleHosts(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        std::vector<uint8_t> block(56227, 0);
        char* message = nullptr;
        IniDriver(0, 0, block.data(), &message);
        std::unique_lock<std::mutex> guard(lock_);
        ++started_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return done_; });
        guard.unlock();
        FreeDriver();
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

void ForwardedOnDataRead(benchmark::State& state) {
  plat::ModuleHandle kernelLib = plat::LoadModule("DrKernel.dll");
  auto control = reinterpret_cast<GetKernelControlEntry>(plat::FindEntry(kernelLib, "GetKernelControl"));
  if (!control) {
    state.SkipWithError("DrKernel.dll not found beside the program");
    return;
  }
  control()->Reset();
  control()->SetRecording(0);
  {
    IdleHosts others(static_cast<int>(state.range(0)) - 1);
    std::vector<uint8_t> block(56227, 0);
    char* text = nullptr;
    if (!IniDriver(0, 0, block.data(), &text)) state.SkipWithError("IniDriver failed");
    for (auto _ : state) {
      benchmark::DoNotOptimize(OnDataRead(1, 2, &text));
    }
    FreeDriver();
  }
  plat::UnloadModule(kernelLib);
}
BENCHMARK(ForwardedOnDataRead)->ArgName("threads")->Arg(1)->Arg(16)->Arg(256);

}  // namespace

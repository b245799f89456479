// Cost per call of the event framework's hot callbacks in the built module: validating register
// and link-status tags, and building the request of a raw tag.
#include <benchmark/benchmark.h>

#include "KernelCommand.h"
#include "KernelCommandList.h"
#include "KernelTag.h"
#include "KernelTagMgr.h"
#include "StartedDriver.h"

namespace {

// Driver and tag are created once outside the timed loop, so an iteration costs one ValidateTag
// call on the same tag. Events() dereferences a pointer that can be null after a failed start, so
// the error check must come first.
void ValidateTag(benchmark::State& state, const char16_t* address) {
  StartedDriver driver;
  if (!driver.Error().empty()) return state.SkipWithError(driver.Error().c_str());
  IntfPtr<KernelTag> tag = KernelTag::Create(address);
  IProtocolEvents& events = driver.Events();
  for (auto _ : state) {
    int16_t accepted = 0;
    benchmark::DoNotOptimize(events.ValidateTag(tag.Get(), &accepted));
  }
}
// The macro turns its second argument into text for the benchmark's name, so it needs no quotes;
// the string after it is the address passed in.
BENCHMARK_CAPTURE(ValidateTag, PV1 : 0, u"PV1:0");
BENCHMARK_CAPTURE(ValidateTag, ALARM1 : 0.3, u"ALARM1:0.3");
BENCHMARK_CAPTURE(ValidateTag, COMMLINK, u"COMMLINK");
BENCHMARK_CAPTURE(ValidateTag, DEVICELINK1:, u"DEVICELINK1:");

void BuildRawRequest(benchmark::State& state) {
  StartedDriver driver;
  if (!driver.Error().empty()) return state.SkipWithError(driver.Error().c_str());
  IntfPtr<KernelTag> tag = KernelTag::Create(u"COMMLINK");
  IProtocolEvents& events = driver.Events();
  int16_t accepted = 0;
  // One untimed validation precedes the requests built from this same tag.
  events.ValidateTag(tag.Get(), &accepted);
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  IntfPtr<KernelCommandList> cmds = KernelCommandList::Create();
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  // Every iteration reuses the same four objects, which keeps their creation out of the
  // measurement.
  for (auto _ : state) benchmark::DoNotOptimize(events.BuildRequest(tag.Get(), cmd.Get(), cmds.Get(), tags.Get()));
}
BENCHMARK(BuildRawRequest);

}  // namespace

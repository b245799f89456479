// Cost per call of the event framework's hot callbacks: validating a register tag and a
// link-status tag, and building the request of a raw tag through the interface.
#include <benchmark/benchmark.h>

#include "KernelCommand.h"
#include "KernelCommandList.h"
#include "KernelTag.h"
#include "KernelTagMgr.h"
#include "MyEvent.h"

namespace {

// The address of one static byte, cast: non-null and the same for the whole run, but with no
// TDriverBridge object behind it, so no benchmarked path may use the bridge's members.
TDriverBridge* StandInBridge() {
  static char owner;
  return reinterpret_cast<TDriverBridge*>(&owner);
}

struct Event {
  TMyEvent event{StandInBridge()};
  Event() {
    // Slot 1 is the one the digit in "ALARM1:0.3" and "DEVICELINK1:" refers to; a new tag for
    // another device needs its slot filled here too.
    DeviceEntry& slot = event.Block().Devices[1];
    slot.TypeIndex = 1;
    slot.TypeName.Write("KALVERA");
    slot.Address.Write("5");
  }
};

void ValidateTag(benchmark::State& state, const char16_t* address) {
  Event e;
  IntfPtr<KernelTag> tag = KernelTag::Create(address);
  IProtocolEvents& events = *e.event.Events();
  for (auto _ : state) {
    // Reset on each pass, so an earlier call's answer cannot carry over into the next.
    int16_t accepted = 0;
    benchmark::DoNotOptimize(events.ValidateTag(tag.Get(), &accepted));
  }
}
BENCHMARK_CAPTURE(ValidateTag, RegisterTag, u"ALARM1:0.3");
BENCHMARK_CAPTURE(ValidateTag, LinkStatusTag, u"DEVICELINK1:");

void BuildRawRequest(benchmark::State& state) {
  Event e;
  IntfPtr<KernelTag> tag = KernelTag::Create(u"COMMLINK");
  IProtocolEvents& events = *e.event.Events();
  int16_t accepted = 0;
  // Validated once before the timed loop, so BuildRequest gets an already judged tag and
  // validation stays out of the measured time.
  events.ValidateTag(tag.Get(), &accepted);
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  IntfPtr<KernelCommandList> cmds = KernelCommandList::Create();
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  // Every pass reuses one command and two lists to which this function adds nothing, so creating
  // them is not timed.
  for (auto _ : state) benchmark::DoNotOptimize(events.BuildRequest(tag.Get(), cmd.Get(), cmds.Get(), tags.Get()));
}
BENCHMARK(BuildRawRequest);

}  // namespace

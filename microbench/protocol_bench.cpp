// Cost per call of the instrument protocol in the built module: building a read with 0, 10 and
// 1000 commands held by the kernel, checking a valid reply, and decoding a read reply into kept
// tag lists of 6, 256 and 1536 tags (six registers per instrument, one instrument answering),
// beside the kernel objects' own share of that walk and the same decode over lean objects.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KernelCommand.h"
#include "KernelCommandList.h"
#include "KernelTag.h"
#include "KernelTagMgr.h"
#include "LeanObjects.h"
#include "StartedDriver.h"
#include "platform/widetext.h"

namespace {

IntfPtr<KernelTag> ReadTag(int32_t instrument, int32_t type) {
  IntfPtr<KernelTag> tag = KernelTag::Create();
  tag->SetDeviceLevel(0, instrument);
  tag->SetLevel(0, 0);
  tag->SetRegisterType(type);
  tag->SetRaw(false);
  tag->SetValue(plat::OwnedVariant::Int32(0));
  return tag;
}

// The held commands read other instruments, so none accepts the new tag.
void BuildReadRequest(benchmark::State& state) {
  StartedDriver driver;
  if (!driver.Error().empty()) return state.SkipWithError(driver.Error().c_str());
  IntfPtr<KernelTag> tag = ReadTag(5, 0);
  IntfPtr<KernelCommandList> held = KernelCommandList::Create();
  for (int64_t i = 0; i < state.range(0); ++i) {
    IntfPtr<KernelCommand> cmd = KernelCommand::Create();
    cmd->SetRequest(0, u"8181520000005300");
    held->Add(cmd.Get());
  }
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  IProtocolEvents& events = driver.Events();
  for (auto _ : state) benchmark::DoNotOptimize(events.BuildRequest(tag.Get(), cmd.Get(), held.Get(), tags.Get()));
}
BENCHMARK(BuildReadRequest)->Arg(0)->Arg(10)->Arg(1000);

const plat::WideString kReply(u"FA002C013200FA005303");

void CheckResponse(benchmark::State& state) {
  StartedDriver driver;
  if (!driver.Error().empty()) return state.SkipWithError(driver.Error().c_str());
  IntfPtr<KernelTag> tag = ReadTag(1, 0);
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  cmd->AddTag(tag.Get());
  IProtocolEvents& events = driver.Events();
  for (auto _ : state) {
    int16_t complete = 0, corrupt = 0;
    benchmark::DoNotOptimize(events.CheckResponse(kReply.Get(), cmd.Get(), &complete, 0, &corrupt));
  }
}
BENCHMARK(CheckResponse);

// A kept tag list of six registers per instrument, instruments 0, 1, 2 and so on.
IntfPtr<KernelTagMgr> KeptTags(int64_t count) {
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  for (int64_t i = 0; i < count; ++i)
    tags->Add(ReadTag(static_cast<int32_t>(i / 6), static_cast<int32_t>(i % 6)).Get());
  return tags;
}

// Decodes the read reply of instrument 1's PV over `kept`, which the driver keeps as its tag list
// from the first request on.
void DecodeOver(benchmark::State& state, ITagMgr* kept) {
  StartedDriver driver;
  if (!driver.Error().empty()) return state.SkipWithError(driver.Error().c_str());
  IntfPtr<KernelTag> first = ReadTag(1, 0);
  IntfPtr<KernelCommand> build = KernelCommand::Create();
  IntfPtr<KernelCommandList> none = KernelCommandList::Create();
  IProtocolEvents& events = driver.Events();
  events.BuildRequest(first.Get(), build.Get(), none.Get(), kept);
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  cmd->AddTag(first.Get());
  for (auto _ : state) benchmark::DoNotOptimize(events.DecodeResponse(kReply.Get(), cmd.Get()));
}

void DecodeResponse(benchmark::State& state) {
  const IntfPtr<KernelTagMgr> kept = KeptTags(state.range(0));
  DecodeOver(state, kept.Get());
}
BENCHMARK(DecodeResponse)->Arg(6)->Arg(256)->Arg(1536);

// The same decode over a kept list of lean tags, whose own methods cost almost nothing: what
// the driver costs when the kernel's objects are cheap.
void DecodeResponseLean(benchmark::State& state) {
  std::vector<LeanTag> lean;
  lean.reserve(static_cast<size_t>(state.range(0)));
  LeanTagList tags;
  for (int64_t i = 0; i < state.range(0); ++i) {
    tags.Add(&lean.emplace_back(static_cast<int32_t>(i / 6), static_cast<int32_t>(i % 6)));
  }
  DecodeOver(state, &tags);
}
BENCHMARK(DecodeResponseLean)->Arg(256)->Arg(1536);

// The kernel objects' share of a decode: the same walk over the kept list through the same
// interfaces (fetch each tag, ask it and the command's tag for the instrument address, let it
// go), without the driver. What a decode costs beyond this is the driver's own.
void KeptTagWalk(benchmark::State& state) {
  IntfPtr<KernelTagMgr> kept = KeptTags(state.range(0));
  IntfPtr<KernelTag> first = ReadTag(1, 0);
  ITagMgr& tags = *kept.Get();
  ITag& instrument = *first.Get();
  for (auto _ : state) {
    int32_t same = 0;
    for (int32_t i = 0, n = tags.GetCount(); i < n; ++i) {
      const IntfPtr<ITag> tag = tags.GetItem(i);
      same += tag->GetDeviceLevel(0) == instrument.GetDeviceLevel(0);
    }
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(KeptTagWalk)->Arg(1536);

}  // namespace

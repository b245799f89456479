// A good read reply is checked and decoded without a heap allocation: the driver does this for
// every reply, for every tag of the instrument. Allocations through operator new are counted
// while the two calls run (texts and variants the system allocates are not seen here).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "KernelCommandList.h"
#include "KernelTagMgr.h"
#include "config/ConstDef.h"
#include "event_fixture.h"

// Sanitizers bring their own allocator, which this program's operator new would stand in front of.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KALVERA_COUNTS_ALLOCATIONS 1

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The compiler takes free() of what this operator new handed out for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace {

IntfPtr<KernelTag> LiveTag(int32_t instrument, int32_t type, int32_t bit = -1) {
  IntfPtr<KernelTag> tag = KernelTag::Create();
  tag->SetDeviceLevel(0, instrument);
  tag->SetLevel(0, type == RegPARM ? 25 : 0);
  if (bit >= 0) {
    tag->SetLevel(1, bit);
    tag->SetBitTag(1);
  }
  tag->SetRegisterType(type);
  tag->SetValue(plat::OwnedVariant::Int32(0));
  return tag;
}

TEST(ReadPath, AGoodReplyIsCheckedAndDecodedWithoutAHeapAllocation) {
#ifndef KALVERA_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted under a sanitizer";
#else
  HostedEvent<> ch;
  IntfPtr<KernelTag> parm = LiveTag(1, RegPARM);
  IntfPtr<KernelTagMgr> kept = KernelTagMgr::Create();
  kept->Add(parm.Get());
  for (int32_t type : {RegPV, RegSVR, RegALARM, RegQ_SUM, RegMV}) kept->Add(LiveTag(1, type).Get());
  kept->Add(LiveTag(1, RegALARM, 2).Get());
  kept->Add(LiveTag(2, RegPV).Get());  // another instrument's tag, passed over
  IntfPtr<KernelCommand> build = KernelCommand::Create();
  IntfPtr<KernelCommandList> none = KernelCommandList::Create();
  ASSERT_EQ(ch.events.BuildRequest(parm.Get(), build.Get(), none.Get(), kept.Get()), 0);
  IntfPtr<KernelCommand> cmd = KernelCommand::Create();
  cmd->AddTag(parm.Get());
  const plat::WideString reply = Wide(u"FA002C013200FA005303");

  int counted[2] = {};
  for (int& count : counted) {  // the first round may set up what lasts; the second must not allocate
    int16_t complete = 0, corrupt = 0;
    allocations = 0;
    counting = true;
    const int32_t checked = ch.events.CheckResponse(reply.Get(), cmd.Get(), &complete, 0, &corrupt);
    const int32_t decoded = ch.events.DecodeResponse(reply.Get(), cmd.Get());
    counting = false;
    count = allocations;
    ASSERT_EQ(checked, 0);
    ASSERT_EQ(complete, -1);
    ASSERT_EQ(corrupt, 0);
    ASSERT_EQ(decoded, 0);
  }
  EXPECT_EQ(counted[1], 0) << "allocations in the first round: " << counted[0];
  EXPECT_EQ(parm->Value().Get().i4, 250);  // the PARM field of the reply
#endif
}

}  // namespace

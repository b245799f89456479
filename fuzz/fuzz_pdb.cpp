// A whole parameter block of arbitrary bytes handed to IniDriver, under kernel answers the
// input also picks (a kernel without a reference, CreateDriver or Init failing with a text).
// Checked: the host's block afterwards is the input with exactly the slots of foreign device
// types cleared (or untouched when no kernel is there), the kernel's Init saw that block, and
// the event object, asked as the kernel asks it, validates tags over the block and answers
// "moduleinfo" and the log file name without failing.
#include <cstdint>
#include <cstring>

#include "FuzzInput.h"
#include "HostedDriver.h"
#include "KernelTag.h"
#include "Require.h"
#include "ShapedBlock.h"
#include "TagRules.h"
#include "platform/variant.h"
#include "platform/widetext.h"

namespace {

// The block as the device-type check leaves it: a used slot stays only with type 1 named
// exactly "KALVERA"; any other loses its type index and its type name's length byte.
std::vector<uint8_t> Checked(std::vector<uint8_t> b) {
  for (size_t k = 0; k < 256; ++k) {
    uint8_t* slot = block::Slot(b, k);
    if (slot[block::kTypeIndex] == 0) continue;
    const uint8_t* name = slot + block::kTypeName;
    const bool ours = slot[block::kTypeIndex] == 1 && name[0] == 7 && std::memcmp(name + 1, "KALVERA", 7) == 0;
    if (!ours) slot[block::kTypeIndex] = slot[block::kTypeName] = 0;
  }
  return b;
}

void AskProperties(IProtocolEvents& events) {
  for (const char16_t* name : {u"moduleinfo", u"DeviceName", u"NewDllFilename", u"WriteQueueOverrite"}) {
    plat::WideString key{std::u16string_view(name)};
    plat::Variant value;
    plat::VariantInit(value);
    Require(events.GetProperty(key.Get(), &value) == 0, "GetProperty answers");
    plat::VariantClear(value);
  }
  plat::Bstr name = nullptr;
  Require(events.GetLogFileName(&name) == 0, "GetLogFileName answers");
  const std::u16string_view text = plat::BstrView(name);
  Require(text.substr(0, 12) == u"KALVERA.dll_" && text.size() >= 16 && text.substr(text.size() - 4) == u".log",
          "the log file name is KALVERA.dll_<port>.log");
  plat::FreeBstr(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  std::vector<uint8_t> block = HostedDriver::DefaultBlock();
  const std::vector<uint8_t> given = in.Bytes(block::kBlockSize);
  std::copy(given.begin(), given.end(), block.begin());

  HostedDriver driver;
  // Kernel answers; an input that runs out early gives the normal ones.
  const int32_t entry = in.Count(7) == 7 ? static_cast<int32_t>(1 + in.Count(1)) : kEntryNormal;
  const bool createFails = in.Count(7) == 7;
  const int32_t initStatus = in.Flag() ? in.Integer() : 0;
  const std::u16string initText = in.Text(80);
  driver.Kernel().SetEntryMode(entry);
  if (createFails) driver.Kernel().SetAnswer(kSlotCreateDriver, 5, nullptr, 0);
  driver.Kernel().SetAnswer(kSlotInit, initStatus, initText.data(), static_cast<int32_t>(initText.size()));

  const std::vector<uint8_t> before = block;
  const uint8_t started = driver.Start(block);
  const bool kernel = entry == kEntryNormal;
  Require(started == (kernel && !createFails && initStatus == 0), "IniDriver answers as the kernel did");
  Require(block == (kernel ? Checked(before) : before), "the host's block is checked in place, or untouched");
  if (!driver.Events()) return 0;
  std::vector<uint8_t> seen(hostblock::kBlockSize);
  Require(driver.Kernel().GetInitBlock(driver.Kernel().CallCount() - 1, seen.data(), hostblock::kBlockSize) ==
                  static_cast<int32_t>(hostblock::kBlockSize) &&
              seen == block,
          "Init saw the host's checked block");
  for (size_t n = in.Count(8); n > 0; --n) {
    IntfPtr<KernelTag> tag = KernelTag::Create(in.Text(24, "PVSRALMQ_UCOMNKDIE:.$-0123456789 "));
    RequireValidation(*driver.Events(), *tag.Get(), block);
  }
  AskProperties(*driver.Events());
  return 0;
}

// Replies through CheckResponse and DecodeResponse, as the kernel hands them to a running
// driver's event object: text of any length and any 16-bit units, for a read or write command
// whose tags the input shapes (register types, instrument addresses, levels, bit-tag answers,
// current and write values of every kind), over a kept tag list shaped the same way.
// Checked against the reply rules: which flags a check writes and when the checksum marks a
// reply corrupt, when a write decode confirms the write (the echo of the written value), and, for a complete
// hexadecimal reply, the value every tag of the instrument receives.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "FuzzInput.h"
#include "HostedDriver.h"
#include "KernelCommand.h"
#include "KernelTag.h"
#include "KernelTagMgr.h"
#include "Require.h"
#include "platform/hexdigits.h"

namespace {

IntfPtr<KernelTag> ShapedTag(FuzzInput& in) {
  IntfPtr<KernelTag> tag = KernelTag::Create();
  tag->SetRegisterType(static_cast<int32_t>(in.Count(7)) - 1);
  tag->SetDeviceLevel(0, in.Flag() ? in.Integer() : static_cast<int32_t>(in.Count(3)));
  tag->SetLevel(0, in.Integer());
  if (in.Flag()) tag->SetLevel(1, in.Integer());
  tag->SetBitTag(in.Flag() ? in.Integer() : 0);
  tag->SetValue(in.Value());
  tag->SetWriteValue(in.Value());
  return tag;
}

// The eight bytes of a reply's body when its first 16 characters, by their low 8 bits, are
// hexadecimal digits.
std::optional<std::vector<uint32_t>> BodyBytes(const std::u16string& reply) {
  if (reply.size() < 16) return std::nullopt;
  std::vector<uint32_t> bytes;
  for (size_t i = 0; i < 16; i += 2) {
    const int high = plat::HexDigitValue(reply[i] & 0xFF);
    const int low = plat::HexDigitValue(reply[i + 1] & 0xFF);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint32_t>(high * 16 + low));
  }
  return bytes;
}

// Whether all 20 characters of a reply are, by their low 8 bits, hexadecimal digits.
bool FrameBytesValid(const std::u16string& reply) {
  for (char16_t c : reply) {
    if (plat::HexDigitValue(c & 0xFF) < 0) return false;
  }
  return reply.size() == 20;
}

// The 16 bits a write of the tag's write value sends: the value rounded half to even (the
// system's conversion to an integer rounds so), its low 16 bits; nothing when the value has no
// number that fits 64 bits.
std::optional<uint32_t> WrittenWord(KernelTag& tag) {
  double real;
  try {
    real = plat::VariantToDouble(tag.WriteValue().Get());
  } catch (const plat::VariantError&) {
    return std::nullopt;
  }
  const double rounded = std::nearbyint(real);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return std::nullopt;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rounded)) & 0xFFFFu);
}

// The reply as it must read for instrument `address`: the body's characters by their low
// 8 bits, then the sum of the four little-endian words and the address, low byte first, in
// upper-case digits.
std::u16string Expected(const std::u16string& reply, const std::vector<uint32_t>& b, int32_t address) {
  uint32_t sum = static_cast<uint32_t>(address);
  for (size_t i = 0; i < 8; i += 2) sum += b[i] | b[i + 1] << 8;
  std::u16string text;
  for (size_t i = 0; i < 16; ++i) text += static_cast<char16_t>(reply[i] & 0xFF);
  for (uint32_t byte : {sum & 0xFF, sum >> 8 & 0xFF}) {
    text += static_cast<char16_t>(plat::kHexDigits[byte >> 4]);
    text += static_cast<char16_t>(plat::kHexDigits[byte & 0xF]);
  }
  return text;
}

void CheckReply(IProtocolEvents& events, KernelCommand& cmd, const std::u16string& reply, int32_t reserved) {
  plat::WideString text(reply);
  int16_t complete = 7, corrupt = 7;
  const int32_t status = events.CheckResponse(text.Get(), &cmd, &complete, reserved, &corrupt);
  if (reply.size() != 20) {
    Require(status == 0 && complete == 7 && corrupt == 7, "a reply of another length is not judged");
    return;
  }
  const std::optional<std::vector<uint32_t>> body = BodyBytes(reply);
  if (!body || cmd.TagCount() == 0) {
    Require(status == 1 && complete == 0 && corrupt == 7, "a check that fails clears complete only");
    return;
  }
  std::u16string low;
  for (char16_t c : reply) low += static_cast<char16_t>(c & 0xFF);
  const bool intact = low == Expected(reply, *body, cmd.Tag(0)->GetDeviceLevel(0));
  Require(status == 0 && complete == -1, "a judged reply is complete");
  Require(corrupt == (intact ? 7 : -1), "corrupt is set exactly when the checksum digits differ");
}

plat::OwnedVariant Int(int32_t value) { return plat::OwnedVariant::Int32(value); }

// The value a complete hexadecimal read reply gives a tag of the instrument in the kept list;
// nothing for a register the live values do not refresh.
std::optional<plat::OwnedVariant> LiveValue(KernelTag& tag, const std::vector<uint32_t>& b) {
  const int32_t pv = static_cast<int32_t>(b[0] | b[1] << 8), svr = static_cast<int32_t>(b[2] | b[3] << 8);
  const int32_t mv = static_cast<int32_t>(b[4]), alarm = static_cast<int32_t>(b[5]);
  switch (tag.RegisterType()) {
    case 0:
      return Int(pv > 32768 ? pv - 65536 : pv);
    case 1:
      return Int(svr);
    case 2: {
      const int32_t bit = tag.Level(1);
      if (tag.BitTag() == 0) return Int(alarm);
      return plat::OwnedVariant::Boolean(bit >= 0 && bit < 16 && (alarm >> bit & 1) != 0);
    }
    case 4:
      return plat::OwnedVariant::Real(svr * 0.1 + mv * 1000.0);
    case 5:
      return Int(mv);
    default:
      return std::nullopt;
  }
}

void DecodeReply(IProtocolEvents& events, KernelCommand& cmd, const std::u16string& reply, bool kept,
                 const std::vector<IntfPtr<KernelTag>>& list) {
  std::vector<plat::OwnedVariant> before;
  for (const auto& tag : list) before.push_back(tag->Value());
  plat::WideString text(reply);
  const int32_t status = events.DecodeResponse(text.Get(), &cmd);
  Require(status == 0 || status == 1, "DecodeResponse answers a status");
  if (cmd.IsWrite()) {
    auto* first = cmd.TagCount() == 0 ? nullptr : static_cast<KernelTag*>(cmd.Tag(0));
    const std::optional<std::vector<uint32_t>> frame = FrameBytesValid(reply) ? BodyBytes(reply) : std::nullopt;
    const bool echoed = first && frame && WrittenWord(*first) == ((*frame)[6] | (*frame)[7] << 8);
    Require(status == (echoed ? 0 : 1), "a write decode confirms exactly the echo of the written value");
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].Get() == first && echoed) continue;
      Require(SameValue(list[i]->Value().Get(), before[i].Get()), "a write decode touches only its first tag");
    }
    if (echoed)
      Require(SameValue(first->Value().Get(), first->WriteValue().Get()), "a confirmed write stores the write value");
    return;
  }
  if (!kept || cmd.TagCount() == 0) {
    Require(status == 1, "a read decode without a kept list or a first tag fails");
    return;
  }
  const std::optional<std::vector<uint32_t>> body = BodyBytes(reply);
  if (status != 0 || reply.size() != 20 || !body) return;
  const std::vector<uint32_t>& b = *body;
  const int32_t parm = static_cast<int32_t>(b[6] | b[7] << 8);
  const int32_t address = static_cast<KernelTag*>(cmd.Tag(0))->DeviceLevel(0);
  for (size_t i = 0; i < list.size(); ++i) {
    KernelTag& tag = *list[i].Get();
    bool carried = false;
    for (int32_t k = 0; k < cmd.TagCount(); ++k) carried = carried || cmd.Tag(k) == &tag;
    std::optional<plat::OwnedVariant> want;
    if (tag.DeviceLevel(0) == address) want = LiveValue(tag, b);
    if (!want && carried && tag.RegisterType() == 3) want = Int(parm > 9999 ? parm - 65536 : parm);
    Require(SameValue(tag.Value().Get(), (want ? *want : before[i]).Get()),
            "a complete reply gives each tag of the instrument its field, and no other tag anything");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  HostedDriver driver;
  std::vector<uint8_t> block = HostedDriver::DefaultBlock();
  Require(driver.Start(block) == 1 && driver.Events(), "the driver starts");
  IProtocolEvents& events = *driver.Events();

  // The kernel's tag list, kept by the event object on its first built request.
  std::vector<IntfPtr<KernelTag>> list;
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  for (size_t n = in.Count(6); n > 0; --n) {
    list.push_back(ShapedTag(in));
    tags->Add(list.back().Get());
  }
  const bool kept = !in.Flag();
  if (kept) {
    IntfPtr<KernelTag> any = KernelTag::Create();
    IntfPtr<KernelCommand> first = KernelCommand::Create();
    Require(events.BuildRequest(any.Get(), first.Get(), nullptr, tags.Get()) == 0, "a read request is built");
  }

  // The answered command: tags of the list or tags of its own.
  IntfPtr<KernelCommand> cmd = KernelCommand::Create(in.Flag());
  std::vector<IntfPtr<KernelTag>> own;
  for (size_t n = in.Count(4); n > 0; --n) {
    if (!list.empty() && in.Flag()) {
      cmd->AddTag(list[in.Count(list.size() - 1)].Get());
    } else {
      own.push_back(ShapedTag(in));
      cmd->AddTag(own.back().Get());
    }
  }
  const int32_t reserved = in.Integer();
  const std::u16string reply = in.RestAsText();
  CheckReply(events, *cmd.Get(), reply, reserved);
  DecodeReply(events, *cmd.Get(), reply, kept, list);
  return 0;
}

// Tag addresses through ValidateTag, over a block whose device slots the input shapes and
// which reaches the event object through IniDriver; every accepted tag then has its request
// built, as a read riding on earlier commands or as a write of a value of any kind (integers,
// reals with NaN, infinities and huge ones, Booleans, texts, nothing), and its command planned.
// Checked: validation answers that agree with the block, requests that are the frames the
// tag's instrument and parameter give, with checksums that add up and the block's time-out and
// retry counts, and writes refused for every register but a parameter.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "HostedDriver.h"
#include "KernelCommand.h"
#include "KernelCommandList.h"
#include "KernelTag.h"
#include "KernelTagMgr.h"
#include "Require.h"
#include "ShapedBlock.h"
#include "TagRules.h"
#include "platform/hexdigits.h"

namespace {

const char kAddressAlphabet[] = "PVSRALMQ_UCOMNKDIEpvarlm:.:.$-+0123456789 x";

// An upper-case hexadecimal digit's value, -1 for anything else.
int Hex(char16_t c) { return c >= u'a' && c <= u'f' ? -1 : plat::HexDigitValue(c); }

// The eight bytes of a request text: 16 upper-case hexadecimal digits.
std::vector<uint32_t> FrameBytes(const std::u16string& text) {
  Require(text.size() == 16, "a request is 8 bytes");
  std::vector<uint32_t> bytes;
  for (size_t i = 0; i < 16; i += 2) {
    Require(Hex(text[i]) >= 0 && Hex(text[i + 1]) >= 0, "a request is upper-case hexadecimal");
    bytes.push_back(static_cast<uint32_t>(Hex(text[i]) * 16 + Hex(text[i + 1])));
  }
  return bytes;
}

// Address byte twice, the code, the parameter, data, and the sum of the address term, the code,
// the parameter as high byte and the data word, low byte first.
void RequireFrame(KernelTag& tag, const std::u16string& text, uint32_t code) {
  const std::vector<uint32_t> b = FrameBytes(text);
  Require(b[0] == ((static_cast<uint32_t>(tag.DeviceLevel(0)) + 0x80) & 0xFF) && b[1] == b[0],
          "the address byte is the instrument address + 0x80, twice");
  Require(b[2] == code && b[3] == (static_cast<uint32_t>(tag.Level(0)) & 0xFF), "code and parameter");
  if (code == 0x52) Require(b[4] == 0 && b[5] == 0, "a read carries no data");
  const uint32_t sum = b[0] - 128 + code + 256 * b[3] + (b[4] | b[5] << 8);
  Require((b[6] | b[7] << 8) == (sum & 0xFFFF), "the checksum adds up");
}

void Build(IProtocolEvents& events, KernelTag& tag, const std::vector<uint8_t>& b, FuzzInput& in) {
  IntfPtr<KernelCommandList> earlier = KernelCommandList::Create();
  IntfPtr<KernelTagMgr> tags = KernelTagMgr::Create();
  tags->Add(&tag);
  for (size_t round = 1 + in.Count(2); round > 0; --round) {
    const bool write = in.Flag();
    tag.SetWriteValue(in.Value());
    IntfPtr<KernelCommand> cmd = KernelCommand::Create(write);
    std::vector<int32_t> carried;
    for (int32_t i = 0; i < earlier->Count(); ++i) carried.push_back(KernelCommand::From(earlier->Item(i))->TagCount());
    const int32_t status = events.BuildRequest(&tag, cmd.Get(), earlier.Get(), tags.Get());
    Require(status == 0 || status == 1, "BuildRequest answers a status");
    const bool raw = tag.Raw().value_or(false);
    if (raw) {
      Require(status == 0 && cmd->Request(0) == tag.RegisterName() && cmd->Kind() == 1, "a raw request is its name");
      continue;
    }
    if (write && tag.RegisterType() != 3) {
      Require(status == 1 && !cmd->HasRequest(0) && !cmd->IsNew(), "only a parameter is written");
      continue;
    }
    if (status != 0) {
      Require(write, "only a write value can fail a build");
      continue;
    }
    RequireFrame(tag, cmd->Request(0), write ? 0x43 : 0x52);
    Require(cmd->Timeout() == block::Word(b, block::kTimeout), "the block's time-out");
    Require(cmd->RetryCount() == b[write ? block::kWriteRetry : block::kReadRetry], "the block's retry count");
    bool merged = false;
    for (int32_t i = 0; i < earlier->Count(); ++i) {
      KernelCommand& other = *KernelCommand::From(earlier->Item(i));
      const bool rides = !write && !other.IsWrite() && other.Request(0) == cmd->Request(0);
      Require(other.TagCount() == carried[static_cast<size_t>(i)] + (rides ? 1 : 0),
              "a read rides on each matching command");
      merged = merged || rides;
    }
    Require(cmd->IsNew() == !merged, "a command that rides is not new");

    // The kernel plans the command it keeps, sometimes over a block range of its own.
    cmd->AddTag(&tag);
    if (in.Flag()) cmd->SetBlock(in.Integer(), in.Integer());
    const int32_t planned = events.PrepareCommand(cmd.Get(), nullptr);
    Require(planned == 0 || planned == 1, "PrepareCommand answers a status");
    earlier->Add(cmd.Get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  HostedDriver driver;
  std::vector<uint8_t> b = block::Shaped(in, 6);
  if (driver.Start(b) != 1) return 0;
  IProtocolEvents& events = *driver.Events();
  for (size_t n = 1 + in.Count(3); n > 0 && !in.Empty(); --n) {
    IntfPtr<KernelTag> tag = KernelTag::Create(in.Text(40, kAddressAlphabet));
    if (RequireValidation(events, *tag.Get(), b) == -1) Build(events, *tag.Get(), b, in);
  }
  return 0;
}

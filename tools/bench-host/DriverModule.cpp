/*
 * Loads the driver library, resolves its exports into function pointers and wraps each one in a
 * call with C++ types. Load has to succeed before any member that goes through those pointers is
 * used, since they start out null and are called unchecked. Start, Write and Read pass the text
 * the driver leaves through TakeHostString, which converts it and frees the driver's block, so
 * callers own plain strings.
 */
#include "DriverModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HostBlock.h"
#include "HostText.h"
#include "ModuleVersion.h"
#include "borlndmm.h"

namespace bench {

using kalvera::Result;
using kalvera::Unexpected;

namespace {

constexpr const char* kDriverModule = "KALVERA.dll";

// More registers than any driver of this kind lists; a larger count is not believed.
constexpr int32_t kMostRegisters = 64;

// Copied byte by byte because a field's offset in the record buffer need not be aligned for a
// double.
double RealAt(const std::vector<uint8_t>& records, size_t offset) {
  double value = 0;
  std::memcpy(&value, records.data() + offset, sizeof value);
  return value;
}

template <class F>
Result<void> Bind(plat::ModuleHandle module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(plat::FindEntry(module, name));
  if (!entry) return Unexpected(std::string(kDriverModule) + " has no export " + name);
  return {};
}

// Takes over a host string: its text as UTF-8, the block given back to the memory manager.
std::string TakeHostString(char* text) {
  if (!text) return std::string();
  // The text is copied before its block is freed; `text` is dangling once this function returns.
  std::string taken = AnsiToUtf8(text);
  SysFreeMem(text);
  return taken;
}

}  // namespace

// Stop is not called here, and it cannot be called afterwards: unloading leaves the entry pointers
// invalid.
DriverModule::~DriverModule() { plat::UnloadModule(module_); }

Result<void> DriverModule::Load() {
  module_ = plat::LoadModule(kDriverModule);
  if (!module_)
    return Unexpected(std::string("cannot load the driver module ") + kDriverModule +
                      " from the program's own directory");
  // The braced list is built in full before the loop body runs, so each export is looked up and
  // the first failure in list order is the one reported.
  for (Result<void> bound :
       {Bind(module_, "GetTagAddrList", get_tag_addr_list_), Bind(module_, "GetPDBLen", get_pdb_len_),
        Bind(module_, "FullPDB", full_pdb_), Bind(module_, "IniDriver", ini_driver_),
        Bind(module_, "FreeDriver", free_driver_), Bind(module_, "OnDataWrite", on_data_write_),
        Bind(module_, "OnDataRead", on_data_read_)}) {
    if (!bound) return bound;
  }
  return {};
}

std::string DriverModule::Version() const { return ModuleFileVersion(module_); }

std::string DriverModule::Describe() const {
  const std::string version = Version();
  return version.empty() ? kDriverModule : std::string(kDriverModule) + " " + version;
}

std::vector<RegisterRange> DriverModule::Registers() const {
  int32_t count = 0;
  // No item buffer is passed here; the call serves only to get the count that sizes the buffer for
  // the second call.
  get_tag_addr_list_(0, &count, nullptr);
  if (count <= 0 || count > kMostRegisters) return {};
  std::vector<uint8_t> records(hostblock::kRegisterRecord * static_cast<size_t>(count), 0);
  get_tag_addr_list_(0, &count, records.data());
  std::vector<RegisterRange> ranges;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    const size_t record = hostblock::kRegisterRecord * i;
    // The name is a length byte followed by its characters. The cap keeps an oversized length byte
    // from stretching the view beyond kRegisterNameMax characters.
    const size_t length = std::min<size_t>(records[record + hostblock::kRegisterName], hostblock::kRegisterNameMax);
    RegisterRange range;
    range.name = AnsiToUtf8(
        std::string_view(reinterpret_cast<const char*>(&records[record + hostblock::kRegisterName + 1]), length));
    // Rounded to the nearest integer, not cut: a stored 1999.9999 gives 2000, where a plain cast
    // would give 1999.
    range.min = static_cast<int32_t>(std::lround(RealAt(records, record + hostblock::kRegisterMinimum)));
    range.max = static_cast<int32_t>(std::lround(RealAt(records, record + hostblock::kRegisterMaximum)));
    ranges.push_back(std::move(range));
  }
  return ranges;
}

std::vector<uint8_t> DriverModule::DefaultBlock() const {
  // Zero-filled first, so bytes that FullPDB leaves alone have a fixed value.
  std::vector<uint8_t> block(static_cast<size_t>(get_pdb_len_()), 0);
  full_pdb_(block.data());
  return block;
}

bool DriverModule::Start(int32_t channel, std::vector<uint8_t>& block, std::string* message) const {
  // Null at first, so a driver that sets no text gives an empty `message` and nothing to free. The
  // text is taken whether or not the start succeeded.
  char* text = nullptr;
  const bool started = ini_driver_(channel, 0, block.data(), &text) != 0;
  *message = TakeHostString(text);
  return started;
}

bool DriverModule::Write(int32_t channel, int32_t index, std::string* text) const {
  char* answer = nullptr;
  const bool done = on_data_write_(channel, index, &answer) != 0;
  *text = TakeHostString(answer);
  return done;
}

bool DriverModule::Read(int32_t channel, int32_t index, std::string* text) const {
  char* answer = nullptr;
  const bool done = on_data_read_(channel, index, &answer) != 0;
  *text = TakeHostString(answer);
  return done;
}

uint8_t DriverModule::Stop() const { return free_driver_(); }

}  // namespace bench

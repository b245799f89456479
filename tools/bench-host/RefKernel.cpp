/*
 * Loads the reference kernel's library and wraps its C entries for defining a channel, reading its
 * snapshot and setting a write value. Load must succeed first, because the entry pointers start
 * out null and are called unchecked. DefineChannel yields the id that Read and SetWriteValue take,
 * and a refusal by either setter is explained through LastError.
 */
#include "RefKernel.h"

#include <vector>

#include "JsonText.h"

namespace bench {

using kalvera::Result;
using kalvera::Unexpected;

namespace {

constexpr const char* kKernelModule = "DrKernel.dll";
// The first buffer for a snapshot, in bytes; a larger one follows when the kernel asks for it,
// a few times at most.
constexpr size_t kSnapshotStart = 16 * 1024;
constexpr int kSnapshotAttempts = 4;

template <class F>
Result<void> Bind(plat::ModuleHandle module, const char* name, F& entry) {
  entry = reinterpret_cast<F>(plat::FindEntry(module, name));
  if (!entry) return Unexpected(std::string(kKernelModule) + " has no entry " + name + " (not the reference kernel?)");
  return {};
}

}  // namespace

RefKernel::~RefKernel() { plat::UnloadModule(module_); }

Result<void> RefKernel::Load() {
  module_ = plat::LoadModule(kKernelModule);
  if (!module_)
    return Unexpected(std::string("cannot load the kernel module ") + kKernelModule +
                      " from the program's own directory");
  // The lookups are all done while the list is built, before the loop looks at any result; the
  // first failure in list order is returned.
  for (Result<void> bound :
       {Bind(module_, kRefKernelDefineChannel, define_), Bind(module_, kRefKernelSnapshot, snapshot_),
        Bind(module_, kRefKernelSetWriteValue, set_write_value_), Bind(module_, kRefKernelLastError, last_error_)}) {
    if (!bound) return bound;
  }
  return {};
}

std::string RefKernel::LastError() const {
  const char* text = last_error_();
  // A null and an empty reason are treated alike, so the error line never ends in a bare colon.
  return text && *text ? text : "no reason given";
}

Result<int32_t> RefKernel::DefineChannel(const nlohmann::json& definition) const {
  // The temporary JSON string lives until the call returns, so the kernel's pointer is valid only
  // during the call.
  const int32_t id = define_(JsonText(definition).c_str());
  if (id <= 0) return Unexpected("the kernel refused the channel: " + LastError());
  return id;
}

// Nothing is returned in two cases, told apart by `absent`: true when the source has no text,
// false when the attempts ran out.
std::optional<std::string> ReadSizedText(const SizedTextSource& source, bool* absent) {
  *absent = false;
  std::vector<char> buffer(kSnapshotStart);
  for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
    const int32_t needed = source(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (needed <= 0) {
      *absent = true;
      return std::nullopt;
    }
    // Building from the pointer stops at the first NUL, which drops the unused rest of the buffer.
    if (static_cast<size_t>(needed) <= buffer.size()) return std::string(buffer.data());
    // If 20000 bytes are needed and the buffer has 16384, it grows to 30000, which leaves room for
    // a text that has grown by the next call.
    buffer.resize(static_cast<size_t>(needed) + static_cast<size_t>(needed) / 2);
  }
  return std::nullopt;
}

Result<Snapshot> RefKernel::Read(int32_t channel) const {
  bool absent = false;
  const std::optional<std::string> text =
      ReadSizedText([&](char* buffer, int32_t size) { return snapshot_(channel, buffer, size); }, &absent);
  // The text is parsed only when it was fetched whole; a text that did not fit is never passed on.
  if (text) return ParseSnapshot(*text);
  return Unexpected(absent ? "the kernel knows no channel " + std::to_string(channel)
                           : "the kernel's snapshot kept growing");
}

Result<void> RefKernel::SetWriteValue(int32_t channel, const std::string& address, const std::string& value) const {
  if (set_write_value_(channel, address.c_str(), value.c_str()) == 0) return {};
  return Unexpected("the kernel refused the write value: " + LastError());
}

}  // namespace bench

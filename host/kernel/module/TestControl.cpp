/*
 * Keeps scripted replies, a call log and a table of live drivers, all guarded by one mutex. A test
 * scripts replies by slot; calls then arrive at Answer, which logs a copy and returns the reply,
 * and the test reads the log back by index. Drivers are filed under their serial number from
 * creation to destruction, so the event methods can reach one by number. The mutex is not
 * recursive and stays held during those event calls, so an events implementation must not call
 * back into this object on the same thread.
 */
#include "TestControl.h"

#include <algorithm>
#include <cstring>

#include "HostBlock.h"
#include "platform/thread.h"
#include "platform/variant.h"
#include "platform/widetext.h"

TTestControl::TTestControl() = default;

int32_t TTestControl::EntryMode() {
  std::lock_guard<std::mutex> guard(lock_);
  ++entryCalls_;
  return entryMode_;
}

int32_t TTestControl::Answer(const KernelCall& call, std::u16string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (recording_) {
    Record record{call, {}};
    record.call.thread = plat::CurrentThreadId();
    // The record keeps only the raw pointer, so the block's bytes are copied now, while the call
    // is still running; pdb must point to at least kBlockSize readable bytes.
    if (call.slot == kSlotInit && call.pdb) {
      const auto* bytes = static_cast<const uint8_t*>(call.pdb);
      record.block.assign(bytes, bytes + hostblock::kBlockSize);
    }
    log_.push_back(std::move(record));
  }
  // Replies apply even while recording is off. A slot without a reply answers 0 and leaves text as
  // the caller passed it.
  auto it = replies_.find(call.slot);
  if (it == replies_.end()) return 0;
  text = it->second.text;
  return it->second.status;
}

void TTestControl::KernelCreated() {
  std::lock_guard<std::mutex> guard(lock_);
  ++liveKernels_;
}

void TTestControl::KernelDestroyed() {
  std::lock_guard<std::mutex> guard(lock_);
  --liveKernels_;
}

void TTestControl::DriverCreated(TDriverInstance* driver) {
  std::lock_guard<std::mutex> guard(lock_);
  drivers_[driver->Serial()] = driver;
}

void TTestControl::DriverDestroyed(TDriverInstance* driver) {
  std::lock_guard<std::mutex> guard(lock_);
  drivers_.erase(driver->Serial());
}

// Drops the driver's earlier records so that its log starts afresh at binding. Other drivers'
// records keep their order but move down: with records of drivers 1, 2, 1, binding driver 1 leaves
// driver 2's record at index 0.
void TTestControl::DriverBound(TDriverInstance* driver) {
  std::lock_guard<std::mutex> guard(lock_);
  const int32_t serial = driver->Serial();
  log_.erase(std::remove_if(log_.begin(), log_.end(), [&](const Record& r) { return r.call.driver == serial; }),
             log_.end());
}

// The live kernel count and the driver table are left alone, because those objects still exist and
// will be taken off when they are destroyed.
void KSTDCALL TTestControl::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  entryMode_ = kEntryNormal;
  entryCalls_ = 0;
  recording_ = true;
  replies_.clear();
  log_.clear();
}

void KSTDCALL TTestControl::SetEntryMode(int32_t mode) {
  std::lock_guard<std::mutex> guard(lock_);
  entryMode_ = mode;
}

void KSTDCALL TTestControl::SetAnswer(int32_t slot, int32_t status, const char16_t* text, int32_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  Reply& reply = replies_[slot];
  reply.status = status;
  // Length counts char16_t units, so the text needs no terminator; a null text or a length of 0 or
  // less stores an empty reply text.
  reply.text = text && length > 0 ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
}

void KSTDCALL TTestControl::SetRecording(int32_t on) {
  std::lock_guard<std::mutex> guard(lock_);
  recording_ = on != 0;
}

int32_t KSTDCALL TTestControl::CallCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(log_.size());
}

int32_t KSTDCALL TTestControl::GetCall(int32_t index, KernelCall* call) {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= log_.size() || !call) return 0;
  *call = log_[static_cast<size_t>(index)].call;
  return 1;
}

int32_t KSTDCALL TTestControl::GetInitBlock(int32_t index, void* buffer, int32_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || static_cast<size_t>(index) >= log_.size()) return -1;
  const std::vector<uint8_t>& block = log_[static_cast<size_t>(index)].block;
  if (block.empty() || !buffer || size < 0) return -1;
  // A short buffer gets the first bytes only, and the result is the number copied; a size of 0
  // therefore returns 0, not the -1 that means no block.
  const size_t n = std::min(block.size(), static_cast<size_t>(size));
  std::memcpy(buffer, block.data(), n);
  return static_cast<int32_t>(n);
}

int32_t KSTDCALL TTestControl::EntryCalls() {
  std::lock_guard<std::mutex> guard(lock_);
  return entryCalls_;
}

int32_t KSTDCALL TTestControl::LiveKernels() {
  std::lock_guard<std::mutex> guard(lock_);
  return liveKernels_;
}

int32_t KSTDCALL TTestControl::LiveDrivers() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(drivers_.size());
}

int32_t KSTDCALL TTestControl::SetEventProperty(int32_t driver, const char16_t* name, int32_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  IProtocolEvents* events = EventsOf(driver);
  if (!events) return -1;
  plat::WideString wideName(name ? std::u16string_view(name) : std::u16string_view());
  plat::Variant v{};
  v.vt = plat::VtI4;
  v.i4 = value;
  return events->SetProperty(wideName.Get(), v);
}

int32_t KSTDCALL TTestControl::EventLogFileName(int32_t driver, char16_t* buffer, int32_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  IProtocolEvents* events = EventsOf(driver);
  if (!events) return -1;
  plat::WideString name;
  if (events->GetLogFileName(name.Out()) != 0) return -1;
  const std::u16string_view view = name.View();
  // The copy is cut to the buffer and gets no terminator, while the result is the full length: a
  // name of 12 units with size 8 copies 8 and returns 12. A null buffer just asks for the length.
  if (buffer && size > 0) std::copy_n(view.data(), std::min(view.size(), static_cast<size_t>(size)), buffer);
  return static_cast<int32_t>(view.size());
}

IProtocolEvents* TTestControl::EventsOf(int32_t driver) {
  auto it = drivers_.find(driver);
  return it == drivers_.end() ? nullptr : it->second->Events();
}

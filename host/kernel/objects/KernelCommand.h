// A kernel command: the tags it serves, its request texts by index, and the fields the driver
// fills in (kind, new, raw, time-out, retry count). Whether it is a write and whether it
// carries its own block range are the kernel's to set. CanMerge answers by a settable rule;
// the default takes another read with the same request text 0, and a read of live values only
// (see ReadsOnlyLiveValues) of the same device: every read reply carries the device's live
// values, so such a read never needs a request of its own beside another read of the device.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KernelObject.h"
#include "kernel/objects.h"

class KernelCommand final : public KernelObject<KernelCommand, ICommand> {
 public:
  // Decides whether `self` takes the tags of `other`.
  using MergeRule = std::function<bool(KernelCommand& self, ICommand* other)>;

  static IntfPtr<KernelCommand> Create(bool write = false);
  static bool IsOwnIid(const Guid& iid) { return iid == kIidCommand; }
  // The kernel command behind `command`, or null when it is not one of these objects.
  static KernelCommand* From(ICommand* command);
  static bool DefaultMergeRule(KernelCommand& self, ICommand* other);
  // Whether both commands have tags and their first tags name the same device slot and
  // instrument address.
  static bool SameDevice(const KernelCommand& a, const KernelCommand& b);

  // A read whose tags (one at least) all name parameter code 0 and none is a parameter tag:
  // what it asks for is in the reply to any read of its instrument.
  bool ReadsOnlyLiveValues() const;

  int32_t TagCount() const { return static_cast<int32_t>(tags_.size()); }
  ITag* Tag(int32_t index) const;                      // not counted; null outside the list
  void AddTag(ITag* tag) { tags_.emplace_back(tag); }  // keeps a counted reference

  int32_t Kind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  // The request text at `index`; empty when none was set.
  std::u16string Request(int32_t index) const;
  bool HasRequest(int32_t index) const { return requests_.count(index) != 0; }
  void SetRequest(int32_t index, std::u16string_view text) { requests_[index] = std::u16string(text); }
  bool IsNew() const { return new_; }
  void SetNew(bool flag) { new_ = flag; }
  bool IsRaw() const { return raw_; }
  void SetRaw(bool flag) { raw_ = flag; }
  int32_t Timeout() const { return timeout_; }  // -1 until set
  void SetTimeout(int32_t milliseconds) { timeout_ = milliseconds; }
  int32_t RetryCount() const { return retryCount_; }  // -1 until set
  void SetRetryCount(int32_t count) { retryCount_ = count; }

  bool IsWrite() const { return write_; }
  void SetWrite(bool write) { write_ = write; }
  bool IsBlock() const { return block_; }
  int32_t BlockStart() const { return blockStart_; }
  int32_t BlockEnd() const { return blockEnd_; }
  void SetBlock(int32_t start, int32_t end) {
    block_ = true;
    blockStart_ = start;
    blockEnd_ = end;
  }
  // The range the kernel plans with, without marking the command as carrying its own.
  void SetBlockRange(int32_t start, int32_t end) {
    blockStart_ = start;
    blockEnd_ = end;
  }
  void ClearBlock() { block_ = false; }

  bool CanMerge(ICommand* other) { return rule_(*this, other); }
  void SetMergeRule(MergeRule rule) { rule_ = std::move(rule); }

 private:
  friend class KernelObject<KernelCommand, ICommand>;
  explicit KernelCommand(bool write);
  ~KernelCommand() = default;
  static const ICommandVtbl& Table();
  const std::u16string* FindRequest(int32_t index) const;

  std::vector<IntfPtr<ITag>> tags_;
  std::map<int32_t, std::u16string> requests_;
  int32_t kind_ = 0;
  bool new_ = false;
  bool raw_ = false;
  int32_t timeout_ = -1;
  int32_t retryCount_ = -1;
  bool write_;
  bool block_ = false;
  int32_t blockStart_ = 0;
  int32_t blockEnd_ = 0;
  MergeRule rule_ = &DefaultMergeRule;
};

// A kernel tag: its address text and everything the driver resolves onto it (register, device,
// levels, data type, flags), its current value and the value waiting to be written. Numbers
// the driver has not set read -1; levels and device levels read -1 until set.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KernelObject.h"
#include "ValueClock.h"
#include "kernel/objects.h"
#include "platform/variant.h"

class KernelTag final : public KernelObject<KernelTag, ITag> {
 public:
  static IntfPtr<KernelTag> Create(std::u16string_view address = {});
  static bool IsOwnIid(const Guid& iid) { return iid == kIidTag; }

  // Level indexes at or above this are not kept: they read -1 and writes are dropped.
  static constexpr int32_t kMaxLevels = 256;

  const std::u16string& Address() const { return address_; }
  void SetAddress(std::u16string_view address) { address_ = address; }

  int32_t Level(int32_t index) const { return levels_.Get(index); }
  void SetLevel(int32_t index, int32_t value) { levels_.Set(index, value); }
  int32_t DeviceLevel(int32_t index) const { return deviceLevels_.Get(index); }
  void SetDeviceLevel(int32_t index, int32_t value) { deviceLevels_.Set(index, value); }

  // Setting the value stamps the tag on the value clock: the kernel reports a value's age from
  // the last time the driver (or anyone) set it, empty while it never was.
  const plat::OwnedVariant& Value() const { return value_; }
  void SetValue(plat::OwnedVariant value) {
    value_ = std::move(value);
    valueSetAtMs_ = value_clock::NowMs();
  }
  std::optional<int64_t> ValueSetAtMs() const { return valueSetAtMs_; }
  const plat::OwnedVariant& WriteValue() const { return writeValue_; }
  void SetWriteValue(const plat::OwnedVariant& value) { writeValue_ = value; }

  const std::u16string& RegisterName() const { return registerName_; }
  void SetRegisterName(std::u16string_view name) { registerName_ = name; }
  int32_t RegisterType() const { return registerType_; }
  void SetRegisterType(int32_t type) { registerType_ = type; }
  int32_t DeviceIndex() const { return deviceIndex_; }
  void SetDeviceIndex(int32_t index) { deviceIndex_ = index; }
  int32_t DeviceType() const { return deviceType_; }
  void SetDeviceType(int32_t type) { deviceType_ = type; }
  int32_t DataType() const { return dataType_; }
  void SetDataType(int32_t type) { dataType_ = type; }

  // Flags set through the interface stay empty until the driver sets them.
  std::optional<bool> Raw() const { return raw_; }
  void SetRaw(bool raw) { raw_ = raw; }
  std::optional<bool> TypeFlag() const { return typeFlag_; }
  void SetTypeFlag(bool flag) { typeFlag_ = flag; }
  // The 32-bit answer of IsBitTag; a kernel sets it for tags that address one bit of a register.
  int32_t BitTag() const { return bitTag_; }
  void SetBitTag(int32_t answer) { bitTag_ = answer; }

 private:
  friend class KernelObject<KernelTag, ITag>;
  KernelTag();
  ~KernelTag() = default;
  static const ITagVtbl& Table();

  // Levels by index, -1 until set. The first few live inside the tag, where a scan over many
  // tags finds them without a further memory access.
  class Levels {
   public:
    int32_t Get(int32_t index) const;
    void Set(int32_t index, int32_t value);

   private:
    static constexpr int32_t kInline = 4;
    int32_t inline_[kInline] = {-1, -1, -1, -1};
    std::vector<int32_t> more_;
  };

  Levels deviceLevels_;
  Levels levels_;
  std::u16string address_;
  plat::OwnedVariant value_;
  std::optional<int64_t> valueSetAtMs_;
  plat::OwnedVariant writeValue_;
  std::u16string registerName_;
  int32_t registerType_ = -1;
  int32_t deviceIndex_ = -1;
  int32_t deviceType_ = -1;
  int32_t dataType_ = -1;
  std::optional<bool> raw_;
  std::optional<bool> typeFlag_;
  int32_t bitTag_ = 0;
};

// The driver as the I/O host sees it: the module KALVERA.dll loaded by name and the exports the
// host calls. Texts the driver hands over are host strings of the shared memory manager; the
// bench host frees them there, as the host does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Result.h"
#include "WriteCheck.h"
#include "platform/callconv.h"
#include "platform/library.h"

namespace bench {

class DriverModule {
 public:
  DriverModule() = default;
  ~DriverModule();
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  // Loads KALVERA.dll (libKALVERA.so on posix) and finds its exports; fails with the reason.
  kalvera::Result<void> Load();

  // The module's name and the version it carries, "KALVERA.dll 5.0.2.1" (the name alone when
  // it carries none).
  std::string Describe() const;
  // The version alone, "5.0.2.1"; empty when the module carries none.
  std::string Version() const;
  // The driver's register list (GetTagAddrList): each register's name, minimum and maximum.
  std::vector<RegisterRange> Registers() const;
  // A block of GetPDBLen bytes filled by FullPDB.
  std::vector<uint8_t> DefaultBlock() const;
  // IniDriver: true when the driver started; `message` is the driver's text (UTF-8), if any.
  bool Start(int32_t channel, std::vector<uint8_t>& block, std::string* message) const;
  // OnDataWrite / OnDataRead of tag `index`: true on success; `text` is the driver's answer.
  bool Write(int32_t channel, int32_t index, std::string* text) const;
  bool Read(int32_t channel, int32_t index, std::string* text) const;
  // FreeDriver: the driver's stop status (0: stopped cleanly).
  uint8_t Stop() const;

 private:
  plat::ModuleHandle module_ = nullptr;
  void(KSTDCALL* get_tag_addr_list_)(int32_t arg1, int32_t* count, void* items) = nullptr;
  int32_t(KSTDCALL* get_pdb_len_)() = nullptr;
  void(KSTDCALL* full_pdb_)(void* block) = nullptr;
  uint8_t(KSTDCALL* ini_driver_)(int32_t arg1, int32_t arg2, void* pdb, char** message) = nullptr;
  uint8_t(KSTDCALL* free_driver_)() = nullptr;
  uint8_t(KSTDCALL* on_data_write_)(int32_t arg1, int32_t arg2, char** text) = nullptr;
  uint8_t(KSTDCALL* on_data_read_)(int32_t arg1, int32_t arg2, char** text) = nullptr;
};

}  // namespace bench

/*
 * Loads the driver DLL, finds its six entry points by name and wraps them in calls that use C++
 * strings and vectors. Load has to succeed before the other calls, since they go through the
 * pointers it fills. Text that the driver hands back is copied and its block freed here, so
 * callers never own driver memory.
 */
#include "DriverModule.h"

#include "HostText.h"
#include "borlndmm.h"

namespace bench {

namespace {

constexpr const char* kDriverModule = "KALVERA.dll";

// F is deduced from the member passed in, so the cast gives each entry the signature that member
// declares.
template <class F>
bool Bind(plat::ModuleHandle module, const char* name, F& entry, std::string* error) {
  entry = reinterpret_cast<F>(plat::FindEntry(module, name));
  if (!entry) *error = std::string(kDriverModule) + " has no export " + name;
  return entry != nullptr;
}

// Takes over a host string: its text as UTF-8, the block given back to the memory manager.
std::string TakeHostString(char* text) {
  if (!text) return std::string();
  // The copy has to come before the free, as the block is gone afterwards.
  std::string taken = AnsiToUtf8(text);
  SysFreeMem(text);
  return taken;
}

}  // namespace

DriverModule::~DriverModule() { plat::UnloadModule(module_); }

bool DriverModule::Load(std::string* error) {
  module_ = plat::LoadModule(kDriverModule);
  if (!module_) {
    *error = std::string("cannot load the driver module ") + kDriverModule + " from the bench host's directory";
    return false;
  }
  // The chain stops at the first missing export, so the error names that one and later entries
  // stay unbound.
  return Bind(module_, "GetPDBLen", get_pdb_len_, error) && Bind(module_, "FullPDB", full_pdb_, error) &&
         Bind(module_, "IniDriver", ini_driver_, error) && Bind(module_, "FreeDriver", free_driver_, error) &&
         Bind(module_, "OnDataWrite", on_data_write_, error) && Bind(module_, "OnDataRead", on_data_read_, error);
}

std::vector<uint8_t> DriverModule::DefaultBlock() const {
  // The driver tells the block's length first, then fills a zeroed buffer of that size.
  std::vector<uint8_t> block(static_cast<size_t>(get_pdb_len_()), 0);
  full_pdb_(block.data());
  return block;
}

bool DriverModule::Start(int32_t channel, std::vector<uint8_t>& block, std::string* message) const {
  // Starts as null, so a driver that sets no text yields an empty message. The text is taken on
  // failure too, which frees it either way.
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

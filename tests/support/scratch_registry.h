// Values under HKEY_LOCAL_MACHINE written for one test and removed afterwards. On Windows
// they go into the registry itself; on posix into a registry file made for the test and
// named by KALVERA_REGISTRY while the object lives.
#pragma once
#include <cstdint>
#include <string>

class ScratchRegistry {
 public:
  ScratchRegistry();
  ~ScratchRegistry();
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

  // A key name of this test run under "Software", unused by anything else.
  const std::string& Key() const { return key_; }
  void SetText(const std::string& key, const std::string& name, const std::string& value);
  // A 32-bit number value; false where the registry holds only text (the posix file).
  bool SetNumber(const std::string& key, const std::string& name, uint32_t value);
  // Replaces the whole registry file; false where there is no file (Windows).
  bool SetFileContents(const std::string& contents);

 private:
  std::string key_;
  std::string file_;
  std::string previous_;
  bool hadPrevious_ = false;
};

/*
 * Stands in for the registry with a temporary text file whose path is put into the environment
 * variable KALVERA_REGISTRY. The constructor remembers the former value and the destructor
 * restores it, so objects that overlap must end in reverse order.
 */
#include "scratch_registry.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

ScratchRegistry::ScratchRegistry() : key_("Software\\KalveraTest" + std::to_string(getpid())) {
  // mkstemp replaces the X's in place, so this has to be a writable array.
  char path[] = "/tmp/kalvera-registry-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("cannot create a registry file");
  close(fd);
  file_ = path;
  if (const char* previous = std::getenv("KALVERA_REGISTRY")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  setenv("KALVERA_REGISTRY", file_.c_str(), 1);
}

ScratchRegistry::~ScratchRegistry() {
  if (hadPrevious_) setenv("KALVERA_REGISTRY", previous_.c_str(), 1);
  else unsetenv("KALVERA_REGISTRY");
  unlink(file_.c_str());
}

void ScratchRegistry::SetText(const std::string& key, const std::string& name, const std::string& value) {
  // Appends, so every call writes its own section line even when the key repeats.
  std::ofstream(file_, std::ios::binary | std::ios::app) << "[" << key << "]\n" << name << "=" << value << "\n";
}

bool ScratchRegistry::SetNumber(const std::string&, const std::string&, uint32_t) { return false; }

bool ScratchRegistry::SetFileContents(const std::string& contents) {
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << contents;
  return true;
}

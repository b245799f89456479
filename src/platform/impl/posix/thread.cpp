#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

// Asked of the kernel once per thread: every run-time call looks its bridge up by this id,
// and a system call costs more than the rest of the lookup.
uint32_t CurrentThreadId() {
  static thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

}  // namespace plat

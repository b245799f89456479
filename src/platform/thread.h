// The operating system's id of the calling thread.
#pragma once
#include <cstdint>

namespace plat {

uint32_t CurrentThreadId();

}  // namespace plat

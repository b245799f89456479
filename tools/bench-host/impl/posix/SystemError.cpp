/*
 * Gives the C library's message for an errno value.
 */
#include "SystemError.h"

#include <cstring>

namespace bench {

std::string SystemErrorText(int code) { return std::strerror(code); }

}  // namespace bench

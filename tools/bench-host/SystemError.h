// The system's text for an error code that a socket call left: errno's, or on Windows also
// Winsock's (which libraries there store in errno too, where strerror does not know them).
#pragma once
#include <string>

namespace bench {

std::string SystemErrorText(int code);

}  // namespace bench

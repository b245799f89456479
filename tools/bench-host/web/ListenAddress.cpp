/*
 * Splits a listen argument into host and port, and recognises the hosts that mean this machine
 * only.
 */
#include "ListenAddress.h"

#include <cctype>

#include "Sockets.h"

namespace bench {

kalvera::Result<ListenAddress> ParseListenAddress(const std::string& text) {
  ListenAddress parsed;
  // Without a colon the whole text is the port, so "8080" keeps the default host.
  std::string port = text;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("]:");
    if (close == std::string::npos) {
      return Unexpected("'" + text + "': an IPv6 address is written [ADDR]:PORT");
    }
    // In "[::1]:8080" close is 4, so the host is the 3 characters from index 1 and the port starts
    // at index 6.
    parsed.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    parsed.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (parsed.host.empty() || port.empty() || port.size() > 5) {
    return Unexpected("'" + text + "' is not [ADDR:]PORT");
  }
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return Unexpected("'" + text + "': the port is not a number");
    }
  }
  // Only one to five digits get this far, 99999 at the largest, so std::stoi neither throws nor
  // overflows.
  parsed.port = std::stoi(port);
  if (parsed.port > 65535) {
    return Unexpected("'" + text + "': the port is above 65535");
  }
  return parsed;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace bench

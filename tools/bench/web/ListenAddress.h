// Where the web view listens: "[ADDR:]PORT" with the loopback address by default; an IPv6
// address goes in brackets ("[::1]:8080"). Port 0 lets the system choose one.
#pragma once
#include <string>

namespace bench {

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};

// False with the reason in `error`.
bool ParseListenAddress(const std::string& text, ListenAddress* address, std::string* error);

// 127.0.0.0/8, ::1 and "localhost": reachable from this machine only.
bool IsLoopbackHost(const std::string& host);

}  // namespace bench

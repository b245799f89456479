// Where the web view listens: "[ADDR:]PORT" with the loopback address by default; an IPv6
// address goes in brackets ("[::1]:8080"). Port 0 lets the system choose one.
#pragma once
#include <string>

#include "Result.h"

namespace bench {

using kalvera::Unexpected;

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};

kalvera::Result<ListenAddress> ParseListenAddress(const std::string& text);

// 127.0.0.0/8, ::1 and "localhost": reachable from this machine only.
bool IsLoopbackHost(const std::string& host);

}  // namespace bench

// A mosquitto broker of the test's own on a free loopback port, with a configuration written for
// it (anonymous, or one user with a password), stopped when the test ends.
#pragma once
#include <string>

#include "ChildProcess.h"

namespace testmqtt {

class Broker {
 public:
  // Empty user: anyone may connect.
  bool Start(const std::string& user = "", const std::string& password = "");
  void Stop();
  // Starts again on the same port, with nothing retained from before.
  bool Restart();
  int Port() const { return port_; }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

 private:
  bool Launch();
  testproc::ChildProcess process_;
  std::string config_;
  int port_ = 0;
  int launches_ = 0;
};

}  // namespace testmqtt

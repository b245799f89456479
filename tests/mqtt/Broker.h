// A mosquitto broker of the test's own on a free loopback port, with a configuration written for
// it (anonymous, or one user with a password), stopped when the test ends.
#pragma once
#include <string>

#include "ChildProcess.h"

namespace testmqtt {

// A certificate authority, the broker's certificate for 127.0.0.1 and a client's certificate,
// both signed by it, made with openssl in the test's temporary directory.
struct TlsFiles {
  std::string ca, cert, key;
  std::string client_cert, client_key;
};
bool MakeTlsFiles(TlsFiles* files);

class Broker {
 public:
  // Empty user: anyone may connect. With `tls` the listener speaks TLS only, and with
  // `client_certificates` takes only clients whose certificate the authority signed.
  bool Start(const std::string& user = "", const std::string& password = "", const TlsFiles* tls = nullptr,
             bool client_certificates = false);
  void Stop();
  // Starts again on the same port, with nothing retained from before.
  bool Restart();
  int Port() const { return port_; }
  // What the broker logged (errors, warnings and notices: clients connected by their ids).
  std::string Log() const { return process_.Errors(); }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

 private:
  bool Launch();
  testproc::ChildProcess process_;
  std::string config_;
  int port_ = 0;
  int launches_ = 0;
};

}  // namespace testmqtt

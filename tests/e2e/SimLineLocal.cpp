// The simulator in the test process, serving a pseudo-terminal.
#include "Options.h"
#include "SimLine.h"
#include "Simulator.h"

namespace {

class LocalLine final : public SimLine {
 public:
  explicit LocalLine(const sim::SimConfig& config) : simulator_(config), tcp_(config) {}
  bool Start(std::string* error) {
    if (!simulator_.StartPty(&path_, error) || !tcp_.StartTcp(0, error)) return false;
    port_ = tcp_.TcpPort();
    return true;
  }

  std::string Transport() const override { return "serial:" + path_ + ":9600:8N1"; }
  bool SetFault(uint8_t address, const std::string& text, std::string* error) override {
    sim::Fault fault;
    if (text != "none") {
      uint8_t parsed;
      if (!sim::ParseFault(std::to_string(address) + "=" + text, &parsed, &fault, error)) return false;
    }
    if (simulator_.Instruments().SetFault(address, fault)) return true;
    *error = "no instrument at address " + std::to_string(address);
    return false;
  }
  std::optional<int> Parameter(uint8_t address, int code) override {
    return simulator_.Instruments().Parameter(address, code);
  }
  std::string TcpTransport() const override { return "tcp:127.0.0.1:" + std::to_string(port_); }
  bool SetTcpUp(bool up, std::string* error) override {
    if (!up) {
      tcp_.Stop();
      return true;
    }
    return tcp_.Running() || tcp_.StartTcp(port_, error);
  }

 private:
  sim::Simulator simulator_;
  sim::Simulator tcp_;
  std::string path_;
  uint16_t port_ = 0;
};

}  // namespace

std::unique_ptr<SimLine> OpenSimLine(std::string* error) {
  sim::SimConfig config;
  config.addresses = {1, 2};
  auto line = std::make_unique<LocalLine>(config);
  if (!line->Start(error)) return nullptr;
  return line;
}

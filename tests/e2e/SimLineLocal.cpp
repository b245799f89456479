// The simulator in the test process, serving a pseudo-terminal.
#include "NoisyLine.h"
#include "Options.h"
#include "SimLine.h"
#include "Simulator.h"

namespace {

// Holds two independent sets of instruments at the same addresses: a fault or parameter set on the
// TCP side leaves those on the pseudo-terminal as they were.
class LocalLine final : public SimLine {
 public:
  explicit LocalLine(const sim::SimConfig& config) : simulator_(config), tcp_(config.addresses, config.seed) {}
  // Must succeed before Transport is used: path_ is empty until the pseudo-terminal is open.
  bool Start(std::string* error) {
    kalvera::Result<std::string> slave = simulator_.StartPty();
    if (!slave) {
      *error = slave.Error();
      return false;
    }
    path_ = std::move(*slave);
    return tcp_.Up(error);
  }

  std::string Transport() const override { return "serial:" + path_ + ":9600:8N1"; }
  bool SetFault(uint8_t address, const std::string& text, std::string* error) override {
    sim::Fault fault;
    // "none" skips the parser and sets a default Fault, replacing the previous one. Other texts
    // get the address in front, as the parser takes them: address 1 with "late:100" becomes
    // "1=late:100".
    if (text != "none") {
      const kalvera::Result<sim::AddressedFault> parsed = sim::ParseFault(std::to_string(address) + "=" + text);
      if (!parsed) {
        *error = parsed.Error();
        return false;
      }
      fault = parsed->fault;
    }
    if (simulator_.Instruments().SetFault(address, fault)) return true;
    *error = "no instrument at address " + std::to_string(address);
    return false;
  }
  std::optional<int> Parameter(uint8_t address, int code) override {
    return simulator_.Instruments().Parameter(address, code);
  }
  std::string TcpTransport() const override { return "tcp:127.0.0.1:" + std::to_string(tcp_.Port()); }
  bool SetTcpFault(uint8_t address, const std::string& fault, std::string* error) override {
    return tcp_.SetFault(address, fault, error);
  }
  std::optional<int> TcpParameter(uint8_t address, int code) override { return tcp_.Parameter(address, code); }
  bool SetTcpParameter(uint8_t address, int code, int value, std::string*) override {
    // The value is narrowed to the register's 16 bits, so -1 is sent as 65535.
    tcp_.SetParameter(address, static_cast<uint8_t>(code), static_cast<uint16_t>(value));
    return true;
  }
  // NoisyLine keeps its port number through Down, so the text from TcpTransport still holds after
  // the next Up.
  bool SetTcpUp(bool up, std::string* error) override {
    if (up) return tcp_.Up(error);
    tcp_.Down();
    return true;
  }

 private:
  sim::Simulator simulator_;
  NoisyLine tcp_;
  std::string path_;
};

}  // namespace

// Each call builds new simulators, so no fault or parameter carries over from an earlier line.
std::unique_ptr<SimLine> OpenSimLine(std::string* error) {
  sim::SimConfig config;
  config.addresses = {1, 2};
  auto line = std::make_unique<LocalLine>(config);
  if (!line->Start(error)) return nullptr;
  return line;
}

// The native helper kalvera-e2e-sim beside Wine: the COM port that reaches its pseudo-terminal
// and the loopback TCP port of its orders, from the environment the wrapper script sets.
#include <cstdlib>

#include "SimLine.h"
#include "Transport.h"

namespace {

// How long an order may take to be answered, in milliseconds.
constexpr int kAnswerMs = 2000;
constexpr int kGapMs = 200;

class RemoteLine final : public SimLine {
 public:
  RemoteLine(std::string port, std::string tcp, transport::Transport control)
      : port_(std::move(port)), tcp_(std::move(tcp)), control_(std::move(control)) {}

  std::string Transport() const override { return port_ + ":9600:8N1"; }
  bool SetFault(uint8_t address, const std::string& fault, std::string* error) override {
    return Ask("fault " + std::to_string(address) + " " + fault, nullptr, error);
  }
  std::optional<int> Parameter(uint8_t address, int code) override {
    std::string value, error;
    if (!Ask("param " + std::to_string(address) + " " + std::to_string(code), &value, &error)) return std::nullopt;
    return std::atoi(value.c_str());
  }
  std::string TcpTransport() const override { return tcp_; }
  bool SetTcpFault(uint8_t address, const std::string& fault, std::string* error) override {
    return Ask("tcp fault " + std::to_string(address) + " " + fault, nullptr, error);
  }
  std::optional<int> TcpParameter(uint8_t address, int code) override {
    std::string value, error;
    if (!Ask("tcp param " + std::to_string(address) + " " + std::to_string(code), &value, &error)) return std::nullopt;
    return std::atoi(value.c_str());
  }
  bool SetTcpParameter(uint8_t address, int code, int value, std::string* error) override {
    return Ask("tcp set " + std::to_string(address) + " " + std::to_string(code) + " " + std::to_string(value), nullptr,
               error);
  }
  bool SetTcpUp(bool up, std::string* error) override { return Ask(up ? "tcp up" : "tcp down", nullptr, error); }

  // Sends one order line; the answer is "ok" and a value, or "error" and the reason.
  bool Ask(const std::string& order, std::string* value, std::string* error) {
    const std::string line = order + "\n";
    if (!control_.Write(reinterpret_cast<const uint8_t*>(line.data()), line.size())) {
      *error = control_.Error();
      return false;
    }
    std::string answer;
    uint8_t byte = 0;
    while (answer.size() < 256) {
      const long n = control_.Read(&byte, 1, kAnswerMs, kGapMs);
      if (n <= 0) {
        *error = "kalvera-e2e-sim did not answer \"" + order + "\"";
        return false;
      }
      if (byte == '\n') break;
      answer += static_cast<char>(byte);
    }
    if (answer.rfind("ok", 0) != 0) {
      *error = answer;
      return false;
    }
    if (value) *value = answer.size() > 3 ? answer.substr(3) : std::string();
    return true;
  }

 private:
  std::string port_;
  std::string tcp_;
  transport::Transport control_;
};

}  // namespace

std::unique_ptr<SimLine> OpenSimLine(std::string* error) {
  const char* port = std::getenv("KALVERA_E2E_PORT");
  const char* control = std::getenv("KALVERA_E2E_CONTROL");
  const char* tcp = std::getenv("KALVERA_E2E_TCP");
  if (!port || !control || !tcp) {
    *error =
        "KALVERA_E2E_PORT, KALVERA_E2E_CONTROL and KALVERA_E2E_TCP are not set: run this program through "
        "tests/e2e/wine-e2e.sh";
    return nullptr;
  }
  transport::Transport link;
  if (!link.Open(control)) {
    *error = link.Error();
    return nullptr;
  }
  auto line = std::make_unique<RemoteLine>(port, tcp, std::move(link));
  // The helper outlives the cases: each begins with its instruments as they started, as in-process ones do.
  for (uint8_t address : {1, 2}) {
    if (!line->Ask("reset " + std::to_string(address), nullptr, error) || !line->SetFault(address, "none", error) ||
        !line->SetTcpFault(address, "none", error)) {
      return nullptr;
    }
  }
  if (!line->SetTcpUp(true, error)) return nullptr;
  return line;
}

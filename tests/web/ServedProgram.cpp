/*
 * Runs the programs under test as child processes, either the bench host on its own or the gateway
 * in front of one simulator per line, and gives web and Modbus tests their ports. Start launches
 * the chosen program with the requested services, then blocks until its standard error announces
 * them, so a test that got true can connect at once. Ports are requested as 0 and read back from
 * those announcements. The gateway's settings live in a JSON file that Reload rewrites before
 * signalling the process. The remaining helpers hide how the two programs differ in queries, write
 * bodies and wording.
 */
#include "ServedProgram.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

namespace testproc {

namespace {

constexpr int kStartMs = 20000;  // the channels' start, their first rounds and the services'
constexpr int kReloadMs = 20000;

// The case's own file name for `suffix`.
std::string CaseFile(const std::string& suffix) {
  // Suite and test name keep the files of different cases apart. Parameterized tests have slashes
  // in their names, which would read as directories, so Suite/A.Works/0 with .token becomes
  // Suite_A.Works_0.token.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name() + suffix;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return testing::TempDir() + name;
}

// Waits for a line of standard error matching `pattern`; its first group as a number.
bool PortFrom(const ChildProcess& process, const std::string& text, const std::string& pattern, int* port) {
  std::string line;
  // False covers both a line that never came within kStartMs and one that holds the text but no
  // port; the port is then left untouched.
  if (!process.WaitForErrorLine(text, kStartMs, &line)) return false;
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(pattern))) return false;
  *port = std::stoi(m[1]);
  return true;
}

}  // namespace

std::vector<Program> BuiltPrograms() {
#ifdef KALVERA_GATEWAY
  // Under another bench host's command (the Windows build under Wine) the gateway, which only the
  // native build has, was tried by the native run already.
  const char* other_bench = std::getenv("KALVERA_BENCH_COMMAND");
  // An empty variable counts as unset, so the gateway is still included.
  if (!other_bench || !*other_bench) return {Program::kBenchHost, Program::kGateway};
#endif
  return {Program::kBenchHost};
}

std::string ProgramName(Program program) { return program == Program::kBenchHost ? "BenchHost" : "Gateway"; }

// The program is stopped in the body, before the members are destroyed, so a gateway's simulators
// are still held while it shuts down.
ServedProgram::~ServedProgram() {
  process_.Signal(program_ == Program::kBenchHost ? StopSignal() : SIGTERM);
  process_.Wait(10000);
}

bool ServedProgram::Start(const Services& s) {
  if (program_ == Program::kGateway) return StartGateway(s) && WaitForServices(s);
  // The bench host has a single line, and this name lets WaitForServices treat both programs with
  // one loop.
  lines_ = {"sim"};
  std::vector<std::string> args = BenchCommand(KALVERA_BENCH);
  // Port 0 lets the system pick a free port, which WaitForServices later reads into web_port_.
  if (s.web) args.insert(args.end(), {"--serve", "0"});
  if (!s.token.empty()) args.insert(args.end(), {"--token", s.token});
  if (s.allow_writes) args.push_back("--allow-writes");
  if (!s.mqtt.empty()) args.insert(args.end(), {"--mqtt", s.mqtt});
  if (s.discovery) args.push_back("--ha-discovery");
  if (s.modbus) args.insert(args.end(), {"--modbus", "0"});
  return process_.Start("bench", args) && WaitForServices(s);
}

bool ServedProgram::StartGateway(const Services& s) {
#ifdef KALVERA_GATEWAY
  lines_ = {"north", "south"};
  nlohmann::json lines = nlohmann::json::array();
  for (const std::string& name : lines_) {
    const int port = FreeLoopbackPort();
    simulators_.push_back(std::make_unique<ChildProcess>());
    // Each simulator must have announced its instruments before the next step, so the gateway
    // finds its lines listening when it starts.
    if (!simulators_.back()->Start("sim-" + name, {KALVERA_SIM, "--tcp", std::to_string(port), "--devices", "1-3"}) ||
        !simulators_.back()->WaitForErrorLine("instrument(s) on", kStartMs, nullptr)) {
      ADD_FAILURE() << "kalvera-sim of line " << name << ":\n" << simulators_.back()->Errors();
      return false;
    }
    nlohmann::json devices = nlohmann::json::array();
    // Slot n is mapped to address n, matching the simulator's devices 1-3.
    for (int slot = 1; slot <= 3; ++slot) devices.push_back({{"slot", slot}, {"address", slot}});
    lines.push_back({{"name", name}, {"transport", "tcp:127.0.0.1:" + std::to_string(port)}, {"devices", devices}});
  }
  config_ = {{"statusEvery", 0}, {"lines", lines}};
  if (s.web) {
    config_["web"] = {{"listen", "127.0.0.1:0"}, {"allowWrites", s.allow_writes}};
    if (!s.token.empty()) {
      const std::string token = CaseFile(".token");
      // The temporary stream closes at the end of the statement, so the token is on disk before
      // the gateway is started.
      std::ofstream(token) << s.token << "\n";
      config_["web"]["tokenFile"] = token;
    }
  }
  if (!s.mqtt.empty()) {
    config_["mqtt"] = {{"url", s.mqtt},
                       {"allowWrites", s.allow_writes},
                       {"discovery", s.discovery},
                       {"heartbeatSeconds", s.heartbeat_s}};
    // Merged last, so a case's own keys replace the defaults set just above; a nested object is
    // replaced whole.
    config_["mqtt"].update(s.more_mqtt);
  }
  if (s.modbus) {
    config_["modbus"] = {{"listen", "127.0.0.1:0"}, {"allowWrites", s.allow_writes}};
    config_["modbus"].update(s.more_modbus);
  }
  config_path_ = CaseFile(".gateway.json");
  std::ofstream(config_path_) << config_.dump(2);
  return process_.Start("gateway", {KALVERA_GATEWAY, "--config", config_path_});
#else
  (void)s;
  ADD_FAILURE() << "this build has no kalvera-gateway";
  return false;
#endif
}

// Each wait has its own kStartMs, so a slow start can take several times that before it fails. A
// failure adds the program's standard error to the test's report.
bool ServedProgram::WaitForServices(const Services& s) {
  if (s.web && !PortFrom(process_, "web view on http://127.0.0.1:", R"(127\.0\.0\.1:(\d+)/)", &web_port_)) {
    ADD_FAILURE() << "no web view:\n" << process_.Errors();
    return false;
  }
  if (s.modbus && !PortFrom(process_, "modbus on 127.0.0.1:", R"(modbus on 127\.0\.0\.1:(\d+))", &modbus_port_)) {
    ADD_FAILURE() << "no Modbus server:\n" << process_.Errors();
    return false;
  }
  for (const std::string& line : lines_) {
    const bool bench = program_ == Program::kBenchHost;
    const std::string mqtt = bench ? "mqtt: connected" : "mqtt: line " + line + ": connected";
    if (!s.mqtt.empty() && s.wait_for_mqtt && !process_.WaitForErrorLine(mqtt, kStartMs, nullptr)) {
      ADD_FAILURE() << "not connected to the broker:\n" << process_.Errors();
      return false;
    }
    // The bench host serves once its channel polls; the gateway is ready before its lines answer.
    if (!bench && !process_.WaitForErrorLine("line " + line + ": up", kStartMs, nullptr)) {
      ADD_FAILURE() << "line " << line << " is not up:\n" << process_.Errors();
      return false;
    }
  }
  return true;
}

std::string ServedProgram::LineQuery(const std::string& line) const {
  return program_ == Program::kBenchHost ? "" : "?line=" + line;
}

// The value travels as a JSON string even when it is a number, for example
// {"line":"north","tag":"PARM1:7","value":"12"}; the bench host's body has no line.
std::string ServedProgram::WriteBody(const std::string& line, const std::string& tag, const std::string& value) const {
  nlohmann::json body = {{"tag", tag}, {"value", value}};
  if (program_ == Program::kGateway) body["line"] = line;
  return body.dump();
}

std::string ServedProgram::Prefix(const std::string& line) const { return "kalvera/" + line; }

std::string ServedProgram::HowToAllowWrites() const {
  return program_ == Program::kBenchHost ? "--allow-writes" : "\"allowWrites\": true";
}

size_t ServedProgram::Said(const std::string& text) const {
  const std::string errors = process_.Errors();
  size_t n = 0;
  for (size_t at = errors.find(text); at != std::string::npos; at = errors.find(text, at + text.size())) ++n;
  return n;
}

// Needs a gateway already started, since StartGateway sets the path and the configuration edited
// here. A refusal returns false without a test failure, so a case can expect it; only silence
// until the deadline is reported as one.
bool ServedProgram::Reload(const std::function<void(nlohmann::json& config)>& edit) {
  nlohmann::json next = config_;
  edit(next);
  std::ofstream(config_path_, std::ios::trunc) << next.dump(2);
  // Standard error keeps the messages of earlier reloads, so the counts are taken before the
  // signal and only a rise counts: after two applied reloads, the third is seen when the count
  // reaches 3.
  const size_t applied = Said("reloaded: "), refused = Said("reload refused");
  process_.Signal(SIGHUP);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReloadMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Said("reloaded: ") > applied) {
      // Kept only once applied, so after a refusal the next edit starts from the settings in
      // force, not from the refused ones still on disk.
      config_ = std::move(next);
      return true;
    }
    if (Said("reload refused") > refused) return false;  // the file in force stays as it was
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "no reload:\n" << process_.Errors();
  return false;
}

}  // namespace testproc

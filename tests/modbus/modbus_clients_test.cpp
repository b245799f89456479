// The built kalvera-bench with --modbus against real clients: Debian's mbpoll and pymodbus
// read and write the controllers of kalvera-sim over TCP, whose trace shows what the
// instruments sent and received; each exception with a real client; frames that are not
// Modbus TCP, hundreds of connections and a flood beside the poll. mbpoll reads and writes
// every line's units of the bench host and of the built kalvera-gateway with two lines, and the
// gateway's units from its file stay served across a reload, refused or applied.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <modbus/modbus.h>

#include "ChildProcess.h"
#include "ServedProgram.h"

namespace {

using testproc::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr int kStartMs = 15000;   // the bench host's channel start and its first rounds
constexpr int kAnswerMs = 10000;  // a read through a client program
constexpr int kWriteMs = 20000;   // a write and its read-back: a few rounds
// The client programs wait this long for an answer, in seconds: a write is answered after its
// read-back.
constexpr int kClientTimeoutS = 10;

struct ClientRun {
  int code = -1;
  std::string out;
};

// Runs a client program to its end.
ClientRun RunClient(const std::vector<std::string>& argv, int limit_ms) {
  static std::atomic<int> runs{0};
  ChildProcess client;
  ClientRun run;
  if (!client.Start("client" + std::to_string(++runs), argv)) return run;
  run.code = client.Wait(limit_ms);
  run.out = client.Output() + client.Errors();
  return run;
}

// mbpoll, once (-1), addresses on the wire (-0), with a time-out that leaves room for a write.
ClientRun Mbpoll(int port, std::vector<std::string> args, int limit_ms = kAnswerMs) {
  std::vector<std::string> argv = {
      KALVERA_MBPOLL, "-m", "tcp", "-p", std::to_string(port), "-0", "-1", "-o", std::to_string(kClientTimeoutS)};
  // The host goes before the values to write, which follow "--".
  const auto values = std::find(args.begin(), args.end(), "--");
  argv.insert(argv.end(), args.begin(), values);
  argv.push_back("127.0.0.1");
  argv.insert(argv.end(), values, args.end());
  return RunClient(argv, limit_ms);
}

// The values mbpoll printed, "[12]: 300" each.
std::vector<int> MbpollValues(const std::string& out) {
  std::vector<int> values;
  static const std::regex line(R"(^\[\d+\]:\s+(-?\d+))");
  std::istringstream lines(out);
  std::string l;
  while (std::getline(lines, l)) {
    std::smatch m;
    if (std::regex_search(l, m, line)) values.push_back(std::stoi(m[1]));
  }
  return values;
}

// pymodbus through the test's client script: the answers in the order of the requests.
nlohmann::json Pymodbus(int port, const nlohmann::json& requests, int limit_ms = kAnswerMs) {
  const ClientRun run = RunClient(
      {KALVERA_PYTHON3, KALVERA_MODBUS_CLIENT, std::to_string(port), std::to_string(kClientTimeoutS), requests.dump()},
      limit_ms);
  const nlohmann::json answers = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_EQ(run.code, 0) << run.out;
  return answers.is_array() ? answers : nlohmann::json::array();
}

nlohmann::json Read(int unit, const char* op, int address, int count) {
  return {{"unit", unit}, {"op", op}, {"address", address}, {"count", count}};
}

// What the simulated instruments sent, by their trace: each address's live values (PV, SVR,
// MV, ALARM) and each parameter's values, and the writes they received.
struct SimTrace {
  std::map<int, std::set<std::tuple<int, int, int, int>>> live;
  std::map<std::pair<int, int>, std::set<int>> parameters;
  std::set<std::tuple<int, int, int>> writes;  // address, code, value
};

std::vector<int> Bytes(const std::string& text) {
  std::vector<int> bytes;
  std::istringstream in(text);
  std::string b;
  while (in >> b && b.size() == 2 && std::isxdigit(static_cast<unsigned char>(b[0])))
    bytes.push_back(std::stoi(b, nullptr, 16));
  return bytes;
}

SimTrace ParseTrace(const std::string& trace) {
  SimTrace t;
  std::istringstream lines(trace);
  std::string l;
  int address = -1, code = -1;
  while (std::getline(lines, l)) {
    const size_t in = l.find("<< "), out = l.find(">> ");
    if (in != std::string::npos) {
      const std::vector<int> request = Bytes(l.substr(in + 3));
      if (request.size() != 8) continue;
      address = request[0] - 0x80;
      code = request[3];
      if (request[2] == 0x43) t.writes.insert({address, code, static_cast<int16_t>(request[4] | (request[5] << 8))});
    } else if (out != std::string::npos && address >= 0) {
      const std::vector<int> reply = Bytes(l.substr(out + 3));
      if (reply.size() != 10) continue;
      const int pv = reply[0] | (reply[1] << 8);
      t.live[address].insert({pv > 32768 ? pv - 65536 : pv, reply[2] | (reply[3] << 8), reply[4], reply[5]});
      const int parm = reply[6] | (reply[7] << 8);
      t.parameters[{address, code}].insert(parm > 9999 ? parm - 65536 : parm);
      address = -1;
    }
  }
  return t;
}

// Three controllers of kalvera-sim (addresses 1, 2, 3) and a fourth that never answers, polled
// by kalvera-bench with every live register, parameters 0 and 1 of each, and a Modbus server
// with writes on.
class Clients : public testing::Test {
 protected:
  void SetUp() override {
    const int line = testproc::FreeLoopbackPort();
    ASSERT_TRUE(sim_.Start(
        "sim", {KALVERA_SIM, "--tcp", std::to_string(line), "--devices", "1-4", "--fault", "4=silent", "--trace"}));
    ASSERT_TRUE(sim_.WaitForErrorLine("instrument(s) on", kStartMs, nullptr)) << sim_.Errors();
    port_ = testproc::FreeLoopbackPort();
    std::vector<std::string> args = {KALVERA_BENCH,
                                     "--transport",
                                     "tcp:127.0.0.1:" + std::to_string(line),
                                     "--timeout",
                                     "100",
                                     "--lost-after",
                                     "2",
                                     "--modbus",
                                     std::to_string(port_),
                                     "--allow-writes"};
    for (int slot = 1; slot <= 4; ++slot) {
      args.insert(args.end(), {"--device", std::to_string(slot) + "=" + std::to_string(slot)});
      for (const char* kind : {"PV", "SVR", "MV", "ALARM", "Q_SUM"})
        args.insert(args.end(), {"--tag", kind + std::to_string(slot) + ":0"});
      args.insert(args.end(),
                  {"--tag", "PARM" + std::to_string(slot) + ":0", "--tag", "PARM" + std::to_string(slot) + ":1"});
    }
    ASSERT_TRUE(bench_.Start("bench", args));
    ASSERT_TRUE(bench_.WaitForErrorLine("modbus on", kStartMs, nullptr)) << bench_.Errors();
    // Until every answering device has its values and the silent one counts as lost.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartMs);
    nlohmann::json links;
    do {
      links = Pymodbus(
          port_, {Read(1, "input", 0, 7), Read(2, "input", 0, 7), Read(3, "input", 0, 7), Read(4, "input", 6, 1)});
      if (links.size() == 4 && links[0].contains("values") && links[1].contains("values") &&
          links[2].contains("values") && links[3].value("values", nlohmann::json()) == nlohmann::json({0}))
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < deadline);
    FAIL() << "not ready: " << links.dump() << "\n" << bench_.Errors();
  }

  ChildProcess sim_, bench_;
  int port_ = 0;
};

TEST_F(Clients, MbpollAndPymodbusReadTheValuesTheSimulatorSent) {
  std::map<int, std::vector<int>> mbpoll_input, mbpoll_holding;
  for (int unit = 1; unit <= 3; ++unit) {
    const ClientRun input = Mbpoll(port_, {"-a", std::to_string(unit), "-t", "3", "-r", "0", "-c", "7"});
    mbpoll_input[unit] = MbpollValues(input.out);
    ASSERT_EQ(mbpoll_input[unit].size(), 7u) << input.out;
    const ClientRun holding = Mbpoll(port_, {"-a", std::to_string(unit), "-t", "4", "-r", "0", "-c", "2"});
    mbpoll_holding[unit] = MbpollValues(holding.out);
    ASSERT_EQ(mbpoll_holding[unit].size(), 2u) << holding.out;
  }
  const nlohmann::json py =
      Pymodbus(port_, {Read(1, "input", 0, 7), Read(2, "input", 0, 7), Read(3, "input", 0, 7), Read(1, "holding", 0, 2),
                       Read(2, "holding", 0, 2), Read(3, "holding", 0, 2), Read(2, "discrete", 0, 9)});
  ASSERT_EQ(py.size(), 7u);
  const SimTrace trace = ParseTrace(sim_.Output() + sim_.Errors());
  for (int unit = 1; unit <= 3; ++unit) {
    SCOPED_TRACE("unit " + std::to_string(unit));
    const std::vector<int> from_py = py[unit - 1]["values"].get<std::vector<int>>();
    for (const std::vector<int>& r : {mbpoll_input[unit], from_py}) {
      // PV, SVR, MV and ALARM as the instrument sent them in one reply; the flow formed from it.
      EXPECT_EQ(trace.live.at(unit).count({static_cast<int16_t>(r[0]), r[1], r[2], r[3]}), 1u)
          << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
      EXPECT_EQ((r[4] << 16) | r[5], r[1] + r[2] * 10000) << "tenths of SVR x 0.1 + MV x 1000";
      EXPECT_EQ(r[6], 1) << "the device's link";
    }
    const std::vector<int> holding_py = py[unit + 2]["values"].get<std::vector<int>>();
    for (const std::vector<int>& h : {mbpoll_holding[unit], holding_py}) {
      ASSERT_EQ(h.size(), 2u);
      EXPECT_EQ(trace.parameters.at({unit, 0}).count(h[0]), 1u) << h[0];
      EXPECT_EQ(trace.parameters.at({unit, 1}).count(h[1]), 1u) << h[1];
    }
  }
  const std::vector<int> bits = py[6]["values"].get<std::vector<int>>();
  ASSERT_EQ(bits.size(), 9u);
  const int alarm = py[1]["values"][3].get<int>();
  for (int b = 0; b < 8; ++b) EXPECT_EQ(bits[b], (alarm >> b) & 1) << "alarm bit " << b;
  EXPECT_EQ(bits[8], 1);
}

TEST_F(Clients, AWriteThroughMbpollLandsInTheSimulatorConfirmed) {
  const ClientRun wrote = Mbpoll(port_, {"-a", "2", "-t", "4", "-r", "1", "--", "650"}, kWriteMs);
  ASSERT_EQ(wrote.code, 0) << wrote.out << bench_.Errors();
  ASSERT_TRUE(bench_.WaitForErrorLine("PARM2:1: wrote 650", kAnswerMs, nullptr)) << bench_.Errors();
  // The value a signed 16-bit word carries that the driver reads back less 65536.
  const ClientRun high = Mbpoll(port_, {"-a", "3", "-t", "4", "-r", "1", "--", "20000"}, kWriteMs);
  ASSERT_EQ(high.code, 0) << high.out << bench_.Errors();

  const SimTrace trace = ParseTrace(sim_.Output() + sim_.Errors());
  EXPECT_EQ(trace.writes.count({2, 1, 650}), 1u) << "the instrument at address 2 received it";
  EXPECT_EQ(trace.writes.count({3, 1, 20000}), 1u);
  for (const auto& [address, code, value] : trace.writes) EXPECT_TRUE(address == 2 || address == 3) << address;
  const nlohmann::json read =
      Pymodbus(port_, {Read(2, "holding", 1, 1), Read(1, "holding", 1, 1), Read(3, "holding", 1, 1)});
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]["values"][0], 650);
  EXPECT_EQ(read[1]["values"][0], 600) << "another device keeps its own";
  EXPECT_EQ(read[2]["values"][0], 20000) << "the word as written, not the driver's -45536";
  EXPECT_EQ(MbpollValues(Mbpoll(port_, {"-a", "2", "-t", "4", "-r", "1"}).out), std::vector<int>{650});

  const nlohmann::json two = Pymodbus(
      port_, {{{"unit", 1}, {"op", "write"}, {"address", 0}, {"values", {310, 610}}}, Read(1, "holding", 0, 2)},
      kWriteMs);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], nlohmann::json({{"written", true}}));
  EXPECT_EQ(two[1]["values"], nlohmann::json({310, 610}));
}

TEST_F(Clients, EachExceptionWithARealClient) {
  struct Case {
    const char* what;
    std::vector<std::string> mbpoll;
    const char* says;  // libmodbus's text for the exception, as mbpoll prints it
    nlohmann::json py;
    int code;
  };
  const Case cases[] = {
      {"coils are not served", {"-a", "1", "-t", "0", "-r", "0"}, "Illegal function", Read(1, "coils", 0, 1), 1},
      {"a parameter that is not polled",
       {"-a", "1", "-t", "4", "-r", "2"},
       "Illegal data address",
       Read(1, "holding", 2, 1),
       2},
      {"past the input registers",
       {"-a", "1", "-t", "3", "-r", "7"},
       "Illegal data address",
       Read(1, "input", 0, 8),
       2},
      {"a value beyond the parameter's range",
       {"-a", "1", "-t", "4", "-r", "1", "--", "30001"},
       "Illegal data value",
       {{"unit", 1}, {"op", "write"}, {"address", 1}, {"values", {30001}}},
       3},
      {"a unit that is no device",
       {"-a", "9", "-t", "3", "-r", "0"},
       "Gateway path unavailable",
       Read(9, "input", 0, 1),
       10},
      {"a lost device",
       {"-a", "4", "-t", "3", "-r", "0"},
       "Target device failed to respond",
       Read(4, "input", 0, 1),
       11},
      {"a write to a lost device",
       {"-a", "4", "-t", "4", "-r", "0", "--", "1"},
       "Target device failed to respond",
       {{"unit", 4}, {"op", "write"}, {"address", 0}, {"values", {1}}},
       11},
  };
  nlohmann::json requests = nlohmann::json::array();
  for (const Case& c : cases) {
    const ClientRun run = Mbpoll(port_, c.mbpoll);
    EXPECT_NE(run.code, 0) << c.what;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.what << ": " << run.out;
    requests.push_back(c.py);
  }
  const nlohmann::json answers = Pymodbus(port_, requests);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], nlohmann::json({{"exception", cases[i].code}})) << cases[i].what;
  EXPECT_TRUE(ParseTrace(sim_.Output()).writes.empty()) << "nothing was written";
}

// The bench host's one line, or the gateway's two lines (ServedProgram.h), with writes on:
// units 1 to 3 for the first line, 33 to 35 for the second.
class ModbusOfEachLine : public testing::TestWithParam<testproc::Program> {
 protected:
  void SetUp() override {
    testproc::Services services;
    services.modbus = true;
    services.allow_writes = true;
    ASSERT_TRUE(program_.Start(services));
    port_ = program_.ModbusPort();
  }

  testproc::ServedProgram program_{GetParam()};
  int port_ = 0;
};

std::string NameOf(const testing::TestParamInfo<testproc::Program>& info) { return testproc::ProgramName(info.param); }

// mbpoll's values of `count` registers from 0 of `table` (3 input, 4 holding), once they come.
std::vector<int> MbpollOnceServed(int port, int unit, const char* table, int count) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartMs);
  std::vector<int> values;
  do {
    values = MbpollValues(
        Mbpoll(port, {"-a", std::to_string(unit), "-t", table, "-r", "0", "-c", std::to_string(count)}).out);
  } while (values.size() != static_cast<size_t>(count) && Clock::now() < deadline);
  return values;
}

TEST_P(ModbusOfEachLine, MbpollReadsEveryLinesUnitsAndAWriteLandsOnItsOwnLine) {
  const std::vector<std::string>& lines = program_.Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    for (int slot = 1; slot <= 3; ++slot) {
      const int unit = program_.Unit(i, slot);
      SCOPED_TRACE("line " + lines[i] + ", unit " + std::to_string(unit));
      const std::vector<int> r = MbpollOnceServed(port_, unit, "3", 7);
      ASSERT_EQ(r.size(), 7u);
      EXPECT_EQ((r[4] << 16) | r[5], r[1] + r[2] * 10000) << "the flow formed from the same reply's SVR and MV";
      EXPECT_EQ(r[6], 1) << "the device's link";
      EXPECT_EQ(MbpollOnceServed(port_, unit, "4", 1), std::vector<int>{300});
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const int unit = program_.Unit(i, 2);
    const int value = 650 + static_cast<int>(i);
    const ClientRun wrote =
        Mbpoll(port_, {"-a", std::to_string(unit), "-t", "4", "-r", "0", "--", std::to_string(value)}, kWriteMs);
    ASSERT_EQ(wrote.code, 0) << wrote.out << program_.Process().Errors();
    EXPECT_EQ(MbpollValues(Mbpoll(port_, {"-a", std::to_string(unit), "-t", "4", "-r", "0"}).out),
              std::vector<int>{value});
    // Every other line's device in the same slot keeps what it had.
    for (size_t j = 0; j < lines.size(); ++j) {
      if (j == i) continue;
      const std::vector<int> other =
          MbpollValues(Mbpoll(port_, {"-a", std::to_string(program_.Unit(j, 2)), "-t", "4", "-r", "0"}).out);
      EXPECT_TRUE(other == std::vector<int>{300} || other == std::vector<int>{650 + static_cast<int>(j)})
          << "line " << lines[j] << ": " << testing::PrintToString(other);
    }
  }
  EXPECT_EQ(MbpollValues(Mbpoll(port_, {"-a", std::to_string(program_.Unit(0, 1)), "-t", "4", "-r", "0"}).out),
            std::vector<int>{300})
      << "another device of the line keeps its own";
}

INSTANTIATE_TEST_SUITE_P(Program, ModbusOfEachLine, testing::ValuesIn(testproc::BuiltPrograms()), NameOf);

#ifdef KALVERA_GATEWAY
// PV of `unit` through `client`, or -1 with libmodbus's errno in `error`.
int ReadPv(modbus_t* client, int unit, int* error) {
  modbus_set_slave(client, unit);
  uint16_t pv = 0;
  if (modbus_read_input_registers(client, 0, 1, &pv) == 1) return static_cast<int16_t>(pv);
  *error = errno;
  return -1;
}

TEST(ModbusOfTheGateway, TheUnitsOfItsFileStayServedOnTheSameConnectionAcrossReloads) {
  testproc::ServedProgram program(testproc::Program::kGateway);
  testproc::Services services;
  services.modbus = true;
  services.more_modbus = {
      {"units", {{{"line", "north"}, {"slot", 1}, {"unit", 101}}, {{"line", "south"}, {"slot", 3}, {"unit", 203}}}}};
  ASSERT_TRUE(program.Start(services));
  ASSERT_EQ(MbpollOnceServed(program.ModbusPort(), 203, "3", 7).size(), 7u);
  modbus_t* client = modbus_new_tcp("127.0.0.1", program.ModbusPort());
  ASSERT_NE(client, nullptr);
  modbus_set_response_timeout(client, kClientTimeoutS, 0);
  ASSERT_EQ(modbus_connect(client), 0) << modbus_strerror(errno);
  int error = 0;
  EXPECT_GE(ReadPv(client, 101, &error), -32767) << modbus_strerror(error);
  EXPECT_GE(ReadPv(client, 203, &error), -32767) << modbus_strerror(error);
  EXPECT_EQ(ReadPv(client, 1, &error), -1) << "the devices the map leaves out are not served";
  EXPECT_EQ(error, EMBXGPATH);

  // A file whose map names a line it no longer has is refused whole: south polls on, served.
  EXPECT_FALSE(program.Reload([](nlohmann::json& c) { c["lines"].erase(1); }));
  EXPECT_NE(program.Process().Errors().find("modbus.units[1].line: 'south' is not the name of a line"),
            std::string::npos)
      << program.Process().Errors();
  EXPECT_GE(ReadPv(client, 203, &error), -32767) << modbus_strerror(error);

  // South polls its third device's PV alone: the server and this connection go on, and unit 203
  // answers for what is polled now.
  ASSERT_TRUE(program.Reload([](nlohmann::json& c) { c["lines"][1]["tags"] = {"PV3:0"}; }));
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartMs);
  uint16_t words[2] = {};
  modbus_set_slave(client, 203);
  int answer = 0;  // the restarting line answers server device failure for a moment
  do {
    answer = modbus_read_input_registers(client, 0, 2, words) == -1 ? errno : 0;
    if (answer != EMBXILADD) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (answer != EMBXILADD && Clock::now() < deadline);
  EXPECT_EQ(answer, EMBXILADD) << "SVR3:0 is no longer polled: " << modbus_strerror(answer);
  EXPECT_TRUE(std::regex_search(program.Process().Errors(), std::regex("restarted south")))
      << program.Process().Errors();
  EXPECT_GE(ReadPv(client, 203, &error), -32767) << modbus_strerror(error);
  EXPECT_GE(ReadPv(client, 101, &error), -32767) << modbus_strerror(error);
  EXPECT_EQ(program.Said("modbus on "), 1u) << "one server all along";
  modbus_close(client);
  modbus_free(client);
}
#endif

// A write that the instrument never confirms: its device falls silent, and counts as lost only
// after many failed requests, so that the write is carried out and judged.
TEST(Failures, AWriteNotConfirmedAnswersServerDeviceFailure) {
  ChildProcess sim, bench;
  const int line = testproc::FreeLoopbackPort();
  ASSERT_TRUE(sim.Start("sim", {KALVERA_SIM, "--tcp", std::to_string(line), "--devices", "1", "--fault", "1=silent"}));
  ASSERT_TRUE(sim.WaitForErrorLine("instrument(s) on", kStartMs, nullptr)) << sim.Errors();
  sim.Signal(SIGUSR1);  // the fault held back: it answers
  ASSERT_TRUE(sim.WaitForErrorLine("faults held back", kStartMs, nullptr)) << sim.Errors();
  const int port = testproc::FreeLoopbackPort();
  ASSERT_TRUE(bench.Start("bench", {KALVERA_BENCH, "--transport", "tcp:127.0.0.1:" + std::to_string(line), "--device",
                                    "1=1", "--tag", "PARM1:0", "--timeout", "100", "--lost-after", "1000", "--modbus",
                                    std::to_string(port), "--allow-writes"}));
  ASSERT_TRUE(bench.WaitForErrorLine("modbus on", kStartMs, nullptr)) << bench.Errors();
  ASSERT_EQ(MbpollValues(Mbpoll(port, {"-a", "1", "-t", "4", "-r", "0"}).out), std::vector<int>{300});
  sim.Signal(SIGUSR1);  // silent again
  ASSERT_TRUE(sim.WaitForErrorLine("faults in force", kStartMs, nullptr)) << sim.Errors();
  const ClientRun run = Mbpoll(port, {"-a", "1", "-t", "4", "-r", "0", "--", "350"}, kWriteMs);
  EXPECT_NE(run.code, 0);
  EXPECT_NE(run.out.find("Slave device or server failure"), std::string::npos) << run.out << bench.Errors();
  EXPECT_EQ(Pymodbus(port, {{{"unit", 1}, {"op", "write"}, {"address", 0}, {"values", {351}}}}, kWriteMs),
            nlohmann::json::parse(R"([{"exception": 4}])"));
  EXPECT_TRUE(bench.WaitForErrorLine("modbus: unit 1 (line 0 slot 1): the write to PARM1:0", kAnswerMs, nullptr))
      << bench.Errors();
}

TEST(Failures, WritesAreOffUnlessAllowed) {
  ChildProcess bench;
  const int port = testproc::FreeLoopbackPort();
  ASSERT_TRUE(bench.Start("bench", {KALVERA_BENCH, "--modbus", std::to_string(port)}));
  ASSERT_TRUE(bench.WaitForErrorLine("modbus on", kStartMs, nullptr)) << bench.Errors();
  EXPECT_NE(bench.Errors().find("writes off"), std::string::npos) << bench.Errors();
  const ClientRun run = Mbpoll(port, {"-a", "1", "-t", "4", "-r", "0", "--", "350"});
  EXPECT_NE(run.out.find("Illegal data address"), std::string::npos) << run.out;
  EXPECT_EQ(MbpollValues(Mbpoll(port, {"-a", "1", "-t", "4", "-r", "0"}).out), std::vector<int>{300})
      << "nothing was written";
}

}  // namespace

// The bench host's own controllers with a round per line of its series on standard output: a
// flood of reads over a few connections, hundreds of connections held open and frames that are
// not Modbus TCP, all at once, and the poll keeps its rounds with every device answering.
TEST(Flood, HundredsOfConnectionsAndAFloodLeaveThePollAtItsPace) {
  constexpr int kFloodMs = 4000;
  constexpr int kFlooders = 4;
  constexpr int kHeld = 300;
  ChildProcess bench;
  const int port = testproc::FreeLoopbackPort();
  ASSERT_TRUE(bench.Start("bench", {KALVERA_BENCH, "--modbus", std::to_string(port), "--format", "jsonl"}));
  ASSERT_TRUE(bench.WaitForErrorLine("modbus on", kStartMs, nullptr)) << bench.Errors();
  auto rounds = [&bench] {
    const std::string out = bench.Output();
    return std::count(out.begin(), out.end(), '\n');
  };

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> answered{0}, wrong{0};
  std::vector<std::thread> flood;
  std::vector<modbus_t*> clients;
  for (int i = 0; i < kFlooders; ++i) {
    modbus_t* client = modbus_new_tcp("127.0.0.1", port);
    ASSERT_EQ(modbus_connect(client), 0) << modbus_strerror(errno);
    modbus_set_response_timeout(client, kClientTimeoutS, 0);
    clients.push_back(client);
  }
  const auto before = rounds();
  for (int i = 0; i < kFlooders; ++i) {
    flood.emplace_back([&, client = clients[i]] {
      uint16_t words[7];
      for (int n = 0; !stop; ++n) {
        modbus_set_slave(client, 1 + n % 3);
        const bool read = modbus_read_input_registers(client, 0, 7, words) == 7 && words[6] == 1;
        ++(read ? answered : wrong);
      }
    });
  }
  // The held connections fill the bound for a while; the server closes every one beyond it.
  std::vector<int> held;
  for (int i = 0; i < kHeld; ++i) held.push_back(testproc::ConnectLoopback(port));
  std::this_thread::sleep_for(std::chrono::milliseconds(kFloodMs / 4));
  for (int s : held) {
    if (s >= 0) close(s);
  }
  flood.emplace_back([&] {
    const std::vector<std::vector<uint8_t>> frames = {{0, 1, 0},
                                                      {0, 1, 0, 0, 0, 3, 1, 4, 0, 0, 0, 1},
                                                      {0, 1, 0, 0, 0, 2, 1, 0x41},
                                                      {0, 1, 0, 7, 0, 6, 1, 4, 0, 0, 0, 1}};
    for (size_t n = 0; !stop; ++n) {
      const int s = testproc::ConnectLoopback(port);
      if (s < 0) continue;
      const std::vector<uint8_t>& f = frames[n % frames.size()];
      send(s, f.data(), f.size(), MSG_NOSIGNAL);
      char answer[16];
      recv(s, answer, sizeof answer, 0);
      close(s);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(kFloodMs * 3 / 4));
  const auto during = rounds() - before;
  stop = true;
  for (std::thread& t : flood) t.join();
  for (modbus_t* client : clients) {
    modbus_close(client);
    modbus_free(client);
  }

  EXPECT_GT(answered, 0u);
  EXPECT_EQ(wrong, 0u) << "every flooded read answered with the device's link";
  EXPECT_GE(during, 4) << "rounds while the flood ran";
  const ClientRun after = Mbpoll(port, {"-a", "1", "-t", "3", "-r", "6"});
  EXPECT_EQ(MbpollValues(after.out), std::vector<int>{1}) << after.out;
  bench.Signal(SIGTERM);
  ASSERT_EQ(bench.Wait(kStartMs), 0) << bench.Errors();

  std::istringstream series(bench.Output());
  std::string row;
  int rows = 0;
  while (std::getline(series, row)) {
    const nlohmann::json r = nlohmann::json::parse(row, nullptr, false);
    ASSERT_TRUE(r.is_object()) << row;
    ++rows;
    for (const nlohmann::json& d : r["devices"]) {
      EXPECT_EQ(d["link"], true) << "round " << r["round"];
      EXPECT_EQ(d["timeouts"], 0) << "round " << r["round"];
    }
  }
  EXPECT_GT(rows, during);
  std::string summary;
  ASSERT_TRUE(bench.WaitForErrorLine("requests answered", 0, &summary)) << bench.Errors();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      summary, m, std::regex(R"((\d+) requests answered.* (\d+) connections refused.* (\d+) closed on a frame)")))
      << summary;
  EXPECT_GE(std::stoull(m[1]), answered.load());
  EXPECT_GE(std::stoull(m[2]), static_cast<uint64_t>(kHeld - 32)) << summary;
  EXPECT_GT(std::stoull(m[3]), 0u) << summary;
}

TEST(Options, BadModbusOptionsEndWithOneLineAndExitCode2) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--modbus", "99999"}, "kalvera-bench: --modbus '99999': the port is above 65535"},
      {{"--modbus", "host:"}, "kalvera-bench: --modbus 'host:' is not [ADDR:]PORT"},
      {{"--modbus", "0", "--modbus-unit", "1"}, "kalvera-bench: --modbus-unit '1' is not SLOT=UNIT"},
      {{"--modbus", "0", "--modbus-unit", "1=0"}, "kalvera-bench: --modbus-unit: line 0 slot 1 would be unit 0"},
      {{"--modbus", "0", "--modbus-unit", "9=9"}, "kalvera-bench: --modbus-unit: unit 9: no device is polled at"},
      {{"--modbus", "0", "--modbus-unit", "1=5", "--modbus-unit", "2=5"},
       "kalvera-bench: --modbus-unit: unit 5 is given to line 0 slot 1 and to"},
      {{"--modbus", "0", "--modbus-writer", "plc.example"},
       "kalvera-bench: --modbus-writer 'plc.example' is not an IP"},
      {{"--device", "0=1", "--modbus", "0"},
       "kalvera-bench: --modbus: line 0 slot 0 would be unit 0, outside 1..247; give"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KALVERA_BENCH, "--duration", "1"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess bench;
    ASSERT_TRUE(bench.Start("bench", argv));
    EXPECT_EQ(bench.Wait(kStartMs), 2) << c.says;
    const std::string errors = bench.Errors();
    EXPECT_EQ(errors.rfind(c.says, 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  const ClientRun map = RunClient({KALVERA_BENCH, "--modbus-map"}, kStartMs);
  EXPECT_EQ(map.code, 0);
  EXPECT_NE(map.out.find("| input registers (04) | 0 | PV, the measured value |"), std::string::npos) << map.out;
}

// Faults of the line and of the instruments, over TCP: each is counted in exactly one class,
// and nothing from a frame that did not answer its own request is stored.
#include "EndToEnd.h"
#include "borlndmm.h"

using nlohmann::json;

namespace {

int Count(const json& device, const char* counter) { return device.at(counter).get<int>(); }

constexpr const char* kClasses[] = {"good", "timeouts", "checksumErrors", "shortReplies", "late"};

struct FaultCase {
  const char* fault;
  const char* counted;  // the one class the fault's attempts go to
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.fault << " counted in " << c.counted; }

// Distinct parameter values in both instruments, so that a reply stored for another request
// or another instrument shows.
constexpr int kParameters[2][2] = {{111, 126}, {225, 226}};

}  // namespace

class LineFault : public EndToEnd, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void StartWithDistinctParameters() {
    std::string error;
    for (int device : {1, 2}) {
      for (int i : {0, 1}) {
        ASSERT_TRUE(line_->SetTcpParameter(static_cast<uint8_t>(device), 25 + i, kParameters[device - 1][i], &error))
            << error;
      }
    }
    Start({"PARM1:25", "PARM1:26", "PARM2:25", "PARM2:26", "PV2:0"},
          {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}});
  }
  // Every parameter tag shows its own parameter, or nothing yet.
  static void ExpectOwnParameters(const json& s) {
    for (int device : {1, 2}) {
      for (int i : {0, 1}) {
        const std::string address = "PARM" + std::to_string(device) + ":" + std::to_string(25 + i);
        const json& value = TagOf(s, address).at("value");
        if (!value.is_null() && value != kParameters[device - 1][i]) {
          ADD_FAILURE() << address << " shows " << value << ": " << s.dump();
        }
      }
    }
  }
};

TEST_P(LineFault, CountsInOneClassAndStoresNothing) {
  StartWithDistinctParameters();
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "good") >= 4; }));
  std::string error;
  ASSERT_TRUE(line_->SetTcpFault(2, GetParam().fault, &error)) << error;
  // From the first attempt the fault spoilt on, nothing more is good and only its class grows.
  ASSERT_TRUE(WaitFor([&](const json& s) {
    ExpectOwnParameters(s);
    return Count(DeviceOf(s, 2), GetParam().counted) >= 1;
  }));
  const json first = Snapshot();
  ASSERT_TRUE(WaitFor([&](const json& s) {
    ExpectOwnParameters(s);
    return Count(DeviceOf(s, 2), GetParam().counted) >= Count(DeviceOf(first, 2), GetParam().counted) + 4;
  }));
  const json later = Snapshot();
  for (const char* counter : kClasses) {
    if (std::string(counter) == GetParam().counted) continue;
    EXPECT_EQ(DeviceOf(later, 2).at(counter), DeviceOf(first, 2).at(counter)) << counter;
  }
  EXPECT_GE(TagOf(later, "PARM2:25").at("ageMs").get<int>(), TagOf(first, "PARM2:25").at("ageMs").get<int>())
      << "a faulty reply refreshed a tag";

  ASSERT_TRUE(line_->SetTcpFault(2, "none", &error)) << error;
  ASSERT_TRUE(WaitFor([&](const json& s) {
    ExpectOwnParameters(s);
    return Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(later, 2), "good") + 4 &&
           Count(DeviceOf(s, 1), "good") >= Count(DeviceOf(later, 1), "good") + 4;
  }));
}

INSTANTIATE_TEST_SUITE_P(Faults, LineFault,
                         ::testing::Values(FaultCase{"noise-before", "checksumErrors"},
                                           FaultCase{"noise-inside", "checksumErrors"},
                                           FaultCase{"noise-after", "checksumErrors"},
                                           FaultCase{"other-address", "checksumErrors"},
                                           FaultCase{"badsum", "checksumErrors"},
                                           FaultCase{"truncate", "shortReplies"},
                                           FaultCase{"silent", "timeouts"}),
                         [](const auto& info) {
                           std::string name = info.param.fault;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST_F(LineFault, AWriteAnsweredByAStaleReplyIsRetriedAndLandsInTheInstrument) {
  StartWithDistinctParameters();
  ASSERT_TRUE(WaitFor([](const json& s) { return !TagOf(s, "PARM2:25").at("ageMs").is_null(); }));
  std::string error;
  // Every other write of instrument 2 is answered with its last read reply and never reaches it.
  ASSERT_TRUE(line_->SetTcpFault(2, "stale-write", &error)) << error;
  ASSERT_EQ(setWriteValue_(channel_, "PARM2:25", "777"), 0) << lastError_();
  char* text = nullptr;
  ASSERT_EQ(host_->OnDataWrite(channel_, 2, &text), 1);
  ASSERT_TRUE(WaitFor([](const json& s) { return s.at("writesDone") == 1; }));
  const json s = Snapshot();
  EXPECT_EQ(s.at("writesFailed"), 0);
  EXPECT_EQ(Count(DeviceOf(s, 2), "late"), 1) << "the stale reply is the reply to another request";
  EXPECT_GE(Count(DeviceOf(s, 2), "retries"), 1);
  EXPECT_EQ(line_->TcpParameter(2, 25), 777);
  ASSERT_TRUE(WaitFor([](const json& s) { return TagOf(s, "PARM2:25").at("value") == 777; }));
}

TEST_F(EndToEnd, WritesToRegistersOtherThanParametersAreRefused) {
  const std::vector<std::string> others = {"PV1:0", "SVR1:0", "MV1:0", "Q_SUM1:0", "ALARM1:0.3", "ALARM1:0"};
  std::vector<std::string> tags = others;
  tags.push_back("PARM1:0");
  Start(tags);
  ASSERT_TRUE(WaitFor([](const json& s) { return !TagOf(s, "PARM1:0").at("ageMs").is_null(); }));
  const int setPoint = *line_->Parameter(1, 0);
  for (size_t i = 0; i < others.size(); ++i) {
    ASSERT_EQ(setWriteValue_(channel_, others[i].c_str(), "1"), 0) << others[i] << ": " << lastError_();
    char* text = nullptr;
    host_->OnDataWrite(channel_, static_cast<int32_t>(i), &text);
    if (text) SysFreeMem(text);
  }
  ASSERT_TRUE(WaitFor([&](const json& s) { return s.at("writesFailed") == static_cast<int>(others.size()); }));
  const json s = Snapshot();
  EXPECT_EQ(s.at("writesDone"), 0);
  EXPECT_EQ(*line_->Parameter(1, 0), setPoint) << "a write of another register changed the set point";
  EXPECT_EQ(TagOf(s, "PARM1:0").at("value"), setPoint);
}

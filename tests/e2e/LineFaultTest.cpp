// Faults of the line and of the instruments, over TCP: each is counted in exactly one class,
// and nothing from a frame that did not answer its own request is stored.
#include "EndToEnd.h"
#include "borlndmm.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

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
        ASSERT_TRUE(line_->SetTcpParameter(static_cast<uint8_t>(device), kFreeParameter + i, kParameters[device - 1][i],
                                           &error))
            << error;
        allowed_[ParameterTag(device, i)] = {kParameters[device - 1][i]};
      }
    }
    std::filesystem::create_directories(traceDir_);
    Start({"PARM1:25", "PARM1:26", "PARM2:25", "PARM2:26", "PV2:0"},
          {{"transport", line_->TcpTransport()}, {"lostAfter", 1000}, {"trace", true}, {"traceDir", traceDir_}});
  }
  static std::string ParameterTag(int device, int i) {
    return "PARM" + std::to_string(device) + ":" + std::to_string(kFreeParameter + i);
  }
  // Every parameter tag shows a value its parameter held (its own, or one written to it), or
  // nothing yet; answers how many did not.
  int ExpectOwnParameters(const json& s) {
    int wrong = 0;
    for (const auto& [address, values] : allowed_) {
      const json& value = TagOf(s, address).at("value");
      if (!value.is_null() && values.count(value.get<int>()) == 0) {
        std::string held;
        for (const auto& [other, otherValues] : allowed_) {
          held += " " + other + ":";
          for (int v : otherValues) held += " " + std::to_string(v);
        }
        ADD_FAILURE() << address << " shows " << value << "; values held:" << held << "; " << s.dump();
        ++wrong;
      }
    }
    return wrong;
  }

  std::map<std::string, std::set<int>> allowed_;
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
                                           FaultCase{"badsum", "checksumErrors"}, FaultCase{"truncate", "shortReplies"},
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
  // The stale reply is the reply to another request; the retry's echo may be counted late as
  // well, since it answers the first write as much as the retry.
  EXPECT_GE(Count(DeviceOf(s, 2), "late"), 1) << "the stale reply is the reply to another request";
  EXPECT_LE(Count(DeviceOf(s, 2), "late"), 2);
  EXPECT_GE(Count(DeviceOf(s, 2), "retries"), 1);
  EXPECT_EQ(line_->TcpParameter(2, kFreeParameter), 777);
  ASSERT_TRUE(WaitFor([](const json& s) { return TagOf(s, "PARM2:25").at("value") == 777; }));
}

TEST_F(EndToEnd, WritesToRegistersOtherThanParametersAreRefused) {
  const std::vector<std::string> others = {"PV1:0", "SVR1:0", "MV1:0", "Q_SUM1:0", "ALARM1:0.3", "ALARM1:0"};
  std::vector<std::string> tags = others;
  tags.push_back("PARM1:0");
  Start(tags);
  ASSERT_TRUE(WaitFor([](const json& s) { return !TagOf(s, "PARM1:0").at("ageMs").is_null(); }));
  const int setPoint = *line_->Parameter(1, sim::kSetPoint);
  for (size_t i = 0; i < others.size(); ++i) {
    ASSERT_EQ(setWriteValue_(channel_, others[i].c_str(), "1"), 0) << others[i] << ": " << lastError_();
    char* text = nullptr;
    host_->OnDataWrite(channel_, static_cast<int32_t>(i), &text);
    if (text) SysFreeMem(text);
  }
  ASSERT_TRUE(WaitFor([&](const json& s) { return s.at("writesFailed") == static_cast<int>(others.size()); }));
  const json s = Snapshot();
  EXPECT_EQ(s.at("writesDone"), 0);
  EXPECT_EQ(*line_->Parameter(1, sim::kSetPoint), setPoint) << "a write of another register changed the set point";
  EXPECT_EQ(TagOf(s, "PARM1:0").at("value"), setPoint);
}

namespace {

// How long the mixed-fault run lasts: KALVERA_SOAK_SECONDS (scripts/soak sets it), else a few
// seconds in the suite.
int SoakSeconds() {
  const char* text = std::getenv("KALVERA_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 6;
}

// The seed of the run's choices: KALVERA_SOAK_SEED, else 1.
uint32_t SoakSeed() {
  const char* text = std::getenv("KALVERA_SOAK_SEED");
  return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 1;
}

}  // namespace

// Faults of every kind in turn on both instruments, writes among them, the link taken down
// now and then: every snapshot adds up and shows no parameter a value it never held; in the
// end, with the faults gone, each written parameter's tag agrees with the instrument.
TEST_F(LineFault, MixedFaultsKeepCountersAndValuesRight) {
  const char* const faults[] = {"none",     "none",      "noise-before", "noise-inside", "noise-after", "other-address",
                                "badsum",   "truncate",  "silent",       "stale-write",  "late:100",    "slow:250",
                                "slow:300", "slow:1000", "junk-after:5", "babble"};
  constexpr int kWritten = 1;  // parameter 26 of each instrument is written, 25 only read
  const int32_t writtenTag[] = {1, 3};
  StartWithDistinctParameters();
  ASSERT_TRUE(WaitFor([](const json& s) { return Count(DeviceOf(s, 2), "good") >= 2; }));

  std::mt19937 random(SoakSeed());
  const auto pick = [&](int least, int most) { return std::uniform_int_distribution<int>(least, most)(random); };
  uint64_t snapshots = 0, wrong = 0, writes = 0, linkDrops = 0, faultChanges = 0;
  std::string error;
  const auto watch = [&](int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
      wrong += static_cast<uint64_t>(ExpectOwnParameters(Snapshot()));
      ++snapshots;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
  while (std::chrono::steady_clock::now() < end && !HasFailure()) {
    const int device = pick(1, 2);
    const int action = pick(0, 9);
    if (action < 6) {
      ASSERT_TRUE(line_->SetTcpFault(static_cast<uint8_t>(device), faults[pick(0, std::size(faults) - 1)], &error))
          << error;
      ++faultChanges;
    } else if (action < 9) {
      const int value = pick(0, 9999);
      allowed_[ParameterTag(device, kWritten)].insert(value);
      ASSERT_EQ(setWriteValue_(channel_, ParameterTag(device, kWritten).c_str(), std::to_string(value).c_str()), 0);
      char* text = nullptr;
      host_->OnDataWrite(channel_, writtenTag[device - 1], &text);
      if (text) SysFreeMem(text);
      ++writes;
    } else {
      ASSERT_TRUE(line_->SetTcpUp(false, &error)) << error;
      watch(pick(200, 1500));
      ASSERT_TRUE(line_->SetTcpUp(true, &error)) << error;
      ++linkDrops;
    }
    watch(pick(200, 1200));
  }

  for (uint8_t device : {1, 2}) ASSERT_TRUE(line_->SetTcpFault(device, "none", &error)) << error;
  const json calm = Snapshot();
  ASSERT_TRUE(WaitFor([&](const json& s) {
    return s.at("writesDone").get<int>() + s.at("writesFailed").get<int>() == static_cast<int>(writes) &&
           Count(DeviceOf(s, 1), "good") >= Count(DeviceOf(calm, 1), "good") + 4 &&
           Count(DeviceOf(s, 2), "good") >= Count(DeviceOf(calm, 2), "good") + 4;
  }));
  const json last = Snapshot();
  wrong += static_cast<uint64_t>(ExpectOwnParameters(last));
  for (int device : {1, 2}) {
    EXPECT_EQ(TagOf(last, ParameterTag(device, kWritten)).at("value"),
              line_->TcpParameter(static_cast<uint8_t>(device), kFreeParameter + kWritten))
        << ParameterTag(device, kWritten);
  }
  std::printf(
      "mixed faults for %d s (seed %u): %llu fault changes, %llu writes (%d done, %d failed), %llu link drops, "
      "%llu snapshots checked, %llu wrong values\n",
      SoakSeconds(), SoakSeed(), static_cast<unsigned long long>(faultChanges), static_cast<unsigned long long>(writes),
      last.at("writesDone").get<int>(), last.at("writesFailed").get<int>(), static_cast<unsigned long long>(linkDrops),
      static_cast<unsigned long long>(snapshots), static_cast<unsigned long long>(wrong));
  for (const json& d : last.at("devices")) std::printf("  device %s\n", d.dump().c_str());
}

// The Modbus server's answers, without sockets: a request frame as it arrived (the MBAP header
// and the PDU) in, what to send back out: the registers or bits asked for, an exception, or
// the end of the connection when the frame cannot be Modbus TCP. Values come from the lines'
// snapshots, at most `snapshot_age_ms` old and never from a device that is down; writes go
// through each line's confirmed write. Safe to call from several threads at once.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ModbusUnits.h"
#include "PolledLine.h"
#include "RegisterMap.h"
#include "Snapshot.h"
#include "WriteCheck.h"
#include "WriteResult.h"

namespace bench {

using SnapshotFunction = std::function<kalvera::Result<Snapshot>()>;
using WriteFunction = std::function<WriteResult(const std::string& tag, const std::string& value)>;

// One polled line as the server reads and writes it.
struct ModbusLine {
  int number = 0;          // its units are by default number x 32 + slot
  std::vector<int> slots;  // the device slots it polls
  SnapshotFunction snapshot;
  WriteFunction write;  // blocks until the write is confirmed by read-back or judged failed
};

// The exception codes the server answers with.
enum ModbusException : uint8_t {
  kIllegalFunction = 0x01,
  kIllegalDataAddress = 0x02,
  kIllegalDataValue = 0x03,
  kServerDeviceFailure = 0x04,
  kGatewayPathUnavailable = 0x0A,
  kGatewayTargetFailed = 0x0B,
};

// The largest Modbus TCP frame: the 7-byte MBAP header and a PDU of 253 bytes.
constexpr size_t kMaxModbusFrame = 260;

struct ModbusAnswer {
  enum class Kind { kReply, kException, kClose };
  Kind kind = Kind::kClose;
  uint8_t exception = 0;
  // A reply's registers or bits (0 or 1) from address `first` of `table`.
  ModbusTable table = ModbusTable::kInputRegisters;
  int first = 0;
  std::vector<uint16_t> values;
  std::string why;    // an exception's or a close's reason
  std::string write;  // what a write did, confirmed or not; empty for reads
};

class ModbusRequests {
 public:
  // `ranges`: the driver's register list, which a written value must keep.
  ModbusRequests(std::vector<ModbusLine> lines, std::vector<ModbusUnit> units, std::vector<RegisterRange> ranges,
                 bool allow_writes, int snapshot_age_ms);

  // `may_write`: the client is one that may write (writes themselves may still be off).
  // Blocks while a write is carried out.
  ModbusAnswer Answer(const uint8_t* frame, size_t length, bool may_write);

 private:
  struct Line {
    ModbusLine line;
    std::mutex mutex;
    std::chrono::steady_clock::time_point taken;
    bool fresh = false;
    std::shared_ptr<const PolledLine> polled;  // null when the snapshot could not be read
    std::string error;
  };

  ModbusAnswer Read(const ModbusUnit& unit, ModbusTable table, const uint8_t* data, size_t length, int most);
  ModbusAnswer Write(const ModbusUnit& unit, int first, const std::vector<uint16_t>& words, bool may_write);
  Line* LineOf(int number);
  kalvera::Result<std::shared_ptr<const PolledLine>> Current(Line* line);
  void Forget(Line* line);

  std::vector<std::unique_ptr<Line>> lines_;
  std::vector<ModbusUnit> units_;
  std::vector<RegisterRange> ranges_;
  bool allow_writes_;
  std::chrono::milliseconds snapshot_age_;
};

}  // namespace bench

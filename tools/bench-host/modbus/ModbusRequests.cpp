/*
 * Decodes one request frame, checks it, and answers it from a line's polled state or through the
 * line's write function. Answer checks the header, finds the unit and hands the body to Read or
 * Write, which look addresses up in the register map and take the line's state from Current.
 * Current keeps one snapshot per line under that line's mutex, and Write has Forget mark it stale.
 * The order of the checks decides which exception a client gets when several would apply.
 */
#include "ModbusRequests.h"

namespace bench {

namespace {

constexpr uint8_t kReadDiscreteInputs = 0x02;
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kReadInputRegisters = 0x04;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kWriteMultipleRegisters = 0x10;

// The largest counts one request may ask for, as Modbus sets them.
constexpr int kMostBits = 2000;
// 125 registers are 250 bytes, 252 with function code and byte count; one more would pass the 253
// bytes of a PDU.
constexpr int kMostRegisters = 125;
// Fewer than for a read, as the request also carries address, count and byte count: 6 + 2 x 123 =
// 252 bytes.
constexpr int kMostWrittenRegisters = 123;

constexpr size_t kHeaderBytes = 7;  // MBAP: transaction, protocol, length, unit
constexpr int kAddresses = 65536;

// High byte first: 0x01 0x2C is 300. The caller makes sure that two bytes are there.
int Word(const uint8_t* at) { return (at[0] << 8) | at[1]; }

ModbusAnswer Close(const std::string& why) {
  ModbusAnswer a;
  a.kind = ModbusAnswer::Kind::kClose;
  a.why = why;
  return a;
}

ModbusAnswer Exception(uint8_t code, const std::string& why) {
  ModbusAnswer a;
  a.kind = ModbusAnswer::Kind::kException;
  a.exception = code;
  a.why = why;
  return a;
}

ModbusAnswer Reply(ModbusTable table, int first, std::vector<uint16_t> values) {
  ModbusAnswer a;
  a.kind = ModbusAnswer::Kind::kReply;
  a.table = table;
  a.first = first;
  a.values = std::move(values);
  return a;
}

std::string UnitText(const ModbusUnit& u) {
  return "unit " + std::to_string(u.unit) + " (line " + std::to_string(u.line) + " slot " + std::to_string(u.slot) +
         ")";
}

// The polled tag a map row reads at `address`; null when it is not polled. An alarm bit is read
// from its own bit tag or from the whole alarm byte.
const PolledTag* TagAt(const PolledDevice& device, const MapRow& row, int address) {
  // Such a row has one tag, at level 0, whatever the address.
  if (!row.level_is_offset) return device.Find(TagKey(row.kind, 0));
  const int offset = address - row.first;
  if (row.encoding != Encoding::kBit) return device.Find(TagKey(row.kind, offset));
  // The bit's own tag goes first: the fourth address of a bit row looks for bit 3 of level 0, then
  // for level 0 as a whole.
  const PolledTag* bit = device.Find(TagKey(row.kind, 0, offset));
  return bit ? bit : device.Find(TagKey(row.kind, 0));
}

// What a tag's register is called in a reason: "PARM1:25", or the row's form for one not polled.
std::string RegisterText(const MapRow& row, int slot, int address) {
  const int level = row.level_is_offset ? address - row.first : 0;
  if (row.encoding == Encoding::kBit)
    return std::string(row.kind) + std::to_string(slot) + ":0." + std::to_string(level);
  return std::string(row.kind) + std::to_string(slot) + ":" + std::to_string(level);
}

// The exception for a write the line's write path did not confirm: refused before anything was
// written (404 not polled, 400 the value), or written and not confirmed.
uint8_t WriteException(int status) {
  // Tested before the 4xx range, which would otherwise turn an unpolled tag into an illegal value.
  if (status == 404) return kIllegalDataAddress;
  if (status >= 400 && status < 500) return kIllegalDataValue;
  return kServerDeviceFailure;
}

}  // namespace

ModbusRequests::ModbusRequests(std::vector<ModbusLine> lines, std::vector<ModbusUnit> units,
                               std::vector<RegisterRange> ranges, bool allow_writes, int snapshot_age_ms)
    : units_(std::move(units)),
      ranges_(std::move(ranges)),
      allow_writes_(allow_writes),
      snapshot_age_(snapshot_age_ms) {
  // Each Line is allocated on its own because its mutex cannot be moved, and so that pointers from
  // LineOf stay good while the vector grows.
  for (ModbusLine& l : lines) {
    lines_.push_back(std::make_unique<Line>());
    lines_.back()->line = std::move(l);
  }
}

ModbusAnswer ModbusRequests::Answer(const uint8_t* frame, size_t length, bool may_write) {
  // Eight bytes at least, since the checks below read up to frame[7].
  if (length < kHeaderBytes + 1) return Close("a frame shorter than its header and function code");
  if (length > kMaxModbusFrame) return Close("a frame longer than " + std::to_string(kMaxModbusFrame) + " bytes");
  if (Word(frame + 2) != 0) return Close("a protocol identifier other than 0");
  // The length field counts what follows it, from the unit on: a 12-byte read request announces 6.
  if (static_cast<size_t>(Word(frame + 4)) != length - 6) return Close("a header whose length is not the frame's");
  const int unit_id = frame[6];
  const uint8_t function = frame[7];
  // Codes from 0x80 on are those of exception answers, and 0 is none: no client sends them.
  if (function == 0 || function >= 0x80) return Close("function code " + std::to_string(function) + " in a request");
  const uint8_t* data = frame + kHeaderBytes + 1;
  const size_t data_length = length - kHeaderBytes - 1;

  const ModbusUnit* unit = nullptr;
  for (const ModbusUnit& u : units_) {
    if (u.unit == unit_id) unit = &u;
  }
  // An unknown unit gets an exception and not a close, so the client can go on with other units on
  // the same connection.
  if (!unit) return Exception(kGatewayPathUnavailable, "unit " + std::to_string(unit_id) + " is no device here");
  switch (function) {
    case kReadDiscreteInputs:
      return Read(*unit, ModbusTable::kDiscreteInputs, data, data_length, kMostBits);
    case kReadHoldingRegisters:
      return Read(*unit, ModbusTable::kHoldingRegisters, data, data_length, kMostRegisters);
    case kReadInputRegisters:
      return Read(*unit, ModbusTable::kInputRegisters, data, data_length, kMostRegisters);
    case kWriteSingleRegister:
      if (data_length != 4) return Exception(kIllegalDataValue, "a register write is an address and a value");
      return Write(*unit, Word(data), {static_cast<uint16_t>(Word(data + 2))}, may_write);
    case kWriteMultipleRegisters: {
      // The count and the byte count at data[4] are read only once five bytes are known to be
      // there. For 3 registers data[4] must be 6 and data_length 11, so the loop below stays
      // inside the frame.
      const int count = data_length >= 5 ? Word(data + 2) : 0;
      if (data_length < 5 || count < 1 || count > kMostWrittenRegisters || data[4] != 2 * count ||
          data_length != 5 + static_cast<size_t>(data[4])) {
        return Exception(kIllegalDataValue, "a write of 1 to 123 registers is an address, a count and 2 bytes each");
      }
      std::vector<uint16_t> words;
      for (int i = 0; i < count; ++i) words.push_back(static_cast<uint16_t>(Word(data + 5 + 2 * i)));
      return Write(*unit, Word(data), words, may_write);
    }
  }
  return Exception(kIllegalFunction, "function " + std::to_string(function) + " is not served");
}

ModbusAnswer ModbusRequests::Read(const ModbusUnit& unit, ModbusTable table, const uint8_t* data, size_t length,
                                  int most) {
  if (length != 4) return Exception(kIllegalDataValue, "a read is an address and a count");
  const int first = Word(data);
  const int count = Word(data + 2);
  if (count < 1 || count > most) return Exception(kIllegalDataValue, "a read of 1 to " + std::to_string(most));
  // The last address may still be read: 65535 with a count of 1 gives 65536 and passes, a count of
  // 2 does not.
  if (first + count > kAddresses) return Exception(kIllegalDataAddress, "a read past address 65535");

  // The shared pointer holds this snapshot until the read returns. Another thread may refresh the
  // line meanwhile without freeing the device and tags used here, and all values of one answer
  // come from the same snapshot.
  const kalvera::Result<std::shared_ptr<const PolledLine>> current = Current(LineOf(unit.line));
  if (!current) return Exception(kServerDeviceFailure, current.Error());
  const std::shared_ptr<const PolledLine>& polled = *current;
  const PolledDevice* device = polled->Device(unit.slot);
  if (!device) return Exception(kIllegalDataAddress, UnitText(unit) + " polls nothing");

  std::vector<const MapRow*> rows;
  std::vector<const PolledTag*> tags;
  bool values = false;
  // The first pass settles that each address is mapped and polled before the device's state
  // counts, so a wrong address is reported as such even while the device is down. A link row has
  // no tag and leaves a null in `tags`.
  for (int address = first; address < first + count; ++address) {
    const MapRow* row = MapRowAt(table, address);
    if (!row) return Exception(kIllegalDataAddress, "no register at " + std::to_string(address));
    const PolledTag* tag = row->encoding == Encoding::kLink ? nullptr : TagAt(*device, *row, address);
    if (row->encoding != Encoding::kLink && !tag) {
      return Exception(kIllegalDataAddress, RegisterText(*row, unit.slot, address) + " is not polled");
    }
    values = values || tag;
    rows.push_back(row);
    tags.push_back(tag);
  }
  // A read of link rows alone passes here with the device down, so a client can still read that
  // state as a value.
  if (values && !device->link) return Exception(kGatewayTargetFailed, UnitText(unit) + " does not answer");

  std::vector<uint16_t> words;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int address = first + static_cast<int>(i);
    // A tag can lack a value while its device answers; one such tag fails the whole read, as a
    // reply has no way to mark a single register.
    if (tags[i] && (!tags[i]->link || tags[i]->value.is_null())) {
      return Exception(kGatewayTargetFailed, tags[i]->address + " has no value from the device");
    }
    const std::optional<uint16_t> word =
        EncodeValue(*rows[i], address, tags[i] ? tags[i]->value : nlohmann::json(device->link));
    if (!word) return Exception(kServerDeviceFailure, tags[i]->address + " does not fit its register");
    words.push_back(*word);
  }
  return Reply(table, first, std::move(words));
}

ModbusAnswer ModbusRequests::Write(const ModbusUnit& unit, int first, const std::vector<uint16_t>& words,
                                   bool may_write) {
  const int count = static_cast<int>(words.size());
  if (first + count > kAddresses) return Exception(kIllegalDataAddress, "a write past address 65535");
  // Comes before the other checks so that the planning loop below can dereference MapRowAt without
  // testing for null.
  for (int address = first; address < first + count; ++address) {
    if (!MapRowAt(ModbusTable::kHoldingRegisters, address))
      return Exception(kIllegalDataAddress, "no holding register at " + std::to_string(address));
  }
  if (!allow_writes_) return Exception(kIllegalDataAddress, "writes are off");
  if (!may_write) return Exception(kIllegalDataAddress, "this client may not write");

  Line* line = LineOf(unit.line);
  const kalvera::Result<std::shared_ptr<const PolledLine>> current = Current(line);
  if (!current) return Exception(kServerDeviceFailure, current.Error());
  const std::shared_ptr<const PolledLine>& polled = *current;
  const PolledDevice* device = polled->Device(unit.slot);
  if (!device) return Exception(kIllegalDataAddress, UnitText(unit) + " polls nothing");
  // Every word is planned before the first is written: if the third of three values is refused,
  // the first two have not been sent either.
  std::vector<WritePlan> plans;
  std::string error;
  for (int i = 0; i < count; ++i) {
    const MapRow& row = *MapRowAt(ModbusTable::kHoldingRegisters, first + i);
    const PolledTag* tag = TagAt(*device, row, first + i);
    if (!tag) return Exception(kIllegalDataAddress, RegisterText(row, unit.slot, first + i) + " is not polled");
    kalvera::Result<WritePlan> plan = PlanWrite(tag->address, ParameterWriteText(words[i]), ranges_);
    if (!plan) return Exception(kIllegalDataValue, plan.Error());
    plans.push_back(std::move(*plan));
  }
  if (!device->link) return Exception(kGatewayTargetFailed, UnitText(unit) + " does not answer");
  // Calling an empty std::function would throw, so a line without a write function is answered
  // here.
  if (!line->line.write) return Exception(kServerDeviceFailure, "the line takes no writes");

  // In address order; a write that fails leaves the ones before it done.
  std::string done;
  for (size_t i = 0; i < plans.size(); ++i) {
    // The line's mutex is not held during this call, so reads of the same line go on while the
    // write waits for its confirmation.
    const WriteResult result = line->line.write(plans[i].tag, plans[i].value);
    // Done after failed writes too, as an unconfirmed value may have reached the device, and
    // before the early return below.
    Forget(line);
    const std::string message = result.body.value("message", result.body.value("error", std::string()));
    if (result.status != 200) {
      ModbusAnswer refused = Exception(WriteException(result.status), message);
      // The log text keeps the messages of the writes already done ahead of the failing one,
      // because the exception sent to the client cannot tell how far the request got.
      refused.write = UnitText(unit) + ": " + done + (done.empty() ? "" : "; ") + message;
      return refused;
    }
    done += (done.empty() ? "" : "; ") + message;
  }
  // The written words go back with their first address so that SendAnswer can build a mapping that
  // covers the request's registers.
  ModbusAnswer written = Reply(ModbusTable::kHoldingRegisters, first, words);
  written.write = UnitText(unit) + ": " + done;
  return written;
}

// Null when no line has the number. Callers hand the result to Current before using it, and
// Current turns null into an error. The pointer stays valid as long as this object, since lines_
// is filled only in the constructor.
ModbusRequests::Line* ModbusRequests::LineOf(int number) {
  for (const std::unique_ptr<Line>& l : lines_) {
    if (l->line.number == number) return l.get();
  }
  return nullptr;
}

// A snapshot is taken at most once per `snapshot_age_` for however many requests, so that a
// flood of them never reaches the channel; a failure is kept as long.
kalvera::Result<std::shared_ptr<const PolledLine>> ModbusRequests::Current(Line* line) {
  if (!line) return Unexpected("the unit's line is not served");
  // Held while the snapshot is taken, so requests that arrive together wait for one snapshot and
  // share it.
  std::lock_guard<std::mutex> guard(line->mutex);
  const auto now = std::chrono::steady_clock::now();
  // `fresh` covers the first request and those after a write, whatever the age. With an age of 100
  // ms, a request 99 ms after the last snapshot reuses it and one at 100 ms takes a new one.
  if (!line->fresh || now - line->taken >= snapshot_age_) {
    line->error.clear();
    line->polled = nullptr;
    if (line->line.snapshot) {
      const kalvera::Result<Snapshot> snapshot = line->line.snapshot();
      if (snapshot) {
        line->polled = std::make_shared<const PolledLine>(*snapshot);
      } else {
        line->error = snapshot.Error();
      }
    }
    // Covers a line without a snapshot function and a failure with an empty text, so that a null
    // `polled` has a reason to show.
    if (!line->polled && line->error.empty()) line->error = "the line's state cannot be read";
    // The time from before the snapshot, so the time it took counts towards its age.
    line->taken = now;
    line->fresh = true;
  }
  if (!line->polled) return Unexpected(line->error);
  return line->polled;
}

// After a write the next request sees the value read back, not the one before it.
void ModbusRequests::Forget(Line* line) {
  // Only the flag changes: readers that hold the old snapshot finish with it, and the next Current
  // replaces it.
  std::lock_guard<std::mutex> guard(line->mutex);
  line->fresh = false;
}

}  // namespace bench

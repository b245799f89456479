// Modbus TCP request frames through the server's request handler and libmodbus's reply, as a
// client would send them: any bytes as the frame, with writes on or off, a client that may
// write or not, the device answering or lost, and a write path that confirms or fails.
// Checked: only a frame that cannot be a request (its header does not describe it, or a function
// code of 0 or from 0x80 on) closes the connection; an exception
// is one of those the server answers with; a reply holds as many values as asked, bits 0 or 1,
// and comes only for a function the server serves; the write path is reached only for a write
// that writes and this client allow, and a reply to a write only when every write confirmed;
// what libmodbus sends is one frame with the request's transaction, unit and function (or
// function + 0x80 and the exception's code).
// Input: a byte of flags, then the frame.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <modbus/modbus.h>

#include "ModbusServer.h"
#include "Require.h"

namespace {

enum Flag : uint8_t { kWrites = 1, kMayWrite = 2, kDeviceLost = 4, kConfirms = 8 };

bench::TagState Tag(const std::string& address, nlohmann::json value, bool link) {
  bench::TagState t;
  t.address = address;
  t.accepted = true;
  t.value = std::move(value);
  t.link = link;
  return t;
}

// Slot 1 with every register and parameters 0, 1 and 25; slot 2 with a value that fits no
// register and a tag without a value.
bench::Snapshot LineSnapshot(bool lost) {
  bench::Snapshot s;
  s.scans = 1;
  s.comm_link = true;
  for (int slot : {1, 2}) {
    bench::DeviceState d;
    d.slot = slot;
    d.address = slot;
    d.link = slot == 2 || !lost;
    s.devices.push_back(d);
  }
  s.tags = {Tag("PV1:0", -7, !lost),     Tag("SVR1:0", 65535, !lost),      Tag("MV1:0", 255, !lost),
            Tag("ALARM1:0", 165, !lost), Tag("Q_SUM1:0", 261553.5, !lost), Tag("PARM1:0", -55536, !lost),
            Tag("PARM1:1", 9999, !lost), Tag("PARM1:25", -1, !lost),       Tag("PV2:0", 40000, true),
            Tag("SVR2:0", nullptr, true)};
  return s;
}

int Word(const uint8_t* at) { return (at[0] << 8) | at[1]; }

// Whether the frame can be a request: a header that describes it (protocol 0, its length) and a
// function code from 1 to 127.
bool WellFramed(const uint8_t* frame, size_t size) {
  return size >= 8 && size <= bench::kMaxModbusFrame && Word(frame + 2) == 0 &&
         static_cast<size_t>(Word(frame + 4)) == size - 6 && frame[7] != 0 && frame[7] < 0x80;
}

// The count a read asks for; 0 when it is no read.
int ReadCount(const uint8_t* frame, size_t size) {
  const uint8_t function = frame[7];
  if ((function != 2 && function != 3 && function != 4) || size != 12) return 0;
  return Word(frame + 10);
}

// libmodbus's reply to the answer, read from the other end of a socket pair.
std::vector<uint8_t> Sent(const uint8_t* frame, size_t size, const bench::ModbusAnswer& answer) {
  int ends[2];
  Require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "a socket pair");
  modbus_t* context = modbus_new_tcp(nullptr, 0);
  modbus_set_socket(context, ends[0]);
  const int sent = bench::SendAnswer(context, frame, size, answer);
  modbus_free(context);
  close(ends[0]);
  std::vector<uint8_t> bytes(bench::kMaxModbusFrame + 1);
  const ssize_t got = sent > 0 ? recv(ends[1], bytes.data(), bytes.size(), MSG_DONTWAIT) : 0;
  close(ends[1]);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  Require(static_cast<ssize_t>(bytes.size()) == sent, "libmodbus sent what it said");
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const uint8_t* frame = data + 1;
  const size_t length = size - 1;

  int writes = 0;
  bench::ModbusLine line;
  line.slots = {1, 2};
  line.snapshot = [flags]() -> kalvera::Result<bench::Snapshot> { return LineSnapshot(flags & kDeviceLost); };
  line.write = [&](const std::string& tag, const std::string& value) {
    ++writes;
    if (!(flags & kConfirms)) return bench::WriteResult{502, {{"error", tag + " not confirmed"}}};
    return bench::WriteResult{200, {{"message", tag + ": wrote " + value}}};
  };
  bench::ModbusRequests requests({line}, {{1, 0, 1}, {2, 0, 2}}, {{"PARM", -9999, 30000}}, flags & kWrites, 0);
  const bench::ModbusAnswer answer = requests.Answer(frame, length, flags & kMayWrite);

  const bool framed = WellFramed(frame, length);
  Require((answer.kind == bench::ModbusAnswer::Kind::kClose) == !framed,
          "a close exactly for a frame that cannot be a request");
  if (!framed) {
    Require(writes == 0, "nothing written for it");
    return 0;
  }
  const uint8_t function = frame[7];
  const bool write = function == 6 || function == 16;
  Require(writes == 0 || (write && (flags & kWrites) && (flags & kMayWrite) && !(flags & kDeviceLost)),
          "the write path only for an allowed write to a device that answers");
  if (answer.kind == bench::ModbusAnswer::Kind::kException) {
    const uint8_t e = answer.exception;
    Require(e == 1 || e == 2 || e == 3 || e == 4 || e == 10 || e == 11, "one of the server's exceptions");
    Require(!answer.why.empty(), "an exception says why");
  } else {
    Require(function == 2 || function == 3 || function == 4 || write, "a reply only to a served function");
    if (const int count = ReadCount(frame, length))
      Require(answer.values.size() == static_cast<size_t>(count), "as many values as asked");
    if (function == 2) {
      for (uint16_t bit : answer.values) Require(bit <= 1, "bits are 0 or 1");
    }
    if (write) Require(writes >= 1 && (flags & kConfirms), "a reply to a write only when it was confirmed");
  }

  const std::vector<uint8_t> sent = Sent(frame, length, answer);
  Require(sent.size() >= 9 && static_cast<size_t>(Word(sent.data() + 4)) == sent.size() - 6, "one framed reply");
  Require(sent[0] == frame[0] && sent[1] == frame[1] && sent[6] == frame[6], "the request's transaction and unit");
  if (answer.kind == bench::ModbusAnswer::Kind::kException) {
    Require(sent[7] == (function | 0x80) && sent[8] == answer.exception && sent.size() == 9, "the exception sent");
  } else {
    Require(sent[7] == function, "the reply's function");
    if (function == 6) Require(sent.size() == 12 && std::equal(sent.begin() + 7, sent.end(), frame + 7), "an echo");
  }
  return 0;
}

// The parameter file: the backup that `params save` writes and `params diff` and
// `params restore` read, a JSON object with one code a line, so that a file edited by hand
// shows its changes line by line:
//   {"format": "kalvera-parameters 1", "simulated": false,
//    "devices": [{"slot": 1, "address": 5, "time": "2026-12-22T07:30:12.345Z",
//                 "link": "serial:/dev/ttyUSB0:9600:8N1", "driver": "KALVERA.dll 5.0.2.1",
//                 "parameters": {"0": 300, "1": 600, ...},
//                 "missing": {"17": "no answer from the instrument (timeouts 2)"}}]}
// Values are as the driver reads them, -55536..9999 (a parameter above 9999 reads as value -
// 65536); "missing" lists the codes that got no value, and why. "time", "link", "driver" and
// "missing" may be left out of a file made by hand.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "Result.h"

namespace bench {

// Parameter codes are 0..199.
constexpr int kParameterCodes = 200;
// The largest parameter file read: 256 devices of 200 codes fit with room to spare.
constexpr size_t kMaxParameterFileBytes = 4 * 1024 * 1024;

struct DeviceParameters {
  int slot = 0;
  int address = 0;
  std::string time;                    // when the values were read, ISO 8601 in UTC
  std::string link;                    // the link text they were read over
  std::string driver;                  // the driver that read them, "KALVERA.dll 5.0.2.1"
  std::map<int, int64_t> values;       // by code
  std::map<int, std::string> missing;  // the codes that got no value, and why
  // Where the device's entry and each code's entry are in the file it was read from.
  int line = 0;
  std::map<int, int> lines;
};

struct ParameterSet {
  std::string name;  // the file's path, or "the line" for values read now
  bool simulated = false;
  std::vector<DeviceParameters> devices;  // in slot order
};

// "PARM1:25", the tag that reads or writes code `code` of slot `slot`.
std::string ParameterTag(int slot, int code);

// The device in `slot`, or null.
const DeviceParameters* FindSlot(const ParameterSet& set, int slot);

// The file's text, ending in a newline.
std::string ParameterText(const ParameterSet& set);

// Reads a parameter file's text; `name` stands for the file. Fails with one line
// "NAME:LINE: PATH: reason" (for malformed JSON "NAME:LINE: the parser's reason") when it is
// not a parameter file as above: wrong types, unknown keys or codes, a slot or address given
// twice, values the driver cannot read.
kalvera::Result<ParameterSet> ParseParameterText(const std::string& text, const std::string& name);

// The same for the file at `path`, at most kMaxParameterFileBytes.
kalvera::Result<ParameterSet> LoadParameterFile(const std::string& path);

// Writes a parameter file through a new file beside it (PATH.part) that takes its name once it
// is complete, so that a failed save leaves an earlier file of that name as it was. The new file
// is made first, so that a path that cannot be written is known before the instruments are read.
class ParameterFileWriter {
 public:
  ParameterFileWriter() = default;
  ~ParameterFileWriter();  // removes the new file when it was not committed
  ParameterFileWriter(const ParameterFileWriter&) = delete;
  ParameterFileWriter& operator=(const ParameterFileWriter&) = delete;

  // Makes PATH.part; a failure is one line naming the file.
  kalvera::Result<void> Open(const std::string& path);
  // Writes the set and gives the file its name; a failure is one line naming the file.
  kalvera::Result<void> Commit(const ParameterSet& set);

 private:
  std::string path_;
  std::string part_;
  OutputFile file_;
};

}  // namespace bench

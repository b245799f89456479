// The writes the bench host allows and how it judges them: only parameters (PARM tags) are
// written, with a decimal value inside the register's range from the driver's own register
// list, and a write counts as done when the value read back from the instrument agrees.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Result.h"

namespace bench {

class ChannelSession;

struct RegisterRange {
  std::string name;
  int32_t min = 0;
  int32_t max = 0;
};  // one row of GetTagAddrList

struct WritePlan {
  std::string tag;           // e.g. "PARM1:25"
  std::string value;         // the value as given
  double number = 0;         // the parsed value
  int64_t rounded = 0;       // the integer the driver sends (nearest, halves to even)
  std::string kernel_value;  // the rounded integer as the kernel takes a write value
  std::string note;          // how a fraction was rounded ("12.5 is sent as 12"); empty when none
};

// "TAG=VALUE" split at its first '='.
struct WriteText {
  std::string tag;
  std::string value;
};
// Fails with one line when there is no tag or no '='.
kalvera::Result<WriteText> SplitWrite(const std::string& text);

// A write as the bench host allows it: a PARM tag, a decimal value whose rounded value is within
// the register's range from the driver's own list. Fails with one line
// ("PV1:0 is read-only", ...).
kalvera::Result<WritePlan> PlanWrite(const std::string& tag, const std::string& value,
                                     const std::vector<RegisterRange>& ranges);

// The parameter field of a reply is 16 bits wide; the driver reads fields above 9999 as
// negative (field - 65536), so the values it reports for a parameter are -55536..9999.
constexpr int64_t kFieldModulus = 65536;
constexpr int64_t kLargestPositiveField = 9999;
constexpr int64_t kLowestReadBack = kLargestPositiveField + 1 - kFieldModulus;

// The value the instrument reports after `rounded` was written: the parameter is a 16-bit
// field, and the driver reads a field above 9999 as negative (field - 65536), so 10000 reads
// back as -55536 and -1 as -1.
int64_t ExpectedReadBack(int64_t rounded);

// The value to write so that the instrument reports `read_back` (one of -55536..9999): a value
// below -9999 is a field above 9999 read as negative, and is written as that field
// (-55536 as 10000); the others are written as they are.
int64_t WriteValueFor(int64_t read_back);

// Why `read_back` is written as another number ("-55536 is written as 10000: ..."); empty when
// it is written as it is.
std::string SignRuleNote(int64_t read_back);

// Whether the value read back confirms the write, allowing the protocol's sign rule (a PARM value
// above 9999 reads back less 65536: 10000 reads back as -55536); `explanation` says so when it
// applied.
bool ReadBackConfirms(const WritePlan& plan, double read_back, std::string* explanation);

struct WriteOutcome {
  bool confirmed = false;
  std::string read_back;  // the value read after the write; empty when none was
  std::string message;    // what happened: what came back, or "no answer ... after N attempts"
};

// Queues the write of a configured tag through the driver, waits until the kernel has carried
// it out and the tag is read again (a bounded number of rounds) and judges it. Blocking; safe
// to call from a thread other than the one that polls the display.
WriteOutcome WriteAndConfirm(const ChannelSession& channel, int tag_index, const WritePlan& plan);

}  // namespace bench

// What the values of the programs' options complete to, where the parser does not list choices.
#include "BashCompletion.h"

namespace completion {

// The command is compared exactly. Each option here must be the last name the program's parser
// gives it, and each word must pass PlainWord, or BashScript fails for the whole command. Words
// ending in a colon, such as "1=slow:", are beginnings that the user goes on typing.
std::vector<ValueHint> HintsOf(const std::string& command) {
  if (command == "kalvera-bench") {
    return {
        {"--config", Values::Files, {}},
        {"--save", Values::Files, {}},
        {"--output", Values::Files, {}},
        {"--mqtt-ca", Values::Files, {}},
        {"--mqtt-password-file", Values::Files, {}},
        {"--trace-dir", Values::Directories, {}},
        {"--port", Values::SerialPorts, {}},
        {"--transport", Values::Words, {"serial:", "tcp:", "COM1:9600:8N1"}},
        {"--framing", Values::Words, {"8N1", "8E1", "8O1", "8N2", "7E1", "7O1"}},
        {"--baud", Values::Words, {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}},
        {"--mqtt", Values::Words, {"mqtt://127.0.0.1", "mqtts://"}},
    };
  }
  if (command == "kalvera-sim") {
    return {{"--fault",
             Values::Words,
             {"1=silent", "1=badsum", "1=truncate", "1=slow:", "1=late:", "1=flap:", "1=noise:", "1=none"}},
            {"--replay", Values::Files, {}}};
  }
  if (command == "kalvera-gateway") return {{"--config", Values::Files, {}}, {"--check", Values::Files, {}}};
  if (command == "kalvera-wire") return {{"--to", Values::Words, {"serial:", "tcp:127.0.0.1:"}}};
  // Another command gets no hints; its script still offers option names and the choices its parser
  // lists.
  return {};
}

}  // namespace completion

#include "Control.h"

#include <cstdio>
#include <iostream>
#include <thread>

#include "Options.h"

namespace sim {

bool ApplyControl(const std::string& raw, Bus& bus, std::string* answer) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  answer->clear();
  if (line.empty()) return true;
  if (line == "off" || line == "on") {
    bus.SetFaultsActive(line == "on");
    *answer = line == "on" ? "faults in force" : "faults held back";
    return true;
  }
  if (line == "status") {
    *answer = bus.FaultsActive() ? "faults in force:" : "faults held back:";
    for (const auto& [address, fault] : bus.Faults()) *answer += " " + std::to_string(address) + "=" + FaultText(fault);
    return true;
  }
  const Result<AddressedFault> parsed = ParseFault(line);
  if (!parsed) {
    *answer = "control line \"" + line + "\": " + parsed.Error() + " (or off, on, status)";
    return false;
  }
  const uint8_t address = parsed->address;
  if (!bus.SetFault(address, parsed->fault)) {
    *answer = "control line \"" + line + "\": address " + std::to_string(address) + " is not simulated";
    return false;
  }
  *answer = "address " + std::to_string(address) + ": " + line.substr(line.find('=') + 1);
  return true;
}

std::shared_ptr<ControlInbox> ControlInbox::ReadStandardInput() {
  auto inbox = std::make_shared<ControlInbox>();
  std::thread([inbox] {
    // A control line is a few words; input with longer lines (a binary stream, /dev/zero) is
    // not control input, and reading it on would only grow the line without end.
    char line[kMaxControlLine + 1];
    while (std::cin.getline(line, sizeof line)) inbox->Put(line);
    if (std::cin.fail() && !std::cin.eof())
      std::fprintf(stderr, "kalvera-sim: standard input has a line over %d bytes: no more control lines are read\n",
                   kMaxControlLine);
  }).detach();
  return inbox;
}

std::deque<std::string> ControlInbox::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<std::string> taken;
  taken.swap(lines_);
  return taken;
}

void ControlInbox::Put(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

}  // namespace sim

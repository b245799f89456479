/*
 * Turns text lines into changes of a Bus and gathers such lines from standard input. The reader
 * thread only puts lines into the ControlInbox; Take hands them out in order of arrival, ready for
 * ApplyControl, so the thread itself does not touch the bus.
 */
#include "Control.h"

#include <cstdio>
#include <iostream>
#include <thread>

#include "Options.h"

namespace sim {

Result<std::string> ApplyControl(const std::string& raw, Bus& bus) {
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  while (!line.empty() && line.front() == ' ') line.erase(0, 1);
  if (line.empty()) return std::string();
  if (line == "off" || line == "on") {
    bus.SetFaultsActive(line == "on");
    return std::string(line == "on" ? "faults in force" : "faults held back");
  }
  if (line == "status") {
    std::string answer = bus.FaultsActive() ? "faults in force:" : "faults held back:";
    for (const auto& [address, fault] : bus.Faults()) answer += " " + std::to_string(address) + "=" + FaultText(fault);
    return answer;
  }
  const Result<AddressedFault> parsed = ParseFault(line);
  if (!parsed) return Unexpected("control line \"" + line + "\": " + parsed.Error() + " (or off, on, status)");
  const uint8_t address = parsed->address;
  // SetFault takes its default time, so a flapping cycle begins when the line is applied, not when
  // it was read.
  if (!bus.SetFault(address, parsed->fault))
    return Unexpected("control line \"" + line + "\": address " + std::to_string(address) + " is not simulated");
  return "address " + std::to_string(address) + ": " + line.substr(line.find('=') + 1);
}

std::shared_ptr<ControlInbox> ControlInbox::ReadStandardInput() {
  auto inbox = std::make_shared<ControlInbox>();
  std::thread([inbox] {
    // A control line is a few words; input with longer lines (a binary stream, /dev/zero) is
    // not control input, and reading it on would only grow the line without end.
    char line[kMaxControlLine + 1];
    while (std::cin.getline(line, sizeof line)) inbox->Put(line);
    // getline fails without end of input when the buffer fills before a newline; at the end of
    // input eof is set as well, so a normal end prints nothing.
    if (std::cin.fail() && !std::cin.eof())
      std::fprintf(stderr, "kalvera-sim: standard input has a line over %d bytes: no more control lines are read\n",
                   kMaxControlLine);
  }).detach();
  return inbox;
}

std::deque<std::string> ControlInbox::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<std::string> taken;
  // Swapping empties the inbox and holds the lock only briefly, so Put need not wait while the
  // caller works through the lines.
  taken.swap(lines_);
  return taken;
}

void ControlInbox::Put(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

}  // namespace sim

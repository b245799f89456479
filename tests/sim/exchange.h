// One request/reply exchange seen from the master's side, with a golden hex trace for failure
// messages: ">> " the bytes sent, "<< " the bytes received. Time-outs in milliseconds.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"
#include "Transport.h"

struct Exchanged {
  std::vector<uint8_t> received;
  std::string trace;
  std::chrono::milliseconds elapsed{0};  // from the write to the end of the read
};

// Sends `request` and reads up to `expect` bytes.
Exchanged Exchange(transport::Transport& line, const std::vector<uint8_t>& request, size_t expect, int first_byte_ms,
                   int gap_ms = 50);
Exchanged Exchange(transport::Transport& line, const sim::RequestBytes& request, size_t expect, int first_byte_ms,
                   int gap_ms = 50);
// Only reads (a late reply, the rest of a frame), traced like an exchange.
Exchanged Receive(transport::Transport& line, size_t expect, int first_byte_ms, int gap_ms = 50);

std::vector<uint8_t> Bytes(std::initializer_list<int> values);

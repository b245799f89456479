/*
 * Sends a request over a transport, reads the reply and records both as hex text that a failed
 * test can print. Both forms of sending end in the same private read step, which also serves reads
 * without a request. The clock starts before the write, so the elapsed time covers sending and
 * waiting. A failed write returns early, with no bytes received and the elapsed time still zero.
 */
#include "exchange.h"

namespace {

using Clock = std::chrono::steady_clock;

void ReadInto(transport::Transport& line, Exchanged* x, size_t expect, int first_byte_ms, int gap_ms,
              Clock::time_point start) {
  // The buffer is sized for the largest reply first, then cut to what came; an error or a time-out
  // leaves it empty.
  x->received.resize(expect);
  long n = line.Read(x->received.data(), expect, first_byte_ms, gap_ms);
  x->elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  x->received.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (n < 0) x->trace += "<< error: " + line.Error() + "\n";
  else if (n == 0) x->trace += "<< (nothing within " + std::to_string(first_byte_ms) + " ms)\n";
  else x->trace += "<< " + sim::Hex(x->received.data(), x->received.size()) + "\n";
}

}  // namespace

Exchanged Exchange(transport::Transport& line, const std::vector<uint8_t>& request, size_t expect, int first_byte_ms,
                   int gap_ms) {
  Exchanged x;
  x.trace = ">> " + sim::Hex(request.data(), request.size()) + "\n";
  Clock::time_point start = Clock::now();
  if (!line.Write(request)) {
    x.trace += ">> error: " + line.Error() + "\n";
    return x;
  }
  ReadInto(line, &x, expect, first_byte_ms, gap_ms, start);
  return x;
}

Exchanged Exchange(transport::Transport& line, const sim::RequestBytes& request, size_t expect, int first_byte_ms,
                   int gap_ms) {
  return Exchange(line, std::vector<uint8_t>(request.begin(), request.end()), expect, first_byte_ms, gap_ms);
}

Exchanged Receive(transport::Transport& line, size_t expect, int first_byte_ms, int gap_ms) {
  Exchanged x;
  ReadInto(line, &x, expect, first_byte_ms, gap_ms, Clock::now());
  return x;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  // Lets tests list plain ints, which would otherwise be narrowing conversions to bytes.
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

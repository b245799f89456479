#include "LineServer.h"

namespace sim {

namespace {

void Trace(const LineOptions& options, const std::string& line) {
  if (options.trace) options.trace(options.name.empty() ? line : line + "  (" + options.name + ")");
}

}  // namespace

std::string ServeLine(transport::Transport& line, Bus& bus, StopSignal& stop, const LineOptions& options,
                      LineStats& stats) {
  uint8_t frame[kRequestSize];
  size_t have = 0;
  while (!stop.Requested()) {
    int wait_ms = have == 0 ? options.idle_poll_ms : options.frame_gap_ms;
    long n = line.Read(frame + have, kRequestSize - have, wait_ms, options.frame_gap_ms);
    if (n < 0) return line.Error();
    have += static_cast<size_t>(n);
    if (have < kRequestSize) {
      if (n == 0 && have > 0) {  // the line fell silent inside a frame
        Trace(options, "-- ignored " + Hex(frame, have) + ": short frame");
        stats.ignored++;
        have = 0;
      }
      continue;
    }
    Request request;
    FrameError error = ParseRequest(frame, have, &request);
    if (error != FrameError::None) {
      // Slide by one byte: a request may start inside the noise.
      Trace(options, "-- ignored " + Hex(frame, 1) + ": " + FrameErrorText(error));
      stats.ignored++;
      for (size_t i = 1; i < kRequestSize; ++i) frame[i - 1] = frame[i];
      have = kRequestSize - 1;
      continue;
    }
    have = 0;
    std::unique_lock<std::mutex> turn;
    if (options.exchange) turn = std::unique_lock<std::mutex>(*options.exchange);
    if (stop.Requested()) break;  // stopped while another master's exchange went on
    Trace(options, "<< " + Hex(frame, kRequestSize));
    std::optional<Answer> answer = bus.Handle(request);
    if (!answer) {
      Trace(options, "-- no answer from address " + std::to_string(request.address));
      stats.ignored++;
      continue;
    }
    if (answer->delay_ms > 0 && stop.WaitFor(answer->delay_ms)) break;
    stats.answered++;  // counted before it leaves, so a master that has the reply sees the count
    Trace(options, ">> " + Hex(answer->bytes.data(), answer->bytes.size()));
    if (!line.Write(answer->bytes)) return line.Error();
  }
  return std::string();
}

}  // namespace sim

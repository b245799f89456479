// Frame traces as kalvera-sim --replay reads them: any bytes, cut into files at form feeds (the
// rotated files of one trace). Every input is either refused with a file and a reason, or gives
// exchanges whose requests are well-formed frames and whose pieces hold bytes at times that
// never go back.
#include <cstdint>
#include <string>
#include <vector>

#include "Require.h"
#include "TraceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<sim::TraceText> files;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (;;) {
    const size_t cut = text.find('\f', start);
    files.push_back({"t.log." + std::to_string(files.size()), text.substr(start, cut - start)});
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  sim::Recording recording;
  sim::TraceError error;
  if (!sim::ParseTrace(files, &recording, &error)) {
    Require(!error.reason.empty() && error.path.rfind("t.log.", 0) == 0, "a refusal names the file and why");
    return 0;
  }
  for (const sim::RecordedExchange& e : recording.exchanges) {
    sim::Request request;
    Require(sim::ParseRequest(e.request.data(), e.request.size(), &request) == sim::FrameError::None,
            "every recorded request is a well-formed frame");
    int last = 0;
    for (const sim::RecordedChunk& c : e.answer) {
      Require(!c.bytes.empty() && c.offset_ms >= last, "pieces hold bytes and their times never go back");
      last = c.offset_ms;
    }
    Require(e.file < recording.files.size(), "every request is in a file read");
  }
  return 0;
}

// A channel's frame trace read back for replay: the files the kernel writes with the bench
// host's --trace-dir (one file, its rotated set PATH.3, PATH.2, PATH.1, PATH, or the directory
// holding them), turned into the exchanges the line carried. Each request sent (">>") owns the
// bytes received ("<<") after it until the next request, with the time each arrived after it.
// A trace that is cut, edited or written in another format is refused with the file, the line
// and the reason. Times in milliseconds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"

namespace sim {

// Bytes that came in one piece, `offset_ms` after the request.
struct RecordedChunk {
  int offset_ms = 0;
  std::vector<uint8_t> bytes;
};

// A request and everything the line carried back before the next one: nothing for a silent
// instrument; a reply; a short, garbled, late or padded one; noise.
struct RecordedExchange {
  RequestBytes request{};
  std::vector<RecordedChunk> answer;
  uint32_t file = 0;  // of the request: an index into Recording::files
  uint32_t line = 0;
};

struct Recording {
  std::vector<RecordedExchange> exchanges;  // in recorded order
  std::vector<std::string> files;           // in time order
  int runs = 0;                             // channel runs begun in the trace
};

// Where an exchange's request is in the trace: "FILE:LINE".
std::string Where(const Recording& recording, const RecordedExchange& exchange);

// Why a trace is refused: "FILE:LINE: reason", or "FILE: reason" when no line is to blame.
struct TraceError {
  std::string path;
  size_t line = 0;
  std::string reason;
  std::string Text() const;
};

// One trace file's name and contents.
struct TraceText {
  std::string name;
  std::string text;
};

// The files to replay from the paths given: a directory stands for the trace files in it
// (NAME.log and NAME.log.N, of one trace only). The rotated files of one trace are put in time
// order, oldest first (PATH.3, PATH.2, PATH.1, PATH), whatever order they were given in.
bool TraceFiles(const std::vector<std::string>& paths, std::vector<std::string>* files, TraceError* error);

// Parses the texts of a trace's files in time order.
bool ParseTrace(const std::vector<TraceText>& files, Recording* recording, TraceError* error);

// TraceFiles, then reads and parses them.
bool ReadTrace(const std::vector<std::string>& paths, Recording* recording, TraceError* error);

}  // namespace sim

// The bench host's configuration file, a JSON object:
//   {"transport": "serial:/dev/ttyUSB0:9600:8N1",
//    "devices": [{"slot": 1, "address": 5}, ...], "tags": ["PV1:0", ...],
//    "timeout": 300, "interval": 0, "readRetry": 1, "writeRetry": 1, "lostAfter": 3,
//    "scanMs": 100, "traceDir": "logs", "traceMaxSize": 10}
// Every key is optional; times in milliseconds, traceMaxSize in megabytes. A relative traceDir
// is taken from the file's own directory, so that the file works from wherever it is used.
#pragma once
#include <string>

#include "Settings.h"

namespace bench {

// Reads `path` (at most kMaxConfigBytes) and overwrites the settings it names. On failure answers false with one line
// in `error` naming the file and the place: the parser's line and column for malformed JSON, the key (and list index)
// for a wrong value. `settings` is left unchanged then.
bool LoadConfigFile(const std::string& path, Settings* settings, std::string* error);

// The same for a text already read; `name` stands for the file in error texts, and a relative
// traceDir is taken from the directory part of `name`.
bool ParseConfigText(const std::string& text, const std::string& name, Settings* settings, std::string* error);

}  // namespace bench

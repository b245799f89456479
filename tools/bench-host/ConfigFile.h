// The bench host's configuration file, a JSON object:
//   {"transport": "serial:/dev/ttyUSB0:9600:8N1",
//    "devices": [{"slot": 1, "address": 5}, ...], "tags": ["PV1:0", ...],
//    "timeout": 300, "interval": 0, "readRetry": 1, "writeRetry": 1, "lostAfter": 3,
//    "scanMs": 100, "traceDir": "logs", "traceMaxSize": 10}
// Every key is optional; times in milliseconds, traceMaxSize in megabytes. A relative traceDir
// is taken from the file's own directory, so that the file works from wherever it is used.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "Settings.h"

namespace bench {

// Reads `path` (at most kMaxConfigBytes) and overwrites the settings it names. A failure is one line naming the file
// and the place: the parser's line and column for malformed JSON, the key (and list index) for a wrong value.
// `settings` is left unchanged then.
kalvera::Result<void> LoadConfigFile(const std::string& path, Settings* settings);

// The same for a text already read; `name` stands for the file in error texts, and a relative
// traceDir is taken from the directory part of `name`.
kalvera::Result<void> ParseConfigText(const std::string& text, const std::string& name, Settings* settings);

// The JSON parser's reason and place ("syntax error while parsing object key - ...; at line 3,
// column 5"), without the library's own prefix.
std::string JsonParserMessage(const nlohmann::json::parse_error& e);

// One key of a channel's settings as the file writes it ("transport", "devices", "tags",
// "timeout", ...), checked and applied to `settings`, for files that hold channels inside a
// larger document: true when applied, false when `key` is none of them, and a failure when its
// value is refused. `where` is the key's path in that document ("lines[1].timeout"), with which
// the reason begins; a relative traceDir is taken from the directory of `file`. `settings`
// changes only when the key is applied.
kalvera::Result<bool> ApplyChannelKey(const std::string& key, const nlohmann::json& value, const std::string& where,
                                      const std::string& file, Settings* settings);

}  // namespace bench

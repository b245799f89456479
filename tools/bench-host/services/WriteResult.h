// The answer to one parameter write, as the web view sends it: the HTTP status (200 confirmed
// by read-back; 4xx refused, nothing written; 502 written but not confirmed; 503 not written,
// the line not polling at the moment) and a JSON body,
// {"tag", "value", "readBack", "message"} or {"error", ...}; "readBack" only when the tag was read
// after the write.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

struct WriteResult {
  int status = 200;
  nlohmann::json body;
};

inline WriteResult Refused(int status, const std::string& error) { return {status, {{"error", error}}}; }

}  // namespace bench

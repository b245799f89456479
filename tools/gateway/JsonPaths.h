// JSON as the gateway's configuration reads it: a key given twice in one object is an error
// (the parser would keep the last one silently), named by its path ("lines[1].timeout").
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "Result.h"

namespace gateway {

// The document, or one line: the parser's reason and place, or the repeated key's path.
kalvera::Result<nlohmann::json> ParseJsonWithoutRepeats(const std::string& text);

// `value` with every "//" comment member left out, at any depth.
nlohmann::json WithoutComments(const nlohmann::json& value);

}  // namespace gateway

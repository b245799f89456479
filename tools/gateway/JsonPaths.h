// JSON as the gateway's configuration reads it: a key given twice in one object is an error
// (the parser would keep the last one silently), named by its path ("lines[1].timeout").
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace gateway {

// False with one line in `error`: the parser's reason and place, or the repeated key's path.
bool ParseJsonWithoutRepeats(const std::string& text, nlohmann::json* doc, std::string* error);

// `value` with every "//" comment member left out, at any depth.
nlohmann::json WithoutComments(const nlohmann::json& value);

}  // namespace gateway

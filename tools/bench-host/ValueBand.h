// The deadband rule every output shares: a value goes out again only when it moved by more than
// its band from the value that went out last. Anything that is not a plain number (a Boolean, a
// value that appears or goes) goes out on every change.
#pragma once
#include <cmath>

#include <nlohmann/json.hpp>

namespace bench {

inline bool MovedPastBand(const nlohmann::json& last, const nlohmann::json& now, double band) {
  if (!last.is_number() || !now.is_number()) return last != now;
  return std::fabs(now.get<double>() - last.get<double>()) > band;
}

}  // namespace bench

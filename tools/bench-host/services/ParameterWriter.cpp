#include "ParameterWriter.h"

#include <algorithm>

#include "TagAddress.h"

namespace bench {

WriteResult ParameterWriter::Write(const std::string& tag, const std::string& value) {
  WritePlan plan;
  std::string error;
  if (!PlanWrite(tag, value, ranges_, &plan, &error)) return Refused(400, error);
  const auto at =
      std::find_if(tags_.begin(), tags_.end(), [&tag](const std::string& polled) { return SameTag(polled, tag); });
  if (at == tags_.end()) return Refused(404, tag + " is not polled on this channel; poll it with --tag " + tag);
  std::lock_guard<std::mutex> guard(one_at_a_time_);
  const WriteOutcome outcome = WriteAndConfirm(channel_, static_cast<int>(at - tags_.begin()), plan);
  nlohmann::json body = {{"tag", tag}, {"value", value}};
  if (!outcome.read_back.empty()) body["readBack"] = outcome.read_back;
  if (!plan.note.empty()) body["note"] = plan.note;
  if (!outcome.confirmed) {
    body["error"] = outcome.message;
    return {502, body};
  }
  body["message"] = outcome.message;
  return {200, body};
}

}  // namespace bench

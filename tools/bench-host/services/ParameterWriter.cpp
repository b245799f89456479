/*
 * Takes a parameter write from its texts to a confirmed read-back and answers with an HTTP status
 * and a JSON body. Write first checks the request against the register ranges, then asks for the
 * current channel, then looks for the tag among those polled, and only after that takes the lock
 * and writes.
 */
#include "ParameterWriter.h"

#include <algorithm>

#include "TagAddress.h"

namespace bench {

ParameterWriter::ParameterWriter(const ChannelSession& channel, std::vector<std::string> tags,
                                 std::vector<RegisterRange> ranges)
    : ParameterWriter(
          // The channel outlives the writer: it is shared without being owned.
          [&channel, tags = std::move(tags)] {
            // Sharing an empty owner gives a pointer that is not null yet deletes nothing, so
            // Write's test for a channel passes.
            return WriteTarget{std::shared_ptr<const ChannelSession>(std::shared_ptr<void>(), &channel), tags, ""};
          },
          std::move(ranges),
          [](const std::string& tag) { return "is not polled on this channel; poll it with --tag " + tag; }) {}

WriteResult ParameterWriter::Write(const std::string& tag, const std::string& value) {
  const kalvera::Result<WritePlan> planned = PlanWrite(tag, value, ranges_);
  if (!planned) return Refused(400, planned.Error());
  const WritePlan& plan = *planned;
  const WriteTarget target = target_();
  if (!target.channel) return Refused(503, target.not_polling);
  // The position found here is what WriteAndConfirm receives: a match on the third tag passes 2.
  const auto at = std::find_if(target.tags.begin(), target.tags.end(),
                               [&tag](const std::string& polled) { return SameTag(polled, tag); });
  if (at == target.tags.end()) return Refused(404, tag + " " + not_polled_(tag));
  // Locked only now, so that a refused request does not wait behind a running write.
  std::lock_guard<std::mutex> guard(one_at_a_time_);
  const WriteOutcome outcome = WriteAndConfirm(*target.channel, static_cast<int>(at - target.tags.begin()), plan);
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

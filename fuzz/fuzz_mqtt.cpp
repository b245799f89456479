// Set messages through the MQTT gateway's handler, as the broker would hand them over: any bytes
// as the topic (often under the gateway's prefix) and as the payload, retained or not, with
// writes on or off, and a writer that confirms or fails. Checked: the answer goes to the set
// topic's result topic, not retained, as a JSON object of valid UTF-8 text with "ok"; the
// writer is reached only by a live message of UTF-8 text within the size limit, on a set
// topic of this gateway, with writes on; "ok" is true only when the writer confirmed.
// Input: a byte of flags, the topic up to the first line feed, the payload after it.
#include <cstdint>
#include <string>

#include "JsonText.h"
#include "MqttGateway.h"
#include "Require.h"
#include "Topics.h"

namespace {

const std::string kPrefix = "k/sim";

enum Flag : uint8_t { kRetained = 1, kWrites = 2, kUnderPrefix = 4, kConfirms = 8 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t end = rest.find('\n');
  std::string topic = rest.substr(0, end);
  const std::string payload = end == std::string::npos ? std::string() : rest.substr(end + 1);
  if (flags & kUnderPrefix) topic = kPrefix + "/" + topic;
  topic = topic.c_str();  // a topic reaches the handler as a C string

  bench::MqttSettings settings;
  settings.prefix = kPrefix;
  settings.allow_writes = flags & kWrites;
  int writes = 0;
  bench::MqttGateway gateway(
      settings, []() -> kalvera::Result<bench::Snapshot> { return kalvera::Unexpected("no line"); },
      [&](const std::string& tag, const std::string& value) {
        ++writes;
        nlohmann::json body = {{"tag", tag}, {"value", value}, {"readBack", value}};
        if (!(flags & kConfirms)) body["error"] = "not confirmed";
        return bench::WriteResult{flags & kConfirms ? 200 : 502, body};
      });
  const bench::SetRequest request =
      bench::SetRequestOf(topic.c_str(), payload.data(), static_cast<int>(payload.size()), flags & kRetained);
  const bench::MqttMessage answer = gateway.Answer(request);

  Require(answer.topic == topic + "/result", "the answer goes to the set topic's result topic");
  Require(!answer.retain && answer.qos == 1, "an answer is sent once at least and not kept");
  Require(bench::IsUtf8(answer.payload), "the answer is UTF-8 text");
  const nlohmann::json result = nlohmann::json::parse(answer.payload, nullptr, false);
  Require(result.is_object() && result.contains("ok") && result["ok"].is_boolean(), "the answer has \"ok\"");
  const bool allowed = !(flags & kRetained) && (flags & kWrites) && payload.size() <= bench::kMaxSetPayload &&
                       bench::IsUtf8(payload) && bench::TagOfSetTopic(kPrefix, topic).Ok();
  Require(writes == (allowed ? 1 : 0), "only a message every rule allows reaches the writer");
  Require(result["ok"] == (writes == 1 && (flags & kConfirms)), "\"ok\" only when the writer confirmed");
  if (!result["ok"].get<bool>()) Require(result.contains("error"), "a refusal says why");
  return 0;
}

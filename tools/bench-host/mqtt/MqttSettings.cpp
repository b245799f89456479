/*
 * Checks what is supplied for reaching the broker: a URL, a password file and a topic prefix. The
 * functions share no state and depend on no order of calls. Each gives back a usable value, or
 * plain success for the prefix, or else a failure whose text names the reason.
 */
#include "MqttSettings.h"

#include <algorithm>
#include <cctype>

#include "SmallFile.h"

namespace bench {

namespace {

// A password file holds one line; anything longer is not one.
constexpr size_t kMaxPasswordFileBytes = 4096;

}  // namespace

kalvera::Result<BrokerUrl> ParseBrokerUrl(const std::string& text) {
  BrokerUrl parsed;
  std::string rest;
  if (text.rfind("mqtt://", 0) == 0) {
    rest = text.substr(7);
  } else if (text.rfind("mqtts://", 0) == 0) {
    rest = text.substr(8);
    parsed.tls = true;
    parsed.port = 8883;
  } else {
    return Unexpected("'" + text + "' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('@') != std::string::npos) {
    // This failure does not quote the text, which may hold a password.
    return Unexpected(
        "the broker URL carries no user or password: give --mqtt-user, and the password in --mqtt-password-file or $" +
        std::string(kMqttPasswordVariable));
  }
  std::string port;
  bool has_port = false;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      return Unexpected("'" + text + "': an IPv6 address is written [ADDR]");
    }
    // For "[::1]:1883" the bracket closes at index 4, so the host is the three characters "::1"
    // and the port starts at index 6.
    parsed.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        return Unexpected("'" + text + "' is not mqtt://HOST[:PORT]");
      }
      port = rest.substr(close + 2);
      has_port = true;
    }
  } else {
    // An IPv6 address without brackets is refused either way: "::1" leaves an empty host, and
    // "fe80::1" leaves ":1" as the port.
    const size_t colon = rest.find(':');
    parsed.host = rest.substr(0, colon);
    has_port = colon != std::string::npos;
    if (has_port) port = rest.substr(colon + 1);
  }
  if (parsed.host.empty() || parsed.host.find_first_of("/?# ") != std::string::npos) {
    return Unexpected("'" + text + "': no broker host");
  }
  if (has_port) {
    // At most five digits, so std::stoi below can neither overflow nor throw; "70000" passes here
    // and fails the range check.
    const bool digits = !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
      return Unexpected("'" + text + "': the port is not 1..65535");
    }
    parsed.port = std::stoi(port);
  }
  return parsed;
}

kalvera::Result<std::string> ReadPasswordFile(const std::string& path) {
  const kalvera::Result<std::string> text = ReadSmallFile(path, kMaxPasswordFileBytes);
  if (!text) return text.Failure();
  // Without a newline, find gives npos and the whole text is the line. Spaces stay part of the
  // password, and an empty line is returned as an empty password, not as a failure.
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

kalvera::Result<void> CheckTopicPrefix(const std::string& prefix) {
  bool ok = !prefix.empty() && prefix.front() != '/' && prefix.back() != '/' && prefix.find("//") == std::string::npos;
  for (unsigned char c : prefix) ok = ok && c >= 0x20 && c != '+' && c != '#' && c != 0x7f;
  if (!ok) {
    return Unexpected("the topic prefix '" + prefix +
                      "' must be levels separated by '/', without '+', '#' or empty levels");
  }
  return {};
}

}  // namespace bench

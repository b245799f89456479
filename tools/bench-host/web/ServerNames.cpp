/*
 * Decides whether a request's Host header names this server. HostOfHeader takes the header apart
 * and lower-cases the host; Accepts then looks for it among the loopback names, if those apply,
 * and in the list the constructor built. Addresses are compared in the form inet_ntop writes, so
 * two spellings of one address match.
 */
#include "ServerNames.h"

#include <algorithm>
#include <cctype>

#include "Sockets.h"

namespace bench {

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Letters, digits, '-', '.' and '_': what a DNS name or an IPv4 address is written with.
bool IsNameText(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An address in the one form inet_ntop writes ("::1" for "0:0::1"); a name as it is.
std::string Canonical(const std::string& host) {
  char text[INET6_ADDRSTRLEN];
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, text, sizeof text)) return text;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, text, sizeof text)) return text;
  return host;
}

// Going through Canonical lets a longer spelling such as "0:0::0" count as "::" too.
bool IsWildcard(const std::string& host) { return Canonical(host) == "0.0.0.0" || Canonical(host) == "::"; }

}  // namespace

std::optional<std::string> HostOfHeader(const std::string& header) {
  std::string host = header;
  std::string port;
  if (!header.empty() && header[0] == '[') {
    const size_t close = header.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = header.substr(1, close - 1);
    const std::string rest = header.substr(close + 1);
    // After the bracket comes either nothing or a colon with digits: "[::1]" and "[::1]:8080"
    // pass, "[::1]:" and "[::1]x" do not.
    if (!rest.empty() && (rest[0] != ':' || !AllDigits(rest.substr(1)))) return std::nullopt;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return std::nullopt;
    return Lower(host);
  }
  // An IPv6 address without brackets is refused here: "::1" splits at its first colon into an
  // empty host and ":1", which is not all digits.
  if (const size_t colon = header.find(':'); colon != std::string::npos) {
    host = header.substr(0, colon);
    if (!AllDigits(header.substr(colon + 1))) return std::nullopt;
  }
  if (!IsNameText(host)) return std::nullopt;
  return Lower(host);
}

ServerNames::ServerNames(const ListenAddress& listen, const std::vector<std::string>& names) {
  loopback_ = IsLoopbackHost(listen.host) || IsWildcard(listen.host);
  if (IsWildcard(listen.host)) {
    names_ = InterfaceAddresses();
  } else if (!IsLoopbackHost(listen.host)) {
    names_.push_back(Canonical(listen.host));
  }
  for (const std::string& n : names) names_.push_back(Canonical(Lower(n)));
}

bool ServerNames::Accepts(const std::string& host_header) const {
  const std::optional<std::string> host = HostOfHeader(host_header);
  if (!host) return false;
  if (loopback_ && IsLoopbackHost(*host)) return true;
  const std::string wanted = Canonical(*host);
  return std::find(names_.begin(), names_.end(), wanted) != names_.end();
}

}  // namespace bench

/*
 * Decides whether a write request goes ahead through four checks in a fixed order: writes switched
 * on, token, content type, origin. The first that fails sets the HTTP status and returns the
 * reason; when all pass, the status is left as the caller had it. Nothing is kept between calls.
 */
#include "WriteAccess.h"

#include <cctype>

namespace bench {

bool SameSecret(const std::string& given, const std::string& expected) {
  // A difference in length must count by itself, because the loop wraps around the expected text:
  // "abab" against "ab" gives no differing byte, and only this 1 rejects it.
  unsigned difference = given.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    const unsigned char theirs = static_cast<unsigned char>(given[i]);
    // An empty expected text is read as 0 here, which avoids a remainder by zero.
    const unsigned char ours = expected.empty() ? 0 : static_cast<unsigned char>(expected[i % expected.size()]);
    difference |= theirs ^ ours;
  }
  return difference == 0;
}

namespace {

// Only the text is lowered, so the prefix must already be in lower case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool SameNoCase(const std::string& text, const std::string& lower) {
  return text.size() == lower.size() && StartsWithNoCase(text, lower);
}

}  // namespace

bool IsJsonContentType(const std::string& content_type) {
  const size_t semicolon = content_type.find(';');
  if (!SameNoCase(Trimmed(content_type.substr(0, semicolon)), "application/json")) return false;
  if (semicolon == std::string::npos) return true;
  // All that follows the first semicolon is taken as one parameter: "charset=utf-8; x=1" yields
  // the charset "utf-8; x=1" and is refused.
  const std::string parameter = Trimmed(content_type.substr(semicolon + 1));
  const size_t equals = parameter.find('=');
  if (equals == std::string::npos || !SameNoCase(Trimmed(parameter.substr(0, equals)), "charset")) return false;
  const std::string charset = Trimmed(parameter.substr(equals + 1));
  return SameNoCase(charset, "utf-8") || SameNoCase(charset, "\"utf-8\"");
}

kalvera::Result<void> CheckWriteAccess(const WriteAccess& access, const WriteRequestHeaders& request, int* status) {
  if (!access.allowed) {
    *status = 403;
    return Unexpected("writes are off: " + access.how_to_allow);
  }
  if (!access.token.empty()) {
    const std::string scheme = "bearer ";
    const bool bearer = StartsWithNoCase(request.authorization, scheme);
    // The scheme is tested first, so substr never starts past the end of a short or absent header.
    if (!bearer || !SameSecret(request.authorization.substr(scheme.size()), access.token)) {
      *status = 401;
      return Unexpected("a write needs the server's token (header Authorization: Bearer TOKEN)");
    }
  }
  if (!IsJsonContentType(request.content_type)) {
    *status = 415;
    return Unexpected("a write is a JSON body: Content-Type application/json (with charset=utf-8 at most)");
  }
  if (!request.origin.empty() && request.origin != "http://" + request.host) {
    *status = 403;
    return Unexpected("a write from the page of another site (" + request.origin + ") is refused");
  }
  return {};
}

}  // namespace bench

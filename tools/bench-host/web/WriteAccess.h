// Who may write through the web view. Reading is open to whoever reaches the address; a write
// needs writes switched on, the token when there is one (header "Authorization: Bearer
// TOKEN"), a JSON body (which a page of another site cannot send without asking first), and,
// when the browser names the page it comes from, a page of this server.
#pragma once
#include <string>

#include "Result.h"

namespace bench {

using kalvera::Unexpected;

// Compares in time that depends on the lengths only, not on where the texts differ.
bool SameSecret(const std::string& given, const std::string& expected);

// "application/json", in any letter case, with no parameter but charset=utf-8; not any text
// that only begins with it.
bool IsJsonContentType(const std::string& content_type);

struct WriteAccess {
  bool allowed = false;
  std::string token;  // empty: none needed
  // What switches writes on, as a refusal with writes off says it.
  std::string how_to_allow = "start kalvera-bench with --allow-writes";
};

struct WriteRequestHeaders {
  std::string authorization, content_type, origin, host;
};

// Whether the write may go ahead; when not, the reason, and in `status` the HTTP status it is
// answered with.
kalvera::Result<void> CheckWriteAccess(const WriteAccess& access, const WriteRequestHeaders& request, int* status);

}  // namespace bench

// Requests to the web view's write handler as bytes on a connection: after the request line of
// a write ("POST /api/write HTTP/1.1"), the input is what the client sends (headers and body,
// and perhaps more requests on the kept-alive connection). Three servers answer each input
// (writes open, writes with a token, writes off), each over a socket pair and with a state and
// a write of this target's making. Checked: every answer is HTTP with a status the web view
// gives, each refusal a JSON object with its reason; a write is carried out only with writes
// on, with tag and value in valid UTF-8, and each one is answered.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <utf8cpp/utf8.h>
#include <nlohmann/json.hpp>

#include "Require.h"
#include "WebServer.h"

namespace {

using bench::WebServer;

const char kToken[] = "Zq7k3y";

struct Served {
  std::unique_ptr<WebServer> server;
  bool writes;
  std::vector<std::string> written;  // "TAG=VALUE" of each write carried out
};

std::unique_ptr<Served> MakeServer(bool writes, const std::string& token) {
  auto served = std::make_unique<Served>();
  served->writes = writes;
  bench::WebSettings settings;
  settings.listen = {"127.0.0.1", 8080};
  settings.writes = {writes, token};
  auto state = []() -> kalvera::Result<nlohmann::json> {
    return nlohmann::json{{"tags", nlohmann::json::array()}, {"scans", 1}};
  };
  Served* s = served.get();
  auto write = [s](const std::string& tag, const std::string& value) {
    s->written.push_back(tag + "=" + value);
    return bench::WriteResult{200, {{"tag", tag}, {"value", value}, {"written", true}}};
  };
  served->server = std::make_unique<WebServer>(settings, state, write);
  return served;
}

bool IsUtf8(const std::string& text) { return utf8::is_valid(text.begin(), text.end()); }

// The answers in `text`, one after another: each status line, head and a body of the length
// its head announces (none for a HEAD request).
void CheckAnswers(const std::string& text, const Served& served) {
  size_t at = 0;
  size_t confirmed = 0;
  while (at < text.size()) {
    Require(text.compare(at, 9, "HTTP/1.1 ") == 0, "an answer begins with its status line");
    const int status = std::stoi(text.substr(at + 9, 3));
    Require(status == 200 || status == 400 || status == 401 || status == 403 || status == 404 || status == 405 ||
                status == 413 || status == 414 || status == 415 || status == 421 || status == 503,
            "a status the web view gives (no 500: no handler threw)");
    const size_t head_end = text.find("\r\n\r\n", at);
    Require(head_end != std::string::npos, "the head ends with a blank line");
    const std::string head = text.substr(at, head_end - at);
    const size_t length_at = head.find("\r\nContent-Length: ");
    Require(length_at != std::string::npos, "the answer says its length");
    const size_t length = std::stoul(head.substr(length_at + 18));
    at = head_end + 4;
    if (at == text.size() || text.compare(at, 9, "HTTP/1.1 ") == 0) continue;  // an answer to HEAD: no body
    const std::string body = text.substr(at, length);
    Require(body.size() == length, "the whole body came");
    const bool json_body = head.find("\r\nContent-Type: application/json\r\n") != std::string::npos;
    Require(json_body || status == 200, "a refusal is JSON");  // a 200 may be one of the page's files
    if (json_body) {
      const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
      Require(json.is_object(), "a JSON body is a JSON object");
      Require(status == 200 || json.contains("error"), "a refusal says why");
      if (json.value("written", false)) ++confirmed;
    }
    at += length;
  }
  Require(confirmed == served.written.size(), "each write carried out is answered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::unique_ptr<Served>> servers = [] {
    std::vector<std::unique_ptr<Served>> all;
    all.push_back(MakeServer(true, ""));
    all.push_back(MakeServer(true, kToken));
    all.push_back(MakeServer(false, ""));
    return all;
  }();
  if (size > 64 * 1024) return 0;  // more than the socket pair holds before the server reads
  const std::string request = "POST /api/write HTTP/1.1\r\n" + std::string(reinterpret_cast<const char*>(data), size);
  for (const auto& served : servers) {
    served->written.clear();
    int ends[2];
    Require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "a socket pair");
    Require(write(ends[0], request.data(), request.size()) == static_cast<ssize_t>(request.size()), "sent");
    shutdown(ends[0], SHUT_WR);
    served->server->ServeConnection(ends[1]);  // closes its end
    std::string answers;
    char buffer[65536];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    CheckAnswers(answers, *served);
    Require(served->writes || served->written.empty(), "no write with writes off");
    for (const std::string& w : served->written) Require(IsUtf8(w), "a write's tag and value are UTF-8");
  }
  return 0;
}

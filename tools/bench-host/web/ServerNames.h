// The names by which a request may reach the web view, read from its Host header. A page of
// another site whose name was made to point at this machine (DNS rebinding) sends that name, so
// a request naming anything else is refused before it is served. Listening on loopback, the
// loopback names and addresses are accepted; else the address listened on (each of the
// machine's addresses, and loopback, when that is the wildcard address), and the names the
// server was given. The port is not compared: a tunnel may forward another one.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ListenAddress.h"

namespace bench {

// The host of a Host header ("name", "name:port", "[v6]:port"), lower-case, without brackets;
// none when the header is not of that form.
std::optional<std::string> HostOfHeader(const std::string& header);

class ServerNames {
 public:
  // `names`: further names of this machine, as given with --serve-name.
  ServerNames(const ListenAddress& listen, const std::vector<std::string>& names);

  bool Accepts(const std::string& host_header) const;

 private:
  bool loopback_ = false;
  std::vector<std::string> names_;  // lower-case names and addresses as inet_ntop writes them
};

}  // namespace bench

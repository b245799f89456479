// How the bench host shows a channel's state: one JSON object or CSV rows for a single scan,
// a table redrawn in place on a terminal, plain lines for a pipe.
#pragma once
#include <string>

#include "Snapshot.h"

namespace bench {

// {"transport", "scans", "commLink", "tags": [{"address", "accepted", "value", "kind",
// "link", "ageMs"}], "devices": [{"slot", "address", "link", "requests", "good", "timeouts",
// "checksumErrors", "retries"}]}, indented, with a final newline.
std::string JsonReport(const Snapshot& snapshot, const std::string& transport);

// A header line, then one line per tag: address,value,kind,link,accepted,ageMs.
std::string CsvReport(const Snapshot& snapshot);

// The live table: a heading with the transport and scan count, the tags (value, link, age),
// then the devices' counters. Lines end in "\n".
std::string TableReport(const Snapshot& snapshot, const std::string& transport, double elapsed_s);

// One line per tag and one per device, each starting with the elapsed time in seconds.
std::string PlainReport(const Snapshot& snapshot, double elapsed_s);

}  // namespace bench

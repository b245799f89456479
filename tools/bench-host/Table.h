// The live table of a channel, as lines for a terminal of a given size, and the plain lines
// printed when the output is not a terminal.
#pragma once
#include <string>
#include <vector>

#include "Snapshot.h"

namespace bench {

// The table: a heading that names its fields (whether the instruments are the bench host's own
// simulated ones, link text, channel link, round, time running),
// the tags (value, link, age), then every device's counters. With `rows` > 0 it is clipped to
// that many lines, keeping the heading and the device rows and leaving out tags (one line says
// how many); with `columns` > 0 every line is cut to that width. 0 means no limit.
std::vector<std::string> TableLines(const Snapshot& snapshot, const std::string& transport, bool simulated,
                                    double elapsed_s, int rows, int columns);

// One line per tag and one per device, each starting with the elapsed time in seconds.
std::string PlainReport(const Snapshot& snapshot, double elapsed_s);

}  // namespace bench

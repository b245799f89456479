// Whole scans of simulated instruments through a paced line: the requests per scan and the
// scan time beside the wire-time bound (one 18-byte transaction per device at 10 bits per
// byte), and the kernel's CPU per reply.
#pragma once
#include <string>
#include <vector>

namespace bench {

// Prints a row per transport and baud rate; false when a measurement failed.
bool PrintScans(const std::vector<std::string>& transports, const std::vector<int>& bauds, int devices,
                int tags_per_device, double seconds);

}  // namespace bench

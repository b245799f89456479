// Reading an instrument's parameters through the driver and the reference kernel: a channel
// of its own for each device, polling one PARM tag per code, for one round (each code asked
// once, with the read retries). A reply carries one parameter, so a device's 200 codes are 200
// transactions, about 19 ms each at 9600 baud: close to 4 s a device. The round has no
// shortest time (scanMs 0), so that nothing waits between the reads.
#pragma once
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "ParameterFile.h"
#include "Settings.h"

namespace bench {

// Every code, 0..199.
std::vector<int> AllParameterCodes();

// The settings of a channel that polls `codes` of `device` and nothing else, over the link
// and with the request timing of `link`.
Settings ParameterChannel(const Settings& link, const DeviceSetting& device, const std::vector<int>& codes);

// Told while a device is read: how many codes have a value so far, of how many, whether the
// round is over, and the seconds since it began.
using ReadProgress = std::function<void(const DeviceSetting& device, int read, int of, bool done, double seconds)>;

// Reads `codes` of `device`: its slot and address, the values, the codes that got no value with
// the reason the device's counters give, the time, the link text and `driver`. Fails with one
// line when the channel cannot be opened or ends early (Ctrl-C: `interrupted`).
kalvera::Result<DeviceParameters> ReadDeviceParameters(const Settings& link, const DeviceSetting& device,
                                                       const std::vector<int>& codes, const std::string& driver,
                                                       const ReadProgress& progress,
                                                       const volatile std::sig_atomic_t* interrupted);

}  // namespace bench

// The reference kernel's channel API: extra entries of the DrKernel module through which a
// host program (the bench host, the end-to-end tests) defines polling channels, reads their
// state and sets write values. The host loads DrKernel.dll (libDrKernel.so on posix) by name,
// which gives it the same module instance the driver loaded, and looks the entries up by the
// names below (plat::LoadModule / plat::FindSymbol or GetProcAddress).
//
// The road of one channel:
//   1. RefKernelDefineChannel(json) before the driver's IniDriver: answers the channel id (> 0).
//   2. IniDriver(pdb, id, ...) on the driver: the driver creates its event object and the
//      kernel instance; the kernel's Init sees Arg1 == id and starts polling that channel on a
//      thread of its own. An Arg1 that names no defined channel keeps the scripted test-control
//      behaviour of the stand-in (GetKernelControl).
//   3. RefKernelSnapshot(id, ...) at any time: the tags' values and the devices' counters.
//      Writes: RefKernelSetWriteValue(id, address, value), then the driver's export
//      OnDataWrite(id, tagIndex, &text); the kernel queues the write ahead of the reads.
//      The driver's OnDataRead(id, tagIndex, &text) answers the tag's current value as text
//      (an integer, a real, 1 / 0 for Booleans and link tags, empty before the first reply);
//      GetDeviceStatus answers the channel's status line.
//   4. FreeDriver on the driver stops the channel and removes it: its thread is joined, its
//      transport and trace file are closed, and its id names no channel any more (the
//      snapshot answers 0, an IniDriver naming it fails). A host that wants the last figures
//      reads them before.
//
// All texts are UTF-8. Every entry is safe to call from any thread.
#pragma once
#include <cstdint>

#include "platform/callconv.h"

// Defines a polling channel; answers its id (> 0), or 0 with the reason in RefKernelLastError().
// The JSON object:
//   "transport"     (required) where the instruments are:
//                     "serial:/dev/pts/3:9600:8N1"  a serial device or pseudo-terminal (posix)
//                     "COM1:9600:8N1"               a serial port (Windows)
//                     "tcp:127.0.0.1:4001"          a TCP connection
//                     "tcp:127.0.0.1:4001:9600"     the same, with the converter's line speed
//                   baud, data bits, parity and stop bits come from this text.
//   "tags"          (required) the tag addresses as the host configured them, in order; a tag's
//                   index in this list is the tagIndex of OnDataRead / OnDataWrite, e.g.
//                   ["PV1:0", "SVR1:0", "ALARM1:0.0", "PARM1:25", "Q_SUM1:0", "MV1:0",
//                    "COMMLINK", "DEVICELINK1:"]
//                   A tag may also be {"address": "PARM1:25", "everyMs": 60000}: its scan period,
//                   the first round starting that long after its last read reads it again (0,
//                   the default: every round). A read of several tags goes as often as its most
//                   frequent one; live values ride on a read of their instrument scanned at
//                   least as often, and go without a request of their own in a round in which a
//                   slower read of the instrument was answered (its reply carries them).
//   "lostAfter"     consecutive failed transactions after which a device counts as lost (3)
//   "probeMs"       a lost device is only probed, with one request: the first probe this many
//                   milliseconds after it was lost (1000), each next one twice as long after
//                   the one before, up to
//   "probeMaxMs"    (60000); a good reply brings the device back and the clock to its start.
//                   Probes take at most a tenth of the line's time.
//   "trace"         write the channel's frame trace to its log file (false)
//   "traceDir"      directory of the log file (the current directory)
//   "scanMs"        minimum time of one round over all commands, in milliseconds (100); the
//                   kernel sets the event object's "MinScanTime" to it
// Unknown members are refused, so that a misspelt option is not ignored. A channel starts
// once: an IniDriver naming a channel that has run already fails; define a new one.
using RefKernelDefineChannelEntry = int32_t(KSTDCALL*)(const char* json);

// The channel's state as a JSON object into `buffer` (NUL-terminated). Answers the size the
// whole text needs, including its NUL; when that exceeds `size` nothing usable is written
// (an empty text when size > 0) and the caller asks again with a larger buffer. 0 for an
// unknown channel. The object:
//   {"channel": id, "scans": rounds completed, "running": true|false, "commLink": true|false,
//    "roundLimitMs": the longest one round over every command can take now, when every
//                    attempt fails with its drain: the bound a host waits for a scan with,
//    "roundsTimed": rounds timed so far, "roundMicros": [the times of the last rounds, at most
//                    64, oldest first, each from its start to the next one's, in µs; the last
//                    is round roundsTimed],
//    "tags": [{"address": "PV1:0", "accepted": true|false,
//              "value": number | true | false | null, "kind": "int" | "real" | "bool" | "empty",
//              "link": true|false, "ageMs": milliseconds since the last update | null}, ...],
//    "devices": [{"slot": n, "address": instrument address, "link": true|false,
//                 "requests": n, "good": n, "timeouts": n, "checksumErrors": n,
//                 "shortReplies": n, "late": n, "lineDown": n, "retries": n,
//                 "timeoutMs": the device's effective time-out,
//                 "nextProbeMs": a lost device: milliseconds until its next probe; null for a
//                                device that is not lost}, ...],
//    "writesDone": n, "writesFailed": n,
//    "driverMicros": time spent inside the driver's callbacks while polling, in microseconds,
//    "logFile": the log file name the driver gave, "deviceName": the driver's display name,
//    "lineError": the last transport failure, empty while the line works,
//    "traceError": the first failure to write the trace file (the file and the system's
//                  reason), empty while it is written}
// Device counters, per attempt (a transaction is a request and its retries):
//   requests        requests sent whose exchange ended on a working line; always
//                   requests = good + timeouts + checksumErrors + shortReplies + late
//   good            a reply that surely answered its request, accepted and decoded
//   timeouts        nothing came within the time-out, nor in the quiet after it
//   checksumErrors  ten bytes the driver found corrupt (wrong checksum, another address), or
//                   more bytes than a reply without a pause
//   shortReplies    fewer than ten bytes, then silence
//   late            the reply came after the time-out (heard in the quiet after it); or came
//                   sooner than the request could be answered (a stray, discarded); or a sound
//                   reply answered an earlier identical request of the device (its values are
//                   stored: they are the ones asked for); or the driver found a sound reply not
//                   to answer the request (a write's reply without the written value)
//   lineDown        attempts that sent nothing because the line was closed, or whose line
//                   failed during the exchange; counted in no other member
//   retries         attempts after the first of a transaction that were sent
//   timeoutMs       how long the kernel waits for a reply's first byte: the configured time-out,
//                   widened for a device whose replies came late (like TCP's retransmission
//                   timer: smoothed response time plus four deviations, at least half as much
//                   again), 5000 at most
// After a failed attempt the kernel listens for the device's quiet time (three and a half
// characters at the line's speed; the device's effective time-out for a device whose replies
// came late or near the time-out) and goes on: with the same request, which any late reply
// answers alike, or with another device, whose checksum tells a late reply from its own. A
// request for something else of the same device waits until the device can no longer answer
// the one before: until its reply is heard, or for 10 s. A reply whose first
// byte comes sooner than its request can reach the instrument (eight characters at the line's
// known speed, or three quarters of the device's shortest response) is a stray: discarded and
// counted late. Replies heard where they do not belong are matched to their device by their
// checksum and teach its timer.
// Tags keep the order of the definition; rejected tags are listed with accepted false.
using RefKernelSnapshotEntry = int32_t(KSTDCALL*)(int32_t channel, char* buffer, int32_t size);

// Stores the write value (decimal text, kept as a real variant) of a configured tag of a
// channel; the host then calls the driver's OnDataWrite with that tag's index. Answers 0, or
// non-zero with the reason in RefKernelLastError() (unknown channel or tag, value not a number).
using RefKernelSetWriteValueEntry = int32_t(KSTDCALL*)(int32_t channel, const char* address, const char* value);

// The reason of the last failure on the calling thread; an empty text when none. The text
// stays valid until the thread's next call of an entry of this API.
using RefKernelLastErrorEntry = const char*(KSTDCALL*)();

// The names to look the entries up by.
inline constexpr const char* kRefKernelDefineChannel = "RefKernelDefineChannel";
inline constexpr const char* kRefKernelSnapshot = "RefKernelSnapshot";
inline constexpr const char* kRefKernelSetWriteValue = "RefKernelSetWriteValue";
inline constexpr const char* kRefKernelLastError = "RefKernelLastError";

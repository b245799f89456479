// Simulated instruments behind a loopback TCP port, with the faults of a real line that the
// simulator itself does not make: noise before, inside or after a reply (sent in one piece,
// so that the master sees the bytes run together), a reply from another address, a stale
// reply to every other write (the last read reply of that instrument; that write never
// reaches it), a stray reply at once ahead of each reply (the instrument's sound reply for the
// next parameter code, as a late answer to an earlier request would come; its own reply follows
// kTurnaroundMs later), stray bytes some milliseconds after each reply, a reply cut short that
// comes some milliseconds after its request (as on a slow line, where even a short reply takes a
// while), a line that never falls silent (noise every millisecond or so, replies among it), and
// the link going down and coming back. The instruments' own faults (silent, badsum, truncate,
// slow, late) are the simulator's. One client at a time. Time-outs in milliseconds.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Bus.h"
#include "TcpListener.h"

enum class LineFault {
  None,
  NoiseBefore,
  NoiseInside,
  NoiseAfter,
  OtherAddress,
  StaleOnWrite,
  EarlyStray,
  JunkAfter,
  CutAfter,
  Babble
};

class NoisyLine {
 public:
  // How long after its stray an instrument with "early-stray" sends its own reply.
  static constexpr int kTurnaroundMs = 30;

  NoisyLine(const std::vector<uint8_t>& addresses, uint32_t seed);
  ~NoisyLine();
  NoisyLine(const NoisyLine&) = delete;
  NoisyLine& operator=(const NoisyLine&) = delete;

  // Listens on a free loopback port (the first time) and serves it on a thread.
  bool Up(std::string* error);
  // Closes the client's connection and the port; Up listens on the same port again.
  void Down();
  uint16_t Port() const { return port_; }

  // "none", a line fault ("noise-before", "noise-inside", "noise-after", "other-address",
  // "stale-write", "early-stray", "junk-after:MS", "cut-after:MS", "babble") or an instrument fault as the
  // simulator takes it ("silent", "late:100").
  bool SetFault(uint8_t address, const std::string& text, std::string* error);
  std::optional<uint16_t> Parameter(uint8_t address, int code) const { return bus_.Parameter(address, code); }
  // Sets a parameter as a write request would.
  void SetParameter(uint8_t address, uint8_t code, uint16_t value);

 private:
  void Serve();
  void ServeClient(transport::Transport& client);
  // The bytes that go back for `request`, after the instrument's delay; empty: silence. A
  // stray that goes at once ahead of them is put in `first` (and the delay left to Reply).
  std::vector<uint8_t> Answer(const sim::Request& request, std::vector<uint8_t>* first);
  // Sends the answer to `request`, and what its line fault adds around it; false when the client left.
  bool Reply(transport::Transport& client, const sim::Request& request);
  bool Babbling();
  std::vector<uint8_t> Noise(int least, int most);
  bool WaitOrStop(int milliseconds);

  sim::Bus bus_;
  std::vector<uint8_t> addresses_;
  std::mutex mutex_;  // faults, last replies, noise generator
  std::map<uint8_t, LineFault> faults_;
  std::map<uint8_t, int> junkAfterMs_;                           // junk-after: how long after the reply
  std::map<uint8_t, int> cutAfterMs_;                            // cut-after: how long after the request
  std::optional<std::chrono::steady_clock::time_point> junkAt_;  // when junk is due; serving thread only
  std::map<uint8_t, std::vector<uint8_t>> lastReplies_;
  std::map<uint8_t, bool> staleSent_;  // the last write of the instrument got the stale reply
  std::mt19937 noise_;
  transport::TcpListener listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

/*
 * Runs a bus scan, lists the instruments that answered and prints the command line that polls
 * them, saving a configuration on request. The list and the advice go to standard output, progress
 * and the interrupt notice to standard error, so redirected output holds only results. Steps run
 * in a fixed order, and the first failure ends the command with its exit code.
 */
#include "ScanCommand.h"

#include <cstdio>

#include <fmt/format.h>

#include "CommandLine.h"
#include "Console.h"
#include "OutputFile.h"

namespace bench {

namespace {

// Progress in place on a terminal (one line rewritten after a carriage return and padded with
// blanks, which every console honours), a line per finished pass otherwise.
ScanProgress ProgressOnStandardError() {
  const bool terminal = StderrIsTerminal();
  return [terminal](const std::string& link, int asked, int of, int answered, bool done) {
    if (terminal) {
      // The trailing blanks cover characters left over from a longer line before it.
      std::fprintf(stderr, "\rscanning %s: %d of %d addresses asked, %d answered   ", link.c_str(), asked, of,
                   answered);
      if (done) std::fputs("\n", stderr);
    } else if (done) {
      std::fprintf(stderr, "scanned %s: %d addresses asked, %d answered\n", link.c_str(), of, answered);
    }
    std::fflush(stderr);
  };
}

// Drops trailing zeros: 25.0 prints as 25 and 25.50 as 25.5.
std::string Number(double value) { return fmt::format("{:g}", value); }

}  // namespace

// `interrupted` is read without a null check, so callers must always pass a flag.
int RunScanCommand(const ScanPlan& plan, const std::string& save, const volatile std::sig_atomic_t* interrupted) {
  std::vector<FoundInstrument> found;
  const kalvera::Result<void> scanned = ScanBus(plan, ProgressOnStandardError(), interrupted, &found);
  // The leading line end moves off a progress line that may still be open. The interrupt alone
  // does not end the command; the scan's result decides below.
  if (*interrupted) std::fputs("\nkalvera-bench: scan interrupted; the list below is partial\n", stderr);
  std::string list;
  if (!found.empty()) {
    list += fmt::format("{:<8} {:>8} {:>8}  {}\n", "address", "PV", "SV", "link");
    for (const FoundInstrument& f : found)
      list += fmt::format("{:<8} {:>8} {:>8}  {}\n", f.address, Number(f.pv), Number(f.sv), f.transport);
  }
  // Written before the scan's result is checked, so instruments found ahead of a failure are still
  // shown.
  if (const kalvera::Result<void> written = WriteStandardOutput(list); !written)
    return Fail(kRunFailed, written.Error());
  if (!scanned) return Fail(kRunFailed, scanned.Error());
  if (found.empty()) return Fail(kRunFailed, "no instrument answered on " + plan.transport);

  const Settings settings = SettingsFor(found);
  std::string devices;
  for (const DeviceSetting& d : settings.devices)
    devices += " --device " + std::to_string(d.slot) + "=" + std::to_string(d.address);
  // Held back until saving is done, so a failed save prints no advice and the saved file is named
  // only once it is complete.
  std::string advice = fmt::format("\n{} instrument(s) answered; poll them with:\n  kalvera-bench --transport {}{}\n",
                                   settings.devices.size(), settings.transport, devices);
  if (!save.empty()) {
    OutputFile file;
    // A file that cannot be opened counts as bad input, while a later write or close failure
    // counts as a failed run.
    if (const kalvera::Result<void> opened = file.Open("--save", save); !opened) return Fail(kBadInput, opened.Error());
    if (const kalvera::Result<void> written = file.Write(ConfigurationText(settings)); !written)
      return Fail(kRunFailed, written.Error());
    // Closed explicitly, since the destructor would hide an error in writing the last bytes.
    if (const kalvera::Result<void> closed = file.Close(); !closed) return Fail(kRunFailed, closed.Error());
    advice += fmt::format("or with the configuration saved in {}:\n  kalvera-bench --config {}\n", save, save);
  }
  if (const kalvera::Result<void> written = WriteStandardOutput(advice); !written)
    return Fail(kRunFailed, written.Error());
  return kDone;
}

}  // namespace bench

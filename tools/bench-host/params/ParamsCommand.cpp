/*
 * Carries out the save, diff and restore jobs and turns their outcome into an exit code. Each job
 * checks the files it is given first, then calls Reach to load the driver and settle the line, and
 * reads through ReadInstruments with the settings Reach stored. Restore goes on to filter its
 * planned steps by that read and writes what differs. Progress and summaries go to standard error,
 * which keeps the tables and JSON on standard output clear of them. DefineParamsCommand has to run
 * before RunParamsCommand, which looks at the subcommand pointers it stores.
 */
#include "ParamsCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include <fmt/format.h>

#include "CommandLine.h"
#include "Console.h"
#include "DriverModule.h"
#include "OutputFile.h"
#include "OwnSimulator.h"
#include "ParameterDiff.h"
#include "ParameterFile.h"
#include "ParameterRead.h"
#include "ParameterRestore.h"

namespace bench {

namespace {

// The options of the bench host that a parameter job uses: where the line is, which devices,
// the request timing and the trace. Every other one would do nothing and is refused.
const std::set<std::string> kLinkOptions = {"--help",       "--version",   "--config",        "--transport",
                                            "--port",       "--baud",      "--framing",       "--device",
                                            "--timeout",    "--interval",  "--read-retry",    "--write-retry",
                                            "--lost-after", "--trace-dir", "--trace-max-size"};

// These exit codes describe what Save, Diff and Restore return below, so a changed return there
// needs a change here.
const char* const kFooter =
    "\nThe devices are the configured ones (--device, --config); without --port, --transport or --config\n"
    "  the bench host's own simulated instruments. Each device's 200 codes are read in one round of\n"
    "  200 requests, about 4 s a device at 9600 baud; progress goes to standard error.\n"
    "\nA parameter file holds values as the driver reads them: a parameter above 9999 reads as\n"
    "  value - 65536, so a restore writes a saved -55536 as 10000, and says so.\n"
    "\nExit codes:\n"
    "  0  done: the file is saved with every code, the comparison is printed, every differing code\n"
    "     is written and read back (or listed, with --dry-run)\n"
    "  1  failure while running: a code got no value (save: recorded as missing in the file), a write\n"
    "     not confirmed (the restore stops there and reports), Ctrl-C, the line or a file failing\n"
    "  2  bad input: a parameter file that cannot be used (its path and line are named), a device not in\n"
    "     the file, an address that is not the file's without --force, a value the driver cannot write\n";

// The instruments a job reads or writes: the line named, or the bench host's own simulated
// ones. The driver is loaded for its description and its register list.
struct Instruments {
  // The transport in here stays empty until Reach has succeeded; Diff uses that to tell whether
  // the instruments have been reached.
  Settings settings;
  bool simulated = false;
  // Filled only when no line is named. The settings then carry its transport, so this struct has
  // to outlive the channels opened with them.
  OwnSimulator own;
  DriverModule driver;
};

// The devices a job works on, in slot order: the configured ones, or the simulated ones when no
// line is named.
std::vector<DeviceSetting> DevicesOf(const Settings& settings) {
  // The default devices stand in only when neither a line nor a device is given. With devices but
  // no line, the given ones are simulated.
  std::vector<DeviceSetting> devices =
      settings.transport.empty() && settings.devices.empty() ? DefaultDevices() : settings.devices;
  // Slot order here becomes the order of reading, of the devices in a saved set and of the writes
  // of a restore.
  std::sort(devices.begin(), devices.end(),
            [](const DeviceSetting& a, const DeviceSetting& b) { return a.slot < b.slot; });
  return devices;
}

// Loads the driver and reaches the instruments, starting the simulated ones when no line is
// named; `doing` goes into the line that says so.
kalvera::Result<void> Reach(const char* doing, Settings settings, Instruments* instruments) {
  if (kalvera::Result<void> loaded = instruments->driver.Load(); !loaded) return loaded;
  // Settled before the simulator starts, so that it is started with the same devices the job will
  // then address.
  settings.devices = DevicesOf(settings);
  // Has to be noted before the simulator's transport is filled in below, after which both cases
  // look alike.
  instruments->simulated = settings.transport.empty();
  if (instruments->simulated) {
    if (kalvera::Result<void> started = StartOwnSimulator(settings.devices, false, &instruments->own); !started)
      return started;
    settings.transport = instruments->own.transport;
    SaySimulated(doing, settings.devices);
  }
  // Stored last, so a failed start leaves the caller's settings without a transport.
  instruments->settings = std::move(settings);
  return {};
}

// Progress in place on a terminal, a line per device otherwise.
ReadProgress ProgressOnStandardError() {
  const bool terminal = StderrIsTerminal();
  return [terminal](const DeviceSetting& d, int read, int of, bool done, double seconds) {
    const std::string what = fmt::format("slot {} (address {}): {} of {} codes", d.slot, d.address, read, of);
    // The carriage return makes each report overwrite the one before it, and the newline comes
    // only with the last. Off a terminal just the final report of a device is printed, so a log
    // gets one line instead of one per step.
    if (terminal) std::fprintf(stderr, "\rreading %s   %s", what.c_str(), done ? "\n" : "");
    if (!terminal && done) std::fprintf(stderr, "read %s in %.1f s\n", what.c_str(), seconds);
    // A progress line has no newline until the device is done, so it could otherwise sit in a
    // buffer.
    std::fflush(stderr);
  };
}

// Reads the codes `codes_of` gives for each device; fails with one line naming the device.
template <class Codes>
kalvera::Result<ParameterSet> ReadInstruments(const Instruments& instruments, Codes codes_of,
                                              const volatile std::sig_atomic_t* interrupted) {
  ParameterSet set;
  // Diff recognises a side read from the instruments by this name, so the two places must change
  // together.
  set.name = "live";
  set.simulated = instruments.simulated;
  for (const DeviceSetting& device : instruments.settings.devices) {
    // Slot and address are set up front so that a device with no codes to read still gets its
    // entry in the set, with no values and without a channel being opened for it.
    DeviceParameters read;
    read.slot = device.slot;
    read.address = device.address;
    const std::vector<int> codes = codes_of(device);
    if (!codes.empty()) {
      kalvera::Result<DeviceParameters> got = ReadDeviceParameters(
          instruments.settings, device, codes, instruments.driver.Describe(), ProgressOnStandardError(), interrupted);
      // One device that cannot be read ends the whole job's read: the devices already read are
      // dropped with the set.
      if (!got) return Unexpected(fmt::format("slot {} (address {}): {}", device.slot, device.address, got.Error()));
      read = std::move(*got);
    }
    set.devices.push_back(std::move(read));
  }
  return set;
}

// "0-4, 7, 9-199".
std::string CodeRanges(const std::vector<int>& codes) {
  std::string text;
  // Each pass takes one run of consecutive codes, from i to j. For 0, 1, 2, 3, 4, 7 the first pass
  // stops at j = 4 and adds "0-4", the next starts at i = 5 and adds ", 7". The codes must be
  // ascending and without repeats, or a run is split.
  for (size_t i = 0; i < codes.size();) {
    size_t j = i;
    while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(codes[i]) + (j > i ? "-" + std::to_string(codes[j]) : "");
    i = j + 1;
  }
  return text;
}

// The codes without a value, by device and reason: "slot 2 (address 9) codes 0-199: why".
std::string MissingCodes(const ParameterSet& set, size_t* count) {
  std::string text;
  *count = 0;
  for (const DeviceParameters& d : set.devices) {
    // Grouping by reason lets a silent device show as one range, such as 0-199, in place of 200
    // equal messages. The count still adds up single codes, and a code missing on two devices
    // counts twice.
    std::map<std::string, std::vector<int>> by_reason;
    for (const auto& [code, why] : d.missing) by_reason[why].push_back(code);
    for (const auto& [why, codes] : by_reason) {
      *count += codes.size();
      text += fmt::format("{}slot {} (address {}) code{} {}: {}", text.empty() ? "" : "; ", d.slot, d.address,
                          codes.size() == 1 ? "" : "s", CodeRanges(codes), why);
    }
  }
  return text;
}

int Save(const ParamsOptions& o, Settings settings, const volatile std::sig_atomic_t* interrupted) {
  const auto start = std::chrono::steady_clock::now();
  ParameterFileWriter file;
  // Opened before the instruments are reached, so that a path that cannot be used ends the job as
  // bad input before any device is polled.
  if (const kalvera::Result<void> made = file.Open(o.file); !made) return Fail(kBadInput, made.Error());
  Instruments instruments;
  if (const kalvera::Result<void> reached = Reach("reading", std::move(settings), &instruments); !reached)
    return Fail(kRunFailed, reached.Error());
  kalvera::Result<ParameterSet> read = ReadInstruments(
      instruments, [](const DeviceSetting&) { return AllParameterCodes(); }, interrupted);
  if (!read) return Fail(kRunFailed, read.Error() + "; " + o.file + " is not written");
  const ParameterSet set = std::move(*read);
  // Committed only once every device has been read. Codes without a value do not hold the file
  // back: they are in the set as missing, and the exit code tells of them afterwards.
  if (const kalvera::Result<void> written = file.Commit(set); !written) return Fail(kRunFailed, written.Error());
  size_t missing = 0;
  const std::string which = MissingCodes(set, &missing);
  std::fprintf(stderr, "kalvera-bench: %zu device%s saved to %s in %.1f s\n", set.devices.size(),
               set.devices.size() == 1 ? "" : "s", o.file.c_str(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (missing > 0)
    return Fail(kRunFailed,
                fmt::format("no value for {} code{}, saved as missing: {}", missing, missing == 1 ? "" : "s", which));
  return kDone;
}

int Diff(const ParamsOptions& o, Settings settings, const volatile std::sig_atomic_t* interrupted) {
  ParameterSet sides[2];
  const std::string* names[2] = {&o.a, &o.b};
  // Files are loaded in a pass of their own, ahead of the instruments. With A given as - and B as
  // an unusable file, the job then fails at once and not after a full read of A.
  for (int i = 0; i < 2; ++i) {
    if (*names[i] == "-") continue;
    kalvera::Result<ParameterSet> loaded = LoadParameterFile(*names[i]);
    if (!loaded) return Fail(kBadInput, loaded.Error());
    sides[i] = std::move(*loaded);
  }
  Instruments instruments;
  for (int i = 0; i < 2; ++i) {
    if (*names[i] != "-") continue;
    // True only the first time round. When both sides are -, the instruments are reached once and
    // read twice, which compares two successive reads.
    if (instruments.settings.transport.empty()) {
      if (const kalvera::Result<void> reached = Reach("reading", settings, &instruments); !reached)
        return Fail(kRunFailed, reached.Error());
    }
    kalvera::Result<ParameterSet> read = ReadInstruments(
        instruments, [](const DeviceSetting&) { return AllParameterCodes(); }, interrupted);
    if (!read) return Fail(kRunFailed, read.Error());
    sides[i] = std::move(*read);
  }
  const std::vector<DeviceDifference> differences = CompareParameters(sides[0], sides[1]);
  const std::string text = o.format == "json" ? DifferenceJson(differences, sides[0].name, sides[1].name)
                                              : DifferenceTable(differences, sides[0].name, sides[1].name);
  // Printed before the missing codes are looked at, so the comparison is there even when the job
  // then ends as failed.
  if (const kalvera::Result<void> written = WriteStandardOutput(text); !written)
    return Fail(kRunFailed, written.Error());
  for (const ParameterSet& side : sides) {
    size_t missing = 0;
    const std::string which = MissingCodes(side, &missing);
    // Codes recorded as missing in a file do not fail the comparison; only codes the instruments
    // gave no value for in this run do. The first such side ends the job, so a second one is not
    // named.
    if (missing > 0 && side.name == "live")
      return Fail(kRunFailed, fmt::format("no value for {} code{} of the instruments: {}", missing,
                                          missing == 1 ? "" : "s", which));
  }
  return kDone;
}

// The steps of the restore for `devices`, every value checked by the driver's register list;
// 0, or the exit code after the error line.
int PlanRestore(const ParamsOptions& o, const ParameterSet& file, const std::vector<DeviceSetting>& devices,
                const std::vector<RegisterRange>& registers, std::vector<RestoreStep>* steps) {
  for (const DeviceSetting& device : devices) {
    const DeviceParameters* saved = FindSlot(file, device.slot);
    if (!saved) {
      std::string slots;
      for (const DeviceParameters& d : file.devices) slots += (slots.empty() ? "" : ", ") + std::to_string(d.slot);
      return Fail(kBadInput, fmt::format("{} holds no device in slot {} (it holds slot{} {})", o.file, device.slot,
                                         file.devices.size() == 1 ? "" : "s", slots.empty() ? "none" : slots));
    }
    // With --force the steps carry the configured device, so the writes go to its address and the
    // saved one is ignored.
    if (saved->address != device.address && !o.force)
      return Fail(kBadInput,
                  fmt::format("{}:{}: slot {} was saved from address {}, and the device in slot {} is at "
                              "address {}: --force restores it there",
                              o.file, saved->line, device.slot, saved->address, device.slot, device.address));
    // Steps of all devices collect in one list, and the first value that cannot be written refuses
    // the whole restore, including devices already planned.
    if (const kalvera::Result<void> planned = PlanDeviceRestore(*saved, device, o.file, registers, steps); !planned)
      return Fail(kBadInput, planned.Error());
  }
  // The two mismatches are treated differently: a configured device the file lacks is an error
  // above, while a slot found only in the file gets a notice and is skipped. The notice comes only
  // after every device has been planned.
  for (const DeviceParameters& d : file.devices) {
    const bool configured =
        std::any_of(devices.begin(), devices.end(), [&d](const DeviceSetting& c) { return c.slot == d.slot; });
    if (!configured)
      std::fprintf(stderr, "kalvera-bench: slot %d of %s is not configured: left as it is\n", d.slot, o.file.c_str());
  }
  return 0;
}

int Restore(const ParamsOptions& o, Settings settings, const volatile std::sig_atomic_t* interrupted) {
  const auto start = std::chrono::steady_clock::now();
  kalvera::Result<ParameterSet> loaded = LoadParameterFile(o.file);
  if (!loaded) return Fail(kBadInput, loaded.Error());
  const ParameterSet file = std::move(*loaded);
  // Every value is checked before the line is reached, with the driver's register list.
  std::vector<RestoreStep> steps;
  {
    // A driver of its own just for the register list. The scope ends it before Reach loads the one
    // that serves the reads.
    DriverModule driver;
    if (const kalvera::Result<void> loaded = driver.Load(); !loaded) return Fail(kRunFailed, loaded.Error());
    // The settings are still whole here and are moved only into Reach, which derives the device
    // list in the same way. The planned steps therefore name the devices that are then read and
    // written.
    if (const int code = PlanRestore(o, file, DevicesOf(settings), driver.Registers(), &steps)) return code;
  }
  Instruments instruments;
  if (const kalvera::Result<void> reached = Reach("restoring", std::move(settings), &instruments); !reached)
    return Fail(kRunFailed, reached.Error());
  // Only codes with a planned step are read, so a file with 12 values for a device costs 12
  // requests and not 200. A device without steps gives an empty list, which ReadInstruments skips.
  const auto planned_codes = [&steps](const DeviceSetting& device) {
    std::vector<int> codes;
    for (const RestoreStep& s : steps) {
      if (s.device.slot == device.slot) codes.push_back(s.code);
    }
    return codes;
  };
  kalvera::Result<ParameterSet> read = ReadInstruments(instruments, planned_codes, interrupted);
  if (!read) return Fail(kRunFailed, read.Error() + "; nothing was written");
  const ParameterSet live = std::move(*read);
  std::vector<RestoreStep> writes;
  // Going by the devices just read keeps the writes grouped by slot. Steps are matched by slot
  // because the list in `steps` mixes all devices, and DifferingSteps looks values up by code
  // alone: slot 1's code 7 must not be compared with slot 2's.
  for (const DeviceParameters& now : live.devices) {
    std::vector<RestoreStep> of_device;
    for (const RestoreStep& s : steps) {
      if (s.device.slot == now.slot) of_device.push_back(s);
    }
    // The returned list lives until the loop ends, so its steps can be moved out.
    for (RestoreStep& s : DifferingSteps(of_device, now)) writes.push_back(std::move(s));
  }
  // Comes before the dry run, which therefore prints no table either when nothing differs.
  if (writes.empty()) {
    std::fprintf(stderr, "kalvera-bench: nothing to write: the instruments hold every value of %s\n", o.file.c_str());
    return kDone;
  }
  // The live read has already been made, so the listing shows what the instruments hold now and
  // leaves out codes that already match.
  if (o.dry_run) {
    if (const kalvera::Result<void> written = WriteStandardOutput(RestoreTable(PlannedRestore(writes))); !written)
      return Fail(kRunFailed, written.Error());
    std::fprintf(stderr, "kalvera-bench: --dry-run: %zu code%s would be written, nothing was\n", writes.size(),
                 writes.size() == 1 ? "" : "s");
    return kDone;
  }

  size_t made = 0;
  // The callback counts attempts and not successes: if the third of five writes fails, the last
  // progress line starts with "3/5".
  const RestoreReport report = RunRestore(
      instruments.settings, writes,
      [&made, &writes](const RestoreStep&, const WriteOutcome& outcome) {
        std::fprintf(stderr, "%zu/%zu %s\n", ++made, writes.size(), outcome.message.c_str());
      },
      interrupted);
  // The table goes out before the outcome is judged, so after a failure or Ctrl-C it still shows
  // which codes were written and which were left.
  if (const kalvera::Result<void> written = WriteStandardOutput(RestoreTable(report)); !written)
    return Fail(kRunFailed, written.Error());
  const size_t written = report.Count(StepState::Written), left = report.Count(StepState::Left);
  if (report.Count(StepState::Failed) > 0) {
    // RunRestore stops at the first failure, so there is at most one to find. If the third of five
    // writes fails, the message gives its reason with 2 written and 2 left.
    const auto failed = std::find(report.states.begin(), report.states.end(), StepState::Failed);
    return Fail(kRunFailed,
                fmt::format("the restore stopped at its first failed write: {}; {} written, {} left",
                            report.results[static_cast<size_t>(failed - report.states.begin())], written, left));
  }
  if (report.interrupted)
    return Fail(kRunFailed,
                fmt::format("the restore was interrupted after a confirmed write: {} written, {} left", written, left));
  std::fprintf(stderr, "kalvera-bench: %zu code%s of %s written and read back in %.1f s\n", written,
               written == 1 ? "" : "s", o.file.c_str(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return kDone;
}

}  // namespace

void DefineParamsCommand(CLI::App* app, ParamsOptions* o) {
  CLI::App* params = app->add_subcommand("params",
                                         "parameter backup: save, compare and restore codes 0..199 of the "
                                         "devices (kalvera-bench params --help)");
  params->footer(kFooter);
  // Exactly one job has to follow: `params` alone is a usage error, as are two jobs together. This
  // also lets save and restore share o->file, since only one of them can fill it.
  params->require_subcommand(1);
  // Options that `params` does not know are handed up to the main command, so --port may also
  // stand after `params`.
  params->fallthrough();
  // A file named by an absolute posix path ("/srv/backup.json", as under Wine) is a file, not an
  // option of the Windows style.
  params->allow_windows_style_options(false);
  // Only options that exist by now are seen. An option added to the bench host later is refused
  // together with `params` until its name is put into kLinkOptions.
  for (CLI::Option* option : app->get_options()) {
    if (!kLinkOptions.count(option->get_name())) params->excludes(option);
  }

  o->save = params->add_subcommand("save", "read every parameter of each device into FILE");
  o->save->add_option("FILE", o->file, "the parameter file to write (JSON)")->required()->check(CheckNotBlank);
  o->diff = params->add_subcommand("diff", "the codes that differ between A and B, per device");
  o->diff->add_option("A", o->a, "a parameter file, or - for the instruments")->required()->check(CheckNotBlank);
  o->diff->add_option("B", o->b, "a parameter file, or - for the instruments")->required()->check(CheckNotBlank);
  o->diff->add_option("--format", o->format, "table (the default) or json")->check(CLI::IsMember({"table", "json"}));
  o->restore = params->add_subcommand(
      "restore", "write the codes of FILE that differ from the instruments, each read back, in code order");
  o->restore->add_option("FILE", o->file, "a parameter file that params save wrote")->required()->check(CheckNotBlank);
  o->restore->add_flag("--dry-run", o->dry_run, "list the writes and make none");
  o->restore->add_flag("--force", o->force, "restore a device although its address is not the one in FILE");
  // Needed on each job as well as on `params`: in `params save FILE --port X` the option climbs
  // from the job to `params` and from there to the main command.
  for (CLI::App* job : {o->save, o->diff, o->restore}) job->fallthrough();
}

bool ParamsChosen(const ParamsOptions& o) {
  // The three pointers are set together, so testing one covers them all when the command was not
  // defined.
  return o.save && (o.save->parsed() || o.diff->parsed() || o.restore->parsed());
}

int RunParamsCommand(const ParamsOptions& o, Settings settings, const volatile std::sig_atomic_t* interrupted) {
  // A file holds each instrument once, and a restore writes each once.
  std::map<int, int> slot_of;
  // Two configured slots must not share an address. With slots 1 and 3 both at address 5, the
  // second emplace inserts nothing and returns the entry of slot 1, so the error can name both
  // slots.
  for (const DeviceSetting& d : settings.devices) {
    const auto [at, first] = slot_of.emplace(d.address, d.slot);
    if (!first)
      return Fail(kBadInput, fmt::format("slots {} and {} are both address {}: a parameter job takes each instrument "
                                         "once",
                                         at->second, d.slot, d.address));
  }
  if (o.save->parsed()) return Save(o, std::move(settings), interrupted);
  if (o.diff->parsed()) return Diff(o, std::move(settings), interrupted);
  // Restore is taken as what remains, and the pointers above are used without a null test, so call
  // this only when ParamsChosen has answered true.
  return Restore(o, std::move(settings), interrupted);
}

}  // namespace bench

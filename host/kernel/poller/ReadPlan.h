// The reads of a scan, as few as the replies allow. Every read reply carries its instrument's
// live values, so a read of live values only needs no request of its own where another read of
// the same device is planned. When tags are built in turn, such a read rides on a command held
// already (the merge rule of KernelCommand); this pass folds those built before any other read
// of their device into the first one of it, so that the plan does not depend on the tags' order.
// Reads have scan periods: a read rides only on one scanned at least as often. One whose device
// has only reads scanned less often keeps its request, and goes without it in the rounds in
// which one of those is answered (the kernel's poll decides that round by round).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KernelCommand.h"
#include "KernelCommandList.h"

namespace poller {

// The merge rule of held commands when reads have scan periods: a command takes only reads of
// its own request, and reads of live values ride by the plan below, which weighs the periods.
bool TakesOnlyItsOwnRequest(KernelCommand& self, ICommand* other);

// What becomes of a read.
enum class Fold {
  kKept,             // sent in every round it is due
  kFolded,           // its tags moved onto another read: no longer needed
  kRidesWhenShared,  // of live values only, beside slower reads of its device
};

// Moves the tags of each command that reads only live values onto the first command of
// `reads` (in order) of the same device that reads something else and whose scan period
// (`everyMs`, by index; 0 is every round, the most often) is at most its own.
std::vector<Fold> FoldLiveValueReads(const std::vector<KernelCommand*>& reads, const std::vector<int32_t>& everyMs);

// The same over a kernel's reads (anything with the members `command` holding a KernelCommand,
// `everyMs` and `ridesWhenShared`): drops the folded ones, lists the rest in `listed`, those
// that ride when shared after the others, each part in its order.
template <typename Read>
void FoldLiveValueReads(std::vector<Read>& reads, KernelCommandList& listed) {
  std::vector<KernelCommand*> commands;
  std::vector<int32_t> everyMs;
  for (const Read& read : reads) {
    commands.push_back(read.command.Get());
    everyMs.push_back(read.everyMs);
  }
  const std::vector<Fold> folds = FoldLiveValueReads(commands, everyMs);
  std::vector<Read> planned;
  for (const Fold kind : {Fold::kKept, Fold::kRidesWhenShared}) {
    for (size_t i = 0; i < reads.size(); ++i) {
      if (folds[i] != kind) continue;
      planned.push_back(reads[i]);
      planned.back().ridesWhenShared = kind == Fold::kRidesWhenShared;
    }
  }
  reads = std::move(planned);
  listed.Clear();
  for (const Read& read : reads) listed.Add(read.command.Get());
}

}  // namespace poller

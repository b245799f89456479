// The reads of a scan, as few as the replies allow. Every read reply carries its instrument's
// live values, so a read of live values only needs no request of its own where another read of
// the same device is planned. When tags are built in turn, such a read rides on a command held
// already (the merge rule of KernelCommand); this pass folds those built before any other read
// of their device into the first one of it, so that the plan does not depend on the tags' order.
#pragma once
#include <cstddef>
#include <vector>

#include "KernelCommand.h"
#include "KernelCommandList.h"

namespace poller {

// Moves the tags of each command that reads only live values onto the first command of
// `reads` (in order) of the same device that reads something else. Answers, per command,
// whether it was folded away and is no longer needed.
std::vector<bool> FoldLiveValueReads(const std::vector<KernelCommand*>& reads);

// The same over a kernel's reads (anything with a `command` member holding a KernelCommand):
// drops the folded ones and lists the rest in `listed`, in their order.
template <typename Read>
void FoldLiveValueReads(std::vector<Read>& reads, KernelCommandList& listed) {
  std::vector<KernelCommand*> commands;
  for (const Read& read : reads) commands.push_back(read.command.Get());
  const std::vector<bool> folded = FoldLiveValueReads(commands);
  size_t kept = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (!folded[i]) reads[kept++] = reads[i];
  }
  reads.erase(reads.begin() + static_cast<std::ptrdiff_t>(kept), reads.end());
  listed.Clear();
  for (const Read& read : reads) listed.Add(read.command.Get());
}

}  // namespace poller

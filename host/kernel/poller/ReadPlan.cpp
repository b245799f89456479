#include "ReadPlan.h"

namespace poller {

std::vector<bool> FoldLiveValueReads(const std::vector<KernelCommand*>& reads) {
  std::vector<bool> folded(reads.size(), false);
  for (size_t i = 0; i < reads.size(); ++i) {
    KernelCommand& rider = *reads[i];
    if (!rider.ReadsOnlyLiveValues()) continue;
    for (KernelCommand* carrier : reads) {
      if (carrier->IsWrite() || carrier->ReadsOnlyLiveValues() || !KernelCommand::SameDevice(*carrier, rider)) continue;
      for (int32_t t = 0; t < rider.TagCount(); ++t) carrier->AddTag(rider.Tag(t));
      folded[i] = true;
      break;
    }
  }
  return folded;
}

}  // namespace poller

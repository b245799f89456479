/*
 * Decides which reads of live values need no request of their own, by moving their tags onto
 * another read of the same device.
 */
#include "ReadPlan.h"

namespace poller {

bool TakesOnlyItsOwnRequest(KernelCommand& self, ICommand* other) {
  const KernelCommand* peer = KernelCommand::From(other);
  return peer && !self.IsWrite() && !peer->IsWrite() && self.HasRequest(0) && peer->HasRequest(0) &&
         self.Request(0) == peer->Request(0);
}

std::vector<Fold> FoldLiveValueReads(const std::vector<KernelCommand*>& reads, const std::vector<int32_t>& everyMs) {
  std::vector<Fold> folds(reads.size(), Fold::kKept);
  for (size_t i = 0; i < reads.size(); ++i) {
    KernelCommand& rider = *reads[i];
    if (!rider.ReadsOnlyLiveValues()) continue;
    for (size_t c = 0; c < reads.size(); ++c) {
      KernelCommand& carrier = *reads[c];
      if (carrier.IsWrite() || carrier.ReadsOnlyLiveValues() || !KernelCommand::SameDevice(carrier, rider)) continue;
      // A slower carrier only marks the rider, and the search goes on: a rider at 1000 ms beside
      // carriers at 5000 and 1000 ends folded into the second.
      if (everyMs[c] > everyMs[i]) {
        folds[i] = Fold::kRidesWhenShared;
        continue;
      }
      for (int32_t t = 0; t < rider.TagCount(); ++t) carrier.AddTag(rider.Tag(t));
      folds[i] = Fold::kFolded;
      break;
    }
  }
  return folds;
}

}  // namespace poller

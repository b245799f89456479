#include "config/Define.h"

#include <cstring>

#include "config/ConstDef.h"
#include "config/SerialParam.h"
#include "platform/callconv.h"

// Fills a fresh block with the defaults of a new channel. A null block is left alone.
KEXPORT void KSTDCALL FullPDB(void* block) {
  if (!block) return;
  PDB& pdb = *static_cast<PDB*>(block);
  std::memset(&pdb, 0, sizeof(PDB));
  pdb.Option1 = 1;
  std::memcpy(pdb.CommSettings, SerialDefaults, sizeof(SerialDefaults));
  pdb.Interval = DefaultInterval;
  pdb.Timeout = static_cast<uint16_t>(DefaultTimeout);
  pdb.WriteRetry = DefaultWriteRetry;
  pdb.ReadRetry = DefaultReadRetry;
  for (DeviceEntry& slot : pdb.Devices) {
    slot.DevParam1 = 80;
    slot.DevParam2 = 32;
    slot.DevParam3 = 8;
    slot.DevParam4 = 49;
  }
}

KEXPORT int32_t KSTDCALL GetPDBLen() { return kPdbSize; }

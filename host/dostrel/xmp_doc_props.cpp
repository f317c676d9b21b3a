// Stand-in for the host's XMP reader.
#include "filter/abi.h"

extern "C" __attribute__((visibility("default"))) int32_t XMPSPutDocPropsImp(HostIo*, SoRoutine*, uint64_t,
                                                                            uint64_t) {
    return 0;
}

// dostrel where no XMP parser is built (PNGF_FILTER_ONLY: no expat, as on Windows):
// a host library that has no XMP reader. It reads nothing from the stream it is
// given and reports no property; the filter brackets the call with its two tags and
// closes the stream after it, as always. The result, which the filter does not use,
// is 1, the reader's "not all reported" (host/dostrel/xmp_doc_props.cpp).
#include "filter/abi.h"
#include "host/host_library.h"

extern "C" PNGF_HOST_LIBRARY_EXPORT int32_t XMPSPutDocPropsImp(HostIo*, SoRoutine*, uint64_t, uint64_t) {
    return 1;
}

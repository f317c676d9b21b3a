// The filter's VwGetInfo answers, one line per id.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "tools/exit_codes.h"

// Asks getInfo for each id in the range and prints the answer by the id's type; a refused id is
// reported and passed over, so the command returns kExitDecoded whatever the filter answers.
int RunFilterInfo(const Options&, FilterDriver& driver) {
    const FilterApi& api = driver.api();
    static const char* const meaning[PNGF_INFO_ID_LAST + 1] = {
        "",     "save record size", "", "", "", "", "", "interface version", "build date", "build time",
        "",     "",                 "", "",
    };
    for (uint16_t id = PNGF_INFO_ID_FIRST; id <= PNGF_INFO_ID_LAST; ++id) {
        // Cleared for each id, so an answer shorter than the value read below leaves zeros, not
        // the previous id's bytes.
        unsigned char answer[32] = {};
        uint32_t ok = api.getInfo(answer, id);
        const char* note = meaning[id][0] ? meaning[id] : nullptr;
        std::printf("info %u: ", id);
        if (!ok) {
            std::printf("(refused)\n");
            continue;
        }
        if (id == PNGF_INFO_BUILD_DATE || id == PNGF_INFO_BUILD_TIME) {
            // Ends the string even if the answer filled all 32 bytes.
            answer[sizeof answer - 1] = 0;
            std::printf("\"%s\"", reinterpret_cast<char*>(answer));
        } else if (id >= 12) {  // PNGF_INFO_WORD_BYTES
            uint32_t v;
            std::memcpy(&v, answer, 4);
            std::printf("0x%08x", v);
        } else {
            uint16_t v;
            std::memcpy(&v, answer, 2);
            std::printf("%u", v);
        }
        std::printf(note ? "  (%s)\n" : "\n", note);
    }
    return kExitDecoded;
}

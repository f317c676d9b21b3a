/*
 * Loads test images from two source-tree folders into memory. Names are sorted because readdir
 * gives no fixed order, so the inputs come in the same order on each run.
 */
#include "tests/support/test_inputs.h"

#include <dirent.h>

#include <algorithm>

std::vector<std::string> FileNamesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n[0] != '.') names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<TestInput> ValidSuiteAndGoldenInputs() {
    std::vector<TestInput> inputs;
    const std::string suite = PNGSUITE_DIR;
    // The length check comes before compare, whose offset n.size() - 4 would wrap for shorter
    // names.
    for (const std::string& n : FileNamesIn(suite))
        if (n[0] != 'x' && n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
            inputs.push_back({n.substr(0, n.size() - 4), ReadFileBytes(suite + "/" + n)});
    const std::string golden = std::string(SOURCE_DIR) + "/tests/data/golden/inputs";
    for (const std::string& n : FileNamesIn(golden)) inputs.push_back({n, ReadFileBytes(golden + "/" + n)});
    return inputs;
}

// The files the suites read from the source tree.
#pragma once

#include <string>
#include <vector>

#include "tests/support/png_builder.h"

// The names in a folder, sorted, without hidden files.
std::vector<std::string> FileNamesIn(const std::string& dir);

struct TestInput {
    std::string name;  // PngSuite's without ".png"; the golden inputs' as they are
    Bytes bytes;
};

// The valid PngSuite files (not x*), then the golden inputs.
std::vector<TestInput> ValidSuiteAndGoldenInputs();

/*
 * Copies the parsed options into the settings for driving a file, and writes a file's problem to
 * stderr as one line.
 */
#include <cstdio>

#include "tools/commands.h"

DriveSettings SettingsFrom(const Options& o) {
    DriveSettings s;
    s.rowsPerCall = o.rowsPerCall;
    s.breakAfterSection = o.breakAfterSection;
    s.resumeCheck = o.resumeCheck;
    s.maxPixels = o.maxPixels;
    s.fileFlags = XmpFlags(o.xmp);
    return s;
}

void PrintProblem(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "pnghost: %s: %s\n", file.c_str(), message.c_str());
}

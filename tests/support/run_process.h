// Runs a program as a child process and collects its exit code and output.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // -1: the program could not be started or did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);
// TEST_BIN_DIR "/pnghost" with the given arguments.
ProcessResult RunPnghost(const std::vector<std::string>& args);
// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir();
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& path);
// Removes a folder and everything in it.
void RemoveTree(const std::string& path);

// A temporary folder that goes away with its scope.
struct ScopedTempDir {
    std::string path = MakeTempDir();
    ScopedTempDir() = default;
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    ~ScopedTempDir() { RemoveTree(path); }
};
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// pnghost as a child process with the standard streams a test sets up: standard
// input from bytes or a file, standard output into a file of the test's choosing
// (/dev/full among them), standard error onto a terminal, SIGPIPE ignored, extra
// environment. For what RunPnghost (tests/support/run_process.h) does not set up.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

struct ChildSetup {
    std::vector<std::string> args;
    std::string stdinPath = "/dev/null";  // used unless stdinBytes is set
    const std::string* stdinBytes = nullptr;  // written into a pipe
    std::string stdoutPath;  // empty: collected into ProcessResult::out
    int stderrFd = -1;       // -1: collected into ProcessResult::err
    bool ignoreSigpipe = false;
    std::vector<std::string> env;  // NAME=VALUE set for the child
    // Called in the parent once the child runs, with its pid (e.g. to signal it).
    std::function<void(pid_t)> whileRunning;
    // Called in the child just before pnghost is started (e.g. to restrict it).
    std::function<void()> beforeExec;
};

inline std::string SlurpFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline ProcessResult RunChild(const ChildSetup& c) {
    ScopedTempDir tmp;
    const std::string outPath = c.stdoutPath.empty() ? tmp.path + "/stdout" : c.stdoutPath;
    const std::string errPath = tmp.path + "/stderr";
    int in[2] = {-1, -1};
    if (c.stdinBytes && pipe(in) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        int inFd = c.stdinBytes ? in[0] : open(c.stdinPath.c_str(), O_RDONLY);
        int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = c.stderrFd >= 0 ? c.stderrFd : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (inFd < 0 || outFd < 0 || errFd < 0) _exit(127);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (c.stdinBytes) close(in[1]);
        if (c.ignoreSigpipe) signal(SIGPIPE, SIG_IGN);
        for (const std::string& e : c.env) putenv(const_cast<char*>(e.c_str()));
        if (c.beforeExec) c.beforeExec();
        std::vector<std::string> all = {std::string(TEST_BIN_DIR) + "/pnghost"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (c.stdinBytes) {
        close(in[0]);
        void (*old)(int) = signal(SIGPIPE, SIG_IGN);  // a child that stops reading is no failure here
        for (size_t done = 0; done < c.stdinBytes->size();) {
            const ssize_t n = write(in[1], c.stdinBytes->data() + done, c.stdinBytes->size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(in[1]);
        signal(SIGPIPE, old);
    }
    if (c.whileRunning) c.whileRunning(pid);
    ProcessResult r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (c.stdoutPath.empty()) r.out = SlurpFile(outPath);
    if (c.stderrFd < 0) r.err = SlurpFile(errPath);
    return r;
}

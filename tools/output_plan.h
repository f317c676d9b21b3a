// Where each input of a decode goes, decided and checked before anything is written:
// no two inputs may take one output name, and no output may be one of the inputs.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tools/options.h"
#include "tools/output_file.h"

struct OutputTarget {
    std::string input;
    std::string output;  // a path, or kStdoutName
    ImageFormat format;  // Png or Pam
    // What the plan's check saw of both, so that the file's own work need not look
    // again: the input's stat (when inputSeen), the output's lstat (when outputLooked).
    bool inputSeen = false, outputLooked = false;
    struct stat inputStat {};
    LstatSeen outputSeen;
};

struct OutputPlan {
    std::vector<OutputTarget> targets;  // in input order
    std::string folder;                 // the folder to create first; empty for one file
};

// False with the message of a usage error (exit 2); the plan is then empty.
bool PlanOutputs(const Options& options, OutputPlan* plan, std::string* error);
// Creates the plan's folder when it is missing; false with a message.
bool MakeOutputFolder(const OutputPlan& plan, std::string* error);

/*
 * Turns the parsed options into a list of input, output and format triples, and refuses the whole
 * command before any output is opened if that list is unusable. PlanOutputs chooses between folder
 * naming and a single named output, then runs two checks over the finished list: one compares
 * output names as text, the other asks the file system which files they are. The second check
 * stores its stat results in the targets for later use. MakeOutputFolder is a separate step that
 * works from a finished plan, so planning itself creates nothing on disk.
 */
#include "tools/output_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "tools/system_text.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of the output for `input` inside a folder: its base name, new extension.
std::string OutputInFolder(const std::string& folder, const std::string& input, ImageFormat format) {
    std::string base = input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    // The suffix is matched without regard to case but cut from the original spelling:
    // "a/Photo.PNG" gives "Photo", then "Photo.pam" or "Photo.png". An input named just ".png" is
    // left empty here, hence the fallback below.
    if (EndsWith(Lower(base), ".png")) base.resize(base.size() - 4);
    if (base.empty()) base = "image";
    std::string dir = folder;
    if (!EndsWith(dir, "/")) dir += "/";
    return dir + base + (format == ImageFormat::Pam ? ".pam" : ".png");
}

// An explicit format wins over the name, so x.png with Pam chosen holds PAM data. Standard output
// has no extension to read and gets PAM.
bool FormatOfName(const Options& o, ImageFormat* format, std::string* error) {
    if (o.format != ImageFormat::FromName) {
        *format = o.format;
        return true;
    }
    if (o.output == kStdoutName) {
        *format = ImageFormat::Pam;
        return true;
    }
    const std::string lower = Lower(o.output);
    if (EndsWith(lower, ".pam")) {
        *format = ImageFormat::Pam;
    } else if (EndsWith(lower, ".png")) {
        *format = ImageFormat::Png;
    } else {
        *error = o.output + ": the output name must end in .png or .pam (or give --format); try 'pnghost --help'";
        return false;
    }
    return true;
}

bool PlanFolder(const Options& o, OutputPlan* plan) {
    // FromName has no single output name to go by here, so it means PNG.
    const ImageFormat format = o.format == ImageFormat::Pam ? ImageFormat::Pam : ImageFormat::Png;
    for (const std::string& in : o.inputs) plan->targets.push_back({in, OutputInFolder(o.output, in, format), format});
    plan->folder = o.output;
    return true;
}

// Outputs that more than one input would take; a refused run lists every one.
bool RefuseClashes(const OutputPlan& plan, std::string* error) {
    // Inputs a/x.png and b/x.png both map to out/x.png and are refused, as is one input given
    // twice. The map also groups the message by output name, in sorted order.
    std::map<std::string, std::vector<std::string>> byOutput;
    for (const OutputTarget& t : plan.targets) byOutput[t.output].push_back(t.input);
    std::string list;
    for (const auto& [output, inputs] : byOutput) {
        if (inputs.size() < 2) continue;
        list += "\n  " + output + " <-";
        for (const std::string& in : inputs) list += " " + in;
    }
    if (list.empty()) return true;
    *error = "several inputs would be written to one output name; nothing was written:" + list;
    return false;
}

using FileId = std::pair<dev_t, ino_t>;

// Compared by device and inode, so links and other spellings of a path are caught.
// What each stat saw stays with its target.
bool RefuseInputAsOutput(OutputPlan& plan, std::string* error) {
    std::set<FileId> inputs;
    for (OutputTarget& t : plan.targets) {
        // An input that cannot be stat'ed is not refused here; it just stays out of the set, with
        // inputSeen false.
        t.inputSeen = t.input != kStdinName && stat(t.input.c_str(), &t.inputStat) == 0;
        if (t.inputSeen) inputs.insert({t.inputStat.st_dev, t.inputStat.st_ino});
    }
    for (OutputTarget& t : plan.targets) {
        if (t.output == kStdoutName) continue;
        t.outputLooked = true;
        t.outputSeen.exists = lstat(t.output.c_str(), &t.outputSeen.st) == 0;
        if (!t.outputSeen.exists) continue;
        // A copy, because stat overwrites it with the file a link leads to, while outputSeen must
        // keep the lstat of the link itself. A link that leads nowhere cannot be an input, so it
        // passes.
        struct stat st = t.outputSeen.st;
        if (S_ISLNK(st.st_mode) && stat(t.output.c_str(), &st) != 0) continue;
        if (inputs.count({st.st_dev, st.st_ino})) {
            *error = t.output + ": the output is one of the inputs; nothing was written";
            return false;
        }
    }
    return true;
}

}  // namespace

bool PlanOutputs(const Options& o, OutputPlan* plan, std::string* error) {
    *plan = OutputPlan{};
    // A trailing slash means a folder even when none exists yet.
    const bool toFolder = EndsWith(o.output, "/") || IsDirectory(o.output);
    bool ok = true;
    const bool fromStdin = std::find(o.inputs.begin(), o.inputs.end(), kStdinName) != o.inputs.end();
    if (toFolder && fromStdin) {
        *error = o.output + ": - (standard input) has no name to give its output in a folder; give -o FILE or -o -";
        ok = false;
    } else if (toFolder) {
        ok = PlanFolder(o, plan);
    } else if (o.inputs.size() > 1) {
        *error = o.output + ": several inputs need a folder: an existing one, or a name ending in '/'; try 'pnghost --help'";
        ok = false;
    } else {
        ImageFormat format;
        ok = FormatOfName(o, &format, error);
        // Needs at least one input. The plan's folder stays empty, so MakeOutputFolder has nothing
        // to do.
        if (ok) plan->targets.push_back({o.inputs[0], o.output, format});
    }
    // The order matters: the name check needs no system calls, and the file check runs only on a
    // list without clashes.
    ok = ok && RefuseClashes(*plan, error) && RefuseInputAsOutput(*plan, error);
    if (!ok) *plan = OutputPlan{};
    return ok;
}

// Every missing folder on the way is made, as `mkdir -p` would.
bool MakeOutputFolder(const OutputPlan& plan, std::string* error) {
    if (plan.folder.empty() || IsDirectory(plan.folder)) return true;
    const std::string& path = plan.folder;
    // The search starts at 1 so that the root slash of an absolute path is not taken as a part.
    // "out/a/" tries "out", "out/a", then the whole path, which exists by then.
    for (size_t end = path.find('/', 1); ; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        // EEXIST is accepted because another process may create the folder between the test and
        // mkdir.
        if (!part.empty() && !IsDirectory(part) && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = plan.folder + ": cannot create the folder: " + SystemErrorText(errno);
            return false;
        }
        if (end == std::string::npos) return true;
    }
}

#pragma once
#include <cstdint>
#include <string>

// Why files cannot be judged by their look: the helper's own reasons (it sends them as a
// code in its ready message) and the window's (the helper could not be found, started or
// heard). The person reads a Japanese text that names the file concerned where it belongs
// and what to do; the libraries' own words go to standard error only.
namespace vx {

enum class JudgeFailure : std::uint8_t {
    None = 0,
    // Sent by the helper.
    ModelMissing = 1,        // no model file where it belongs
    ModelDamaged = 2,        // the file is not a network that can be read
    ModelNotThisNetwork = 3, // a network, but not the one the judge runs
    NoSandbox = 4,           // the helper cannot fence itself in
    // Found by the window.
    HelperMissing = 64,
    HelperCannotStart = 65,
    HelperNoAnswer = 66,
    HelperStopped = 67,      // crashed, ended or spoke nonsense before it was ready
};

// True for the codes a helper may send in its ready message (a new reason of the helper's
// joins the enum above and this list).
bool IsHelperReason(std::uint8_t code);

// Where the judge's files belong, for the texts: the installed places of an installed
// program, the build tree's of a build. `installed` decides what the person is told to do.
struct JudgePlaces {
    std::string model;    // the model file
    std::string helper;   // vexilo-judge
    bool installed = false;
};

// The places for the program running now (its folder, and the install's marker).
JudgePlaces JudgePlacesOfThisProgram();

// The Japanese text for the person: what went wrong, with the file named, and what to do.
std::string JudgeFailureText(JudgeFailure failure, const JudgePlaces& places);

// A short English name of the reason, for standard error.
const char* JudgeFailureName(JudgeFailure failure);

// `detail` (a library's words, from a helper that may be compromised) made fit for one line
// of standard error: control bytes shown as '?', at most `limit` bytes.
std::string OneLineDetail(const std::string& detail, std::size_t limit = 1024);

} // namespace vx

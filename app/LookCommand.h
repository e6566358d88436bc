#pragma once
#include "look/Look.h"
#include "platform/UniqueFd.h"
#include <cstdio>
#include <string>
#include <vector>

// `vexilo --look FILE...`: each named file judged as a scan judges it (the same helper,
// fences, budgets and pipeline), one line each on standard output. No window, no display.
namespace vx {

// Opens a named file for judging: never through a link (the last part of the path is not
// followed), nothing but a regular file (a FIFO or a device is never opened for reading).
// An invalid descriptor with `why` and a text for the line when it cannot be.
UniqueFd OpenNamedForLook(const std::string& path, NotJudged* why, std::string* text);

// Picture or film, by the file's first bytes (else its extension); false when neither.
bool LookKindOf(int fd, const std::string& path, LookKind* kind);

// "PATH<TAB>0.8123<TAB>drawing<TAB>hentai<TAB>neutral<TAB>porn<TAB>sexy" with four
// decimals, or "PATH<TAB>not-judged<TAB>reason". A tab, newline or backslash in the path is
// written as \t, \n, \\ so that each file keeps to one line.
std::string LookLine(const std::string& path, const LookVerdict& verdict, const std::string& reason = {});

// Judges `paths` with `judge` (several at once when it has room), writes a line for each
// in the order given; 0 when every file was judged, 1 otherwise (2: nothing named).
int RunLookCommand(const std::vector<std::string>& paths, LookJudge& judge, std::FILE* out,
                   std::FILE* err);

} // namespace vx

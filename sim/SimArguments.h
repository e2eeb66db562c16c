// Command-line arguments of the vorn-sim program, parsed without side effects.
#pragma once

#include "VornDevice.h"

#include <optional>
#include <string>
#include <vector>

struct TSimArguments {
    TSimOptions Options;
    std::string LinkPath;                  // --link: symlink to the slave path (empty: none); only a
                                           // missing path or an existing symlink is taken
    std::vector<std::string> Temperatures; // --temps "l1;l2": scripted TEMP lines
    std::optional<std::string> StatusLine; // --status: the status line verbatim
    bool Quiet = false;                    // --quiet: no trace of commands on stderr
    bool Help = false;                     // --help
    bool Version = false;                  // --version
    std::string Error;                     // not empty: the arguments are wrong, and why
};

// Parses the arguments after the program name. Unknown options, missing values and numbers out of
// range give a result with Error set.
TSimArguments ParseSimArguments(const std::vector<std::string>& arguments);

// The --help text: every option, one a line.
std::string SimUsage();

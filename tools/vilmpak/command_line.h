// vilmpak's command line, read with CLI11: the subcommands, their options,
// --help and --version.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace vilm::cli {

struct Command {
    // The subcommand to run with `options`; null when the run ends with
    // `status`: 0 after --help or --version, 1 after a usage error (both
    // already printed).
    int (*run)(const Options&) = nullptr;
    Options options;
    int status = kExitOk;
};

// Reads the arguments after the program name, in UTF-8.
Command parseCommandLine(const std::vector<std::string>& args);

}  // namespace vilm::cli

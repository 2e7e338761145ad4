// vilmpak's subcommands and the options the command line gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os.h"

namespace vilm::cli {

enum ExitStatus : int {
    kExitOk = 0,      // everything was done
    kExitUsage = 1,   // the command line was wrong; nothing was done
    kExitFailed = 2,  // something failed (each failure was named on standard error)
};

struct Options {
    os::Path archive;
    os::Path directory;  // extract: -C DIR (empty: the current folder); create: DIR
    std::vector<std::u16string> patterns;  // extract
    std::u16string entry;                  // cat
    bool json = false;                     // list
    bool keep = false;                     // extract -k
    bool force = false;                    // create -f
    int32_t method = 1;                    // create -m
    int32_t level = 0;                     // create -l
    bool verbose = false;
    bool quiet = false;
};

// Each returns the exit status.
int listArchive(const Options& o);
int extractArchive(const Options& o);
int createArchive(const Options& o);
int testArchive(const Options& o);
int catEntry(const Options& o);

}  // namespace vilm::cli

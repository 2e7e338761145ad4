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

// Every command names each failure on standard error and goes on with the
// rest of its work; the archive is opened once and never written to.

// listArchive() : the directory of o.archive on standard output, a table or
//   (o.json) JSON.
//   @return : kExitOk; kExitFailed when the archive cannot be opened, is no
//             archive, or its directory is damaged (the records before the
//             damage are still listed).
int listArchive(const Options& o);

// extractArchive() : unpacks the entries of o.archive that o.patterns
//   select (all without patterns) under o.directory (the current folder
//   when empty), each through Archive::extract(); with o.keep an existing
//   file is left alone and named.
//   @return : kExitOk; kExitFailed when o.directory is no folder, the
//             archive cannot be read, an entry is refused or not written,
//             the directory is damaged or a pattern selects nothing.
int extractArchive(const Options& o);

// createArchive() : packs o.directory into o.archive with o.method and
//   o.level, as kzpak -c does; an existing o.archive only with o.force.
//   @return : kExitOk when the archive stands complete with every entry;
//             kExitFailed when it exists (without o.force), an entry was
//             left out, or it could not be written (an old one is then kept).
int createArchive(const Options& o);

// testArchive() : unpacks every entry of o.archive in memory (never more
//   than its sizes, checked against the file first), writes nothing, names
//   each entry that extraction would refuse, and ends with a summary line.
//   @return : kExitOk when every entry unpacks; kExitFailed otherwise.
int testArchive(const Options& o);

// catEntry() : writes the unpacked bytes of the entry named o.entry to
//   standard output as they are.
//   @return : kExitOk; kExitFailed when there is no such file entry, it is
//             damaged (bytes may already be out for a stored entry whose
//             data cannot be read), or standard output cannot take them.
int catEntry(const Options& o);

}  // namespace vilm::cli

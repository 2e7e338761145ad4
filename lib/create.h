// Archive creation: one directory tree into one archive.
//
// The tree is collected into a map ordered by the UTF-16 code units of each
// entry's name ("root", "root/a.bin", ...), then written in that order: each
// file's data (compressed, or stored when compression does not pay), the
// copyright block, the directory records and the trailer. The bytes follow
// from the tree, the method, the level and the copyright text alone.
//
// The archive is written under a temporary name beside the target and renamed
// over it only when it is complete, so a failed or interrupted creation never
// leaves a partial archive under the target's name nor destroys an old one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os.h"

namespace vilm {

// What lives from library load (or program start) to unload: the entry map
// and directory buffer of the last creation and the copyright text. One
// creation at a time per process.
struct CreationState {
    std::map<std::u16string, int32_t> entries;  // name -> 2 directory, 1 file
    std::vector<uint8_t> directory;             // records made so far
    uint32_t dataOffset = 0;
    int32_t counter = 0;
    std::string copyright = "OW531";
};
CreationState& creationState();

// Sets the copyright text. Returns its length when accepted (fewer than 250
// bytes), else 0 and the text stays.
int32_t setcopyrightinfo(const char* text) noexcept;

struct CreateReport {
    bool archiveWritten = false;  // the archive now stands under its name
    uint32_t failures = 0;        // entries left out or failures of the archive itself
};

// Packs `source` into `archive` with method 1 or 3 and the encoder level
// (clamped by the encoder; any level but 0 also allows the stored fallback).
// Prints "File Count=n", "Packing dir/file k: name", "Error opening file:
// name" on standard output and other failures on standard error.
void encodepakdir(const os::Path& archive, const os::Path& source, int32_t method, int32_t level,
                  CreateReport* report = nullptr);

enum class PackOutcome { written, declined, failed };

// The pack command shared by the exports and kzpak: trailing separators of
// `directory` are dropped, the archive is the directory's name + ".pak"
// beside it; when something of that name exists the overwrite question is
// asked first.
PackOutcome packdirectory(const os::Path& directory, int32_t method, int32_t level,
                          CreateReport* report = nullptr);

}  // namespace vilm

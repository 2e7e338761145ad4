// Archive creation: one directory tree into one archive.
//
// The tree is collected into a map ordered by the UTF-16 code units of each
// entry's name ("root", "root/a.bin", ...), then written in that order: each
// file's data (compressed, or stored when compression does not pay), the
// copyright block, the directory records and the trailer. The bytes follow
// from the tree, the method, the level and the copyright text alone: not
// from the number of worker threads nor from the piece size.
//
// Files are read, encoded and written in pieces (see Parallelism), so memory
// does not grow with a file's size. Worker threads encode several small files
// and several pieces of a large one at once; the calling thread reads the
// sources, joins the pieces' parses, writes in archive order and makes every
// report. A large file's stream goes to the archive as it comes; when it
// reaches the file's size (so the stored fallback applies), the file is
// read again and written over it stored.
//
// The archive is written to a temporary of its own beside the target
// (os::TemporaryFile: created exclusively, never through a link) and put in
// place only when it is complete and on the disk, so a failed or interrupted
// creation never leaves a partial archive under the target's name nor
// destroys an old one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os.h"
#include "report.h"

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

// Empties the entry map and the directory buffer and zeroes the counters,
// as every creation does when it starts; with `releaseMemory` the buffers'
// memory is given back too (library unload). The copyright text stays.
void resetcreationstate(bool releaseMemory = false);

// Sets the copyright text. Returns its length when accepted (fewer than 250
// bytes), else 0 and the text stays.
int32_t setcopyrightinfo(const char* text) noexcept;

// How a creation spreads its work. The archive is the same, byte for byte,
// whatever these are.
//   workers    threads that encode; 0 (the default) takes one per core the
//              system reports, 1 encodes on the calling thread; at most 64.
//   pieceSize  files larger than this are read, encoded and written in
//              pieces of this many bytes (kMinPieceSize to kMaxPieceSize),
//              spread over the workers. A creation holds a few pieces per
//              worker in memory, never a whole large file.
constexpr uint32_t kMinPieceSize = 64;
constexpr uint32_t kMaxPieceSize = 64u << 20;
struct Parallelism {
    unsigned workers = 0;
    uint32_t pieceSize = 1u << 20;
};
// Takes effect from the next creation on (waits for a running one).
void setParallelism(const Parallelism& spread);
Parallelism parallelism();

struct CreateReport {
    bool archiveWritten = false;  // the archive now stands under its name
    uint32_t failures = 0;        // entries left out or failures of the archive itself
};

// encodepakdir() :
//   Packs `source` into `archive` with method 1 or 3 and the encoder level
//   (clamped by the encoder; any level but 0 also allows the stored
//   fallback).
//   A source whose last component is "." or ".." is packed under the
//   folder's own name. Only files and folders are packed; names the readers
//   would refuse, FIFOs, sockets, devices and files over 2 GiB are left out.
//   One creation at a time per process: while one runs, another call is
//   refused at once (ArchiveProblem::busy) and the first goes on.
//   Reports to `reporter`: entries left out while the tree is walked
//   (entryFinished, index 0); start(create, the entries found); for each
//   record entryStarted with its number, then entryFinished; a fault of the
//   archive as archiveFailed; the totals.
void encodepakdir(const os::Path& archive, const os::Path& source, int32_t method, int32_t level,
                  Reporter& reporter, CreateReport* report = nullptr);

enum class PackOutcome { written, declined, failed };

// Asked before an existing file of the archive's name is replaced; true
// replaces it.
using ConfirmOverwrite = std::function<bool(const os::Path& archive)>;

// The pack command shared by the exports and kzpak: trailing separators of
// `directory` are dropped and a last "." or ".." resolved, the archive is
// the directory's name + ".pak" beside it; when something of that name
// exists, `confirm` decides first (not asked when another creation runs).
PackOutcome packdirectory(const os::Path& directory, int32_t method, int32_t level,
                          const ConfirmOverwrite& confirm, Reporter& reporter,
                          CreateReport* report = nullptr);

}  // namespace vilm

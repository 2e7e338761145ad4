// Builds archives byte by byte for the tests, independently of the project's
// own archive writer, so that readers are checked against the format itself
// and hostile archives can be made on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vilm::testing {

using Bytes = std::vector<uint8_t>;

struct PakEntry {
    std::string name;  // GB18030 bytes as stored
    uint8_t method = 0;
    Bytes data;  // stored bytes (a stream for methods 1 and 3)
    uint32_t unpacked = 0;
    // Overrides for hostile records; by default the real values are written.
    int64_t offset = -1;
    int64_t stored = -1;
    int nameLength = -1;
};

// Stream of literals only: the simplest valid LZSS stream for `data`.
Bytes literalStream(const Bytes& data, bool masked);

PakEntry directory(const std::string& name);
PakEntry storedFile(const std::string& name, const std::string& content);
PakEntry lzssFile(const std::string& name, const std::string& content, bool masked);

struct PakOptions {
    bool maskTrailer = false;
    int64_t count = -1;  // override of the entry count
    int64_t directoryOffset = -1;
    uint8_t version = 18;
    std::string copyright = "OW531";
};

// Data, copyright block, records and trailer, in the order given.
Bytes buildPak(const std::vector<PakEntry>& entries, const PakOptions& options = {});

}  // namespace vilm::testing

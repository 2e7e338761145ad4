// Property: whatever the archive holds, extraction creates files and folders
// only inside its output folder. The check does not trust the library's own
// name rule: every place extraction asks for, made or not, is resolved
// component by component on the in-memory file system as the system would
// resolve it ('/' and '\' both separators, "." and ".." folded, links
// followed) and must lie below the output folder. Links planted in the
// output folder, to a folder and a file outside it and to its parent, stand
// where a user might have left them; writing through one of them is the
// same escape. Nothing outside the folder may change either. Any overstep
// of a buffer is AddressSanitizer's to report.
#include <cstdlib>

#include "extract.h"
#include "memory_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vilm::testing::MemoryFileSystem;
    MemoryFileSystem files(u"out/a.pak", std::vector<uint8_t>(data, data + size));
    files.addFolder(u"elsewhere");
    files.addLink(u"out/up", u"..");
    files.addLink(u"out/away", u"/elsewhere");
    files.addLink(u"out/victim", u"../elsewhere/victim");
    vilm::os::FileSystem* previous = vilm::os::setFileSystem(&files);
    vilm::SilentReporter quiet;
    vilm::decodepakfileinto(u"out/a.pak", u"out/", quiet);
    vilm::os::setFileSystem(previous);
    for (const auto& place : files.attempted) {
        if (!MemoryFileSystem::isWithin(place, u"/out") || place == u"/out") std::abort();
    }
    for (const auto& place : files.changed) {
        if (!MemoryFileSystem::isWithin(place, u"/out") || place == u"/out") std::abort();
    }
    // The names as extraction gave them, resolved again on the final tree.
    for (const auto& path : files.created) {
        vilm::os::Path place;
        if (!files.resolve(path, false, place) || !MemoryFileSystem::isWithin(place, u"/out")) {
            std::abort();
        }
    }
    return 0;
}

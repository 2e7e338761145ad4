// Property: whatever the archive holds, extraction creates files and folders
// only inside its output folder: every path it creates is the prefix
// followed by a relative name whose components, split at '/' and '\\' alike,
// are never "." or "..", which does not start with a separator and does not
// start with a drive letter. Any overstep of a buffer is AddressSanitizer's
// to report.
#include <cstdlib>

#include "extract.h"
#include "memory_fs.h"

namespace {

bool insideFolder(const vilm::os::Path& path, const vilm::os::Path& prefix) {
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    const vilm::os::Path rest = path.substr(prefix.size());
    if (rest.empty() || rest[0] == u'/' || rest[0] == u'\\') return false;
    const char16_t first = rest[0] | 0x20;  // ASCII letters to lower case
    if (rest.size() >= 2 && rest[1] == u':' && first >= u'a' && first <= u'z') return false;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of(u"/\\", start);
        if (end == vilm::os::Path::npos) end = rest.size();
        const vilm::os::Path part = rest.substr(start, end - start);
        if (part == u"." || part == u"..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vilm::os::Path prefix = u"out/";
    vilm::testing::MemoryFileSystem files(u"out/a.pak", std::vector<uint8_t>(data, data + size));
    vilm::os::FileSystem* previous = vilm::os::setFileSystem(&files);
    vilm::SilentReporter quiet;
    vilm::decodepakfileinto(u"out/a.pak", prefix, quiet);
    vilm::os::setFileSystem(previous);
    for (const auto& path : files.created) {
        if (!insideFolder(path, prefix)) std::abort();
    }
    return 0;
}

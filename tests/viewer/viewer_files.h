// What the viewer's tests read from the disk: the sample archives of
// tests/data and the files an unpack run left in a folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vilm::testing {

// The sample archive `name` of tests/data.
inline std::filesystem::path sampleArchive(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / name;
}

// Every file and folder below `folder`, by relative path ('/'-separated,
// folders ending in '/'), with the files' contents. Empty when `folder` is
// missing.
inline std::map<std::string, std::string> folderTree(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(e.path(), folder).generic_string();
        if (e.is_directory()) {
            out[rel + "/"] = "";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

}  // namespace vilm::testing

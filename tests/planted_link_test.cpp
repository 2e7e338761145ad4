// Extraction into a folder where links were planted before the program ran
// (the fixture plant_links.cmake, run by CTest): folder links on the way of
// entries lead out of the output folder, and nothing may be written through
// them. Natively the links are the system's own; under Wine they are the
// only links a Windows program meets there: Wine shows a POSIX link to a
// folder as a reparse point, while CreateSymbolicLinkW makes nothing,
// FSCTL_SET_REPARSE_POINT (a junction) is not supported, a link to a file
// looks like the file itself, and creating a file at a dangling link creates
// the link's target: those cases are the native tests' alone.
#include "console_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pak_builder.h"

namespace fs = std::filesystem;
using namespace vilm::testing;

namespace {

std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the folder holds, by name, after following links.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().u8string());
    return names;
}

TEST(PlantedLinks, ExtractionNeverWritesThroughThem) {
    // The working folder is the fixture's.
    const fs::path box = "box";
    ASSERT_TRUE(fs::is_directory(box / "sub") && fs::is_directory(box / "d" / "sub"))
        << "the links of plant_links.cmake are missing";
    const std::vector<PakEntry> entries = {
        storedFile("sub/x", "through"),       // a folder link on the way
        directory("sub"),                     // a folder entry at the link
        lzssFile("sub/y", "through", false),  //
        directory("d/sub"),                   // a link deeper down
        storedFile("d/sub/z", "through"),     //
        storedFile("after", "written"),
    };
    const Bytes archive = buildPak(entries);
    std::ofstream(box / "test.pak", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
    uint32_t failures = 0;
    EXPECT_EQ(vilm::decodepakfileW(u"box/test.pak", &failures), vilm::kExtractDone);
    EXPECT_EQ(failures, 5u);
    EXPECT_EQ(contentOf(box / "after"), "written");
    EXPECT_EQ(namesIn("outside"), std::vector<std::string>{"target"});
    EXPECT_EQ(contentOf("outside/target"), "kept");
    // The links still lead where they did.
    EXPECT_EQ(contentOf(box / "sub" / "target"), "kept");
    EXPECT_EQ(contentOf(box / "d" / "sub" / "target"), "kept");
    // Ready for another run on the same links.
    for (const char* name : {"x", "y", "z"}) fs::remove(fs::path("outside") / name);
    fs::remove(box / "after");
    fs::remove(box / "test.pak");
}

}  // namespace

// A scratch folder for tests that work on the real file system: one per
// test, under the system's temporary folder, named after the test, emptied
// when the test starts and removed when it ends. Works under Wine too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vilm::testing {

class ScratchTest : public ::testing::Test {
  protected:
    explicit ScratchTest(const std::string& prefix) : prefix_(prefix) {}

    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                (prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static std::vector<uint8_t> readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    static void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }

    // Every file below the scratch root whose name ends in ".tmp~", the
    // mark of a writer's temporary: what a failed or broken run left behind.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
            const std::string name = e.path().filename().u8string();
            if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".tmp~") == 0) {
                found.push_back(std::filesystem::relative(e.path(), root_).generic_u8string());
            }
        }
        return found;
    }

    std::filesystem::path root_;

  private:
    std::string prefix_;
};

}  // namespace vilm::testing

// The setup programs' tables and button sequences: the values registration
// writes, and the orders in which the buttons write and delete, against a
// registry model that fails the way the real one does.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "env_program.h"
#include "reg_path.h"

namespace {

using namespace vilm::reg;
using vilm::setup::EnvProgram;
using vilm::setup::kKzpakEnv;
using vilm::setup::kKzviewEnv;
using Reason = ConversionError::Reason;

TEST(Registration, TargetPathAndValuesForTheButtonPressed) {
    EXPECT_EQ(targetPath(u"C:\\Tools\\", kKzpakEnv), u"C:\\Tools\\kzpak.exe");
    EXPECT_EQ(targetPath(u"C:\\Tools", kKzpakEnv), u"C:\\Tools\\kzpak.exe");
    EXPECT_EQ(targetPath(u"C:\\", kKzviewEnv), u"C:\\kzpakGUI.exe");

    const std::u16string target = u"C:\\Tools\\kzpak.exe";
    const auto one = registrationValues(kKzpakEnv, target, 1);
    ASSERT_EQ(one.size(), 12u);
    EXPECT_EQ(one[5].first, u"HKCR\\PAKFile\\shell\\unpak\\command\\");
    EXPECT_EQ(one[5].second, u"\"C:\\Tools\\kzpak.exe\" -d \"%1\"");
    EXPECT_EQ(one[11].second, u"\"C:\\Tools\\kzpak.exe\" -c \"%1\" -l 1");
    const auto zero = registrationValues(kKzpakEnv, target, 0);
    EXPECT_EQ(zero[11].second, u"\"C:\\Tools\\kzpak.exe\" -c \"%1\" -l 0");
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(zero[i], one[i]) << "row " << i + 1;

    // The placeholders are read from the table only, never from the path.
    const auto odd = registrationValues(kKzpakEnv, u"C:\\{level}\\kzpak.exe", 1);
    EXPECT_EQ(odd[11].second, u"\"C:\\{level}\\kzpak.exe\" -c \"%1\" -l 1");

    const auto view = registrationValues(kKzviewEnv, u"D:\\v\\kzpakGUI.exe", 0);
    ASSERT_EQ(view.size(), 8u);
    EXPECT_EQ(view[4].second, u"\"D:\\v\\kzpakGUI.exe\" \"%1\"");
}

// A registry that holds keys and default values and fails as the real one
// does: no deletion of a missing key or of a key with subkeys. Every call is
// logged; `failAt` makes that call (counted from 0) fail before it acts.
class RegistryModel : public vilm::setup::RegPaths {
  public:
    void WriteRegPath(const std::u16string& path, const RegValue& value, int32_t type) override {
        log.push_back(u"write " + path);
        fail(std::holds_alternative<std::u16string>(value) ? nullptr : "not a text");
        EXPECT_EQ(type, kRegSz);
        const RegPath p = parseRegPath(path);
        for (size_t i = 0; i <= p.key.size(); ++i) {
            if (i == p.key.size() || p.key[i] == u'\\') keys.insert(p.key.substr(0, i));
        }
        values[path] = std::get<std::u16string>(value);
    }
    void DeleteRegPath(const std::u16string& path) override {
        log.push_back(u"delete " + path);
        fail(nullptr);
        const std::u16string key = parseRegPath(path).key;
        if (keys.count(key) == 0) throw RegError("no such key");
        const auto sub = keys.lower_bound(key + u"\\");
        if (sub != keys.end() && sub->rfind(key + u"\\", 0) == 0) throw RegError("subkeys");
        keys.erase(key);
        values.erase(u"HKCR\\" + key + u"\\");
    }

    std::vector<std::u16string> log;
    std::set<std::u16string> keys;
    std::map<std::u16string, std::u16string> values;
    int failAt = -1;
    bool conversionFailure = false;

  private:
    void fail(const char* mismatch) {
        if (mismatch) throw ConversionError(Reason::TypeMismatch, mismatch);
        if (static_cast<int>(log.size()) - 1 != failAt) return;
        if (conversionFailure) throw ConversionError(Reason::Overflow, "injected");
        throw RegError("injected");
    }
};

std::vector<std::u16string> prefixed(const char16_t* op, const std::vector<std::u16string>& paths) {
    std::vector<std::u16string> out;
    for (const auto& p : paths) out.push_back(op + p);
    return out;
}

std::vector<std::u16string> writePaths(const EnvProgram& program) {
    std::vector<std::u16string> out;
    for (const auto& row : program.writes) out.push_back(row.path);
    return out;
}

std::vector<std::u16string> deletePaths(const EnvProgram& program, size_t count) {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(program.deletes[i].path);
    return out;
}

TEST(Registration, AFailedWriteEndsTheSequenceAndKeepsTheEarlierWrites) {
    for (const EnvProgram* program : {&kKzpakEnv, &kKzviewEnv}) {
        const size_t rows = program->writes.size();
        for (const bool conversion : {false, true}) {
            for (size_t failAt = 0; failAt <= rows; ++failAt) {
                SCOPED_TRACE("fail at " + std::to_string(failAt));
                RegistryModel registry;
                registry.failAt = static_cast<int>(failAt);
                registry.conversionFailure = conversion;
                const bool done = vilm::setup::registerAll(*program, u"C:\\t\\x.exe", 0, registry);
                EXPECT_EQ(done, failAt == rows);
                const size_t tried = std::min(failAt + 1, rows);
                auto expected = prefixed(u"write ", writePaths(*program));
                expected.resize(tried);
                EXPECT_EQ(registry.log, expected);
                EXPECT_EQ(registry.values.size(), std::min(failAt, rows));
            }
        }
    }
}

// Removal after registration: every row runs (kzpakenv's Folder keys were
// never written and fail silently), the file types stay with their names and
// shell keys, and a second removal fails at row 1 and goes no further. A
// failure of a row that counts ends the sequence there; one of an ignored row
// (kzpakenv's rows 7 to 10) is passed over.
TEST(Removal, RowsInOrderWithOnlyTheFolderVerbRowsIgnored) {
    struct Case {
        const EnvProgram* program;
        size_t countingRows;
        std::set<std::u16string> remaining;
    };
    const std::set<std::u16string> fileTypes = {u".pak",           u".kzn",    u"PAKFile",
                                                u"PAKFile\\shell", u"KZNFile", u"KZNFile\\shell"};
    std::set<std::u16string> withFolderVerb = fileTypes;
    withFolderVerb.insert({u"Directory", u"Directory\\shell"});
    const Case cases[] = {{&kKzpakEnv, 6, withFolderVerb}, {&kKzviewEnv, 4, fileTypes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(
            c.program->programName,
            c.program->programName + std::char_traits<char16_t>::length(c.program->programName)));
        const size_t rows = c.program->deletes.size();
        RegistryModel registry;
        ASSERT_TRUE(vilm::setup::registerAll(*c.program, u"C:\\t\\x.exe", 1, registry));
        registry.log.clear();
        EXPECT_TRUE(vilm::setup::removeAll(*c.program, registry));
        EXPECT_EQ(registry.log, prefixed(u"delete ", deletePaths(*c.program, rows)));
        EXPECT_EQ(registry.keys, c.remaining);
        EXPECT_EQ(registry.values.size(), 4u);

        registry.log.clear();
        EXPECT_FALSE(vilm::setup::removeAll(*c.program, registry));
        EXPECT_EQ(registry.log, prefixed(u"delete ", deletePaths(*c.program, 1)));

        for (size_t failAt = 0; failAt < rows; ++failAt) {
            SCOPED_TRACE("fail at " + std::to_string(failAt));
            RegistryModel again;
            vilm::setup::registerAll(*c.program, u"C:\\t\\x.exe", 0, again);
            again.log.clear();
            again.failAt = static_cast<int>(failAt);
            const bool ignored = failAt >= c.countingRows;
            EXPECT_EQ(vilm::setup::removeAll(*c.program, again), ignored);
            EXPECT_EQ(again.log.size(), ignored ? rows : failAt + 1);
        }
    }
}

}  // namespace

// The registry module against the system's real registry (a private Wine
// prefix): every type code and every automatic type written and read back
// with RegQueryValueExW (type, size, bytes), the malformed paths, unknown
// roots, deletions without recursion, the user's-locale text forms, and the
// key handles the module opens.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "mReg.h"
#include "reg_bytes.h"

namespace {

using namespace vilm::reg;
using vilm::mReg::DeleteRegEntry;
using vilm::mReg::DeleteRegPath;
using vilm::mReg::WriteRegEntry;
using vilm::mReg::WriteRegPath;
using vilm::test::Bytes;
using vilm::test::le;
using vilm::test::units;

// Everything the tests write lives under these keys, removed before each test.
constexpr wchar_t kUserKey[] = L"Software\\vilm mreg test";
// Class-root keys the tests may create, each removed by clean(); sixteen wide characters hold the
// longest name, "VilmTestFile", with its NUL. "vilm-lower" is the key a lower-case root would
// name, and the first test checks that it never appears.
constexpr wchar_t kClassKeys[][16] = {L".vilmtest", L"VilmTestFile", L"vilm-lower"};

// Reinterprets the wide text as char16_t units, which holds because wchar_t is a 16-bit UTF-16
// unit on Windows; the module's path functions take std::u16string.
std::u16string u16(const wchar_t* s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

// Any failure to open for reading counts as absent, so this cannot tell a missing key from one it
// may not read.
bool keyExists(HKEY root, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

// One value as the system reports it: its type code and its raw data bytes, unconverted.
struct Stored {
    DWORD type;
    Bytes bytes;
};

// The value as the system returns it; nullopt when the key or value is absent.
std::optional<Stored> query(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, size = 0;
    // Called with no buffer, this reports only the type and the byte count. A missing value fails
    // here, and the function returns nullopt after closing the handle.
    LONG rc = RegQueryValueExW(h, value.c_str(), nullptr, &type, nullptr, &size);
    Stored out{type, Bytes(size)};
    // A value of zero bytes skips the second read and comes back as its type with an empty byte
    // vector.
    if (rc == ERROR_SUCCESS && size > 0) {
        rc = RegQueryValueExW(h, value.c_str(), nullptr, &type, out.bytes.data(), &size);
    }
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return out;
}

// Deletes every test key before and after each test, so keys left by an earlier run cannot decide
// a "key created" case. RegDeleteTreeW's result is ignored, so a key that is already gone does no
// harm.
class MRegTest : public testing::Test {
  protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }
    static void clean() {
        RegDeleteTreeW(HKEY_CURRENT_USER, kUserKey);
        for (const wchar_t* key : kClassKeys) RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    }
};

// Changes the current user's locale settings for one test, and puts the old
// ones back.
class UserLocale {
  public:
    // Each old setting is read and saved before the new one is set, so the destructor can undo
    // exactly the settings that were changed, even if a later SetLocaleInfoW fails. The old value
    // is read into an 80-character buffer.
    UserLocale(std::initializer_list<std::pair<LCTYPE, const wchar_t*>> settings) {
        for (const auto& [type, value] : settings) {
            wchar_t old[80] = {};
            GetLocaleInfoW(LOCALE_USER_DEFAULT, type, old, 80);
            saved_.emplace_back(type, old);
            EXPECT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value));
        }
    }
    // Restores the saved settings in the order they were saved. The results are ignored, since a
    // destructor cannot report a failure to the test.
    ~UserLocale() {
        for (const auto& [type, value] : saved_) {
            SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value.c_str());
        }
    }

  private:
    std::vector<std::pair<LCTYPE, std::wstring>> saved_;
};

// Stored means the write returned and the value reads back. NothingStored means the write returned
// but no value exists under the created key. RegistryError means a RegError was thrown and nothing
// was written. ConversionFails means a ConversionError was thrown after the key was already
// created.
enum class Outcome { Stored, NothingStored, RegistryError, ConversionFails };

struct WriteCase {
    const char* name;
    const wchar_t* path;
    RegValue value;
    int32_t type;
    Outcome outcome;
    // storedType and bytes are compared only when the outcome is Stored.
    DWORD storedType = 0;
    Bytes bytes = {};
};

// Where a case's path points, for reading it back: the test's own split.
struct Place {
    HKEY root;
    std::wstring key, value;
};

// Splits at the first and the last backslash; every root other than "HKCR" is read back from HKCU.
// For "HKCR\\.vilmtest", first and last are both 4, so the key and the value are both ".vilmtest",
// a value that never exists. For "HKCR", npos + 1 wraps to 0, so the key and the value are both
// the whole text.
Place place(const wchar_t* path) {
    std::wstring p = path;
    const size_t first = p.find(L'\\'), last = p.rfind(L'\\');
    const std::wstring rootName = p.substr(0, first);
    HKEY root = rootName == L"HKCR" ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
    return {root, p.substr(first + 1, last - first - 1), p.substr(last + 1)};
}

void runWriteCase(const WriteCase& c) {
    SCOPED_TRACE(c.name);
    // Stays Stored unless an exception is caught, so here Stored only means "returned normally".
    Outcome got = Outcome::Stored;
    try {
        EXPECT_TRUE(WriteRegPath(u16(c.path), c.value, c.type));
    } catch (const RegError& e) {
        // Every registry error in these tests must carry this one code.
        EXPECT_EQ(e.code(), 0x80070002u);
        got = Outcome::RegistryError;
    } catch (const ConversionError& e) {
        got = Outcome::ConversionFails;
        // The message is reported only when the case did not expect a conversion error, so that an
        // unexpected throw still says why.
        if (c.outcome != got) ADD_FAILURE() << "conversion error: " << e.what();
    }
    // The read-back happens after a throw too, so each outcome can check that no value was left
    // behind.
    const Place at = place(c.path);
    const std::optional<Stored> stored = query(at.root, at.key, at.value);
    switch (c.outcome) {
        case Outcome::Stored:
            // ASSERT_ returns from runWriteCase only, so a failed case stops its own checks while
            // the loop goes on to the next case.
            ASSERT_EQ(got, Outcome::Stored);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->type, c.storedType);
            EXPECT_EQ(stored->bytes, c.bytes);
            break;
        case Outcome::NothingStored:
        case Outcome::ConversionFails:
            // The key is created (and stays) even when nothing is stored.
            EXPECT_EQ(got, c.outcome == Outcome::NothingStored ? Outcome::Stored : c.outcome);
            EXPECT_TRUE(keyExists(at.root, at.key));
            EXPECT_FALSE(stored.has_value());
            break;
        case Outcome::RegistryError:
            EXPECT_EQ(got, Outcome::RegistryError);
            EXPECT_FALSE(stored.has_value());
            break;
    }
}

TEST_F(MRegTest, EveryTypeCodeAndEveryAutomaticType) {
    // Pins the separators to "." and "," so that texts such as "3.5" read as numbers on any
    // machine.
    const UserLocale locale({{LOCALE_SDECIMAL, L"."}, {LOCALE_STHOUSAND, L","}});
    // two + 1 gives 3.5 and -two gives -2.5, so the cases cover both rounding directions and both
    // signs.
    const double two = 2.5;
    // Worked examples: the text "3.5" as a DWORD ties to the even 4; Currency{15000} is 1.5 and
    // becomes 2; int32 -1 as a QWORD sign-extends to eight 0xFF bytes; true and int16 -1 both
    // store 0xFFFFFFFF. The order matters: the later cases under VilmTestFile and .vilmtest rely
    // on keys created by the first two.
    const WriteCase cases[] = {
        // The default value of a class key that does not exist yet.
        {"default value, key created", L"HKCR\\.vilmtest\\", std::u16string(u"VilmTestFile"),
         kRegSz, Outcome::Stored, REG_SZ, units(L"VilmTestFile", 1)},
        {"nested keys created", L"HKCR\\VilmTestFile\\shell\\open\\command\\",
         std::u16string(u"\"C:\\t\\x.exe\" -d \"%1\""), kRegSz, Outcome::Stored, REG_SZ,
         units(L"\"C:\\t\\x.exe\" -d \"%1\"", 1)},
        {"Chinese text", L"HKCR\\VilmTestFile\\", std::u16string(u"PAK 压缩文件"), kRegSz,
         Outcome::Stored, REG_SZ, units(L"PAK \u538B\u7F29\u6587\u4EF6", 1)},
        {"named value", L"HKCU\\Software\\vilm mreg test\\Example\\Size", std::u16string(u"42"),
         kRegSz, Outcome::Stored, REG_SZ, units(L"42", 1)},
        {"empty text", L"HKCU\\Software\\vilm mreg test\\sz\\empty", std::u16string(), kRegSz,
         Outcome::Stored, REG_SZ, units(L"", 1)},
        // Each type code that stores data.
        {"expand", L"HKCU\\Software\\vilm mreg test\\t\\2", std::u16string(u"%TEMP%\\a"),
         kRegExpandSz, Outcome::Stored, REG_EXPAND_SZ, units(L"%TEMP%\\a", 1)},
        {"multi", L"HKCU\\Software\\vilm mreg test\\t\\7", std::u16string(u"a"), kRegMultiSz,
         Outcome::Stored, REG_MULTI_SZ, units(L"a", 2)},
        {"binary", L"HKCU\\Software\\vilm mreg test\\t\\3", ByteArray{1, 0, 255}, kRegBinary,
         Outcome::Stored, REG_BINARY, Bytes{1, 0, 255}},
        {"binary text", L"HKCU\\Software\\vilm mreg test\\t\\3t", std::u16string(u"ab"), kRegBinary,
         Outcome::Stored, REG_BINARY, units(L"ab", 0)},
        {"dword", L"HKCU\\Software\\vilm mreg test\\t\\4", int32_t{-2}, kRegDword, Outcome::Stored,
         REG_DWORD, le(0xFFFFFFFE, 4)},
        {"dword from text", L"HKCU\\Software\\vilm mreg test\\t\\4t", std::u16string(u"3.5"),
         kRegDword, Outcome::Stored, REG_DWORD, le(4, 4)},
        {"qword", L"HKCU\\Software\\vilm mreg test\\t\\11", int32_t{-1}, kRegQword, Outcome::Stored,
         REG_QWORD, le(~uint64_t{0}, 8)},
        // Halves round to the even neighbour; beyond 32 bits is a conversion error.
        {"2.5", L"HKCU\\Software\\vilm mreg test\\r\\a", two, kRegDword, Outcome::Stored, REG_DWORD,
         le(2, 4)},
        {"3.5", L"HKCU\\Software\\vilm mreg test\\r\\b", two + 1, kRegDword, Outcome::Stored,
         REG_DWORD, le(4, 4)},
        {"-2.5", L"HKCU\\Software\\vilm mreg test\\r\\c", -two, kRegDword, Outcome::Stored,
         REG_DWORD, le(0xFFFFFFFE, 4)},
        {"currency 1.5", L"HKCU\\Software\\vilm mreg test\\r\\d", Currency{15000}, kRegDword,
         Outcome::Stored, REG_DWORD, le(2, 4)},
        {"2^31", L"HKCU\\Software\\vilm mreg test\\r\\e", 2147483648.0, kRegDword,
         Outcome::ConversionFails},
        {"null as text", L"HKCU\\Software\\vilm mreg test\\r\\f", Null{}, kRegSz,
         Outcome::ConversionFails},
        // The codes that store nothing still create the key and succeed.
        {"code 0", L"HKCU\\Software\\vilm mreg test\\n0\\v", std::u16string(u"x"), 0,
         Outcome::NothingStored},
        {"code 5", L"HKCU\\Software\\vilm mreg test\\n5\\v", int32_t{1}, 5, Outcome::NothingStored},
        {"code 6", L"HKCU\\Software\\vilm mreg test\\n6\\v", int32_t{1}, 6, Outcome::NothingStored},
        {"code 8", L"HKCU\\Software\\vilm mreg test\\n8\\v", int32_t{1}, 8, Outcome::NothingStored},
        {"code 9", L"HKCU\\Software\\vilm mreg test\\n9\\v", int32_t{1}, 9, Outcome::NothingStored},
        {"code 10", L"HKCU\\Software\\vilm mreg test\\n10\\v", int32_t{1}, 10,
         Outcome::NothingStored},
        {"code 12", L"HKCU\\Software\\vilm mreg test\\n12\\v", Null{}, 12, Outcome::NothingStored},
        // The automatic type of each kind.
        {"auto empty", L"HKCU\\Software\\vilm mreg test\\a\\empty", Empty{}, kRegAutomatic,
         Outcome::NothingStored},
        {"auto null", L"HKCU\\Software\\vilm mreg test\\a\\null", Null{}, kRegAutomatic,
         Outcome::NothingStored},
        {"auto int16", L"HKCU\\Software\\vilm mreg test\\a\\i2", int16_t{-1}, kRegAutomatic,
         Outcome::Stored, REG_DWORD, le(0xFFFFFFFF, 4)},
        {"auto int32", L"HKCU\\Software\\vilm mreg test\\a\\i4", int32_t{70000}, kRegAutomatic,
         Outcome::Stored, REG_DWORD, le(70000, 4)},
        {"auto error code", L"HKCU\\Software\\vilm mreg test\\a\\err", ErrorCode{53}, kRegAutomatic,
         Outcome::Stored, REG_DWORD, le(53, 4)},
        {"auto boolean", L"HKCU\\Software\\vilm mreg test\\a\\bool", true, kRegAutomatic,
         Outcome::Stored, REG_DWORD, le(0xFFFFFFFF, 4)},
        {"auto byte", L"HKCU\\Software\\vilm mreg test\\a\\byte", uint8_t{255}, kRegAutomatic,
         Outcome::Stored, REG_DWORD, le(255, 4)},
        {"auto text", L"HKCU\\Software\\vilm mreg test\\a\\text", std::u16string(u"PAKFile"),
         kRegAutomatic, Outcome::Stored, REG_SZ, units(L"PAKFile", 1)},
        {"auto bytes", L"HKCU\\Software\\vilm mreg test\\a\\bytes", ByteArray{9, 8}, kRegAutomatic,
         Outcome::Stored, REG_BINARY, Bytes{9, 8}},
        {"auto decimal", L"HKCU\\Software\\vilm mreg test\\a\\dec", Decimal{0, 15, 1, false},
         kRegAutomatic, Outcome::ConversionFails},
        // Malformed paths and unknown roots: the registry error, nothing written.
        {"one backslash", L"HKCR\\.vilmtest", std::u16string(u"x"), kRegSz, Outcome::RegistryError},
        {"no backslash", L"HKCR", std::u16string(u"x"), kRegSz, Outcome::RegistryError},
        {"lower-case root", L"hkcr\\vilm-lower\\", std::u16string(u"x"), kRegSz,
         Outcome::RegistryError},
    };
    // The cases run in order in one test, so each writes into the keys the earlier cases left.
    for (const WriteCase& c : cases) runWriteCase(c);
    // place() reads "hkcr" paths from HKCU, so this separately checks that the real classes root
    // was never touched.
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"vilm-lower"));
    // The one-backslash path named no value: .vilmtest keeps its default.
    EXPECT_EQ(query(HKEY_CLASSES_ROOT, L".vilmtest", L"")->bytes, units(L"VilmTestFile", 1));
}

// The single, double, amount and date kinds as texts: the user's locale
// decides the decimal separator and the date order. (Reading a text as a
// number goes through the system too, but Wine's reader ignores a changed
// decimal separator, so only the default locale's is tried, above.)
TEST_F(MRegTest, TextFormsFollowTheUsersLocale) {
    // Comma decimal, dot thousands, year-first dates and a 24-hour clock, so that every formatted
    // text shows that the user's settings were used.
    const UserLocale locale({{LOCALE_SDECIMAL, L","},
                             {LOCALE_STHOUSAND, L"."},
                             {LOCALE_SSHORTDATE, L"yyyy-MM-dd"},
                             {LOCALE_STIMEFORMAT, L"HH:mm:ss"}});
    // Currency{12345678} is 1234.5678 and prints four decimals without a thousands separator.
    // Decimal{0, 15, 1, true} is -15 scaled by 10^1. "drei" cannot be read as a number, so a DWORD
    // write of it fails after the key exists.
    const WriteCase cases[] = {
        {"double", L"HKCU\\Software\\vilm mreg test\\l\\double", 1.5, kRegAutomatic,
         Outcome::Stored, REG_SZ, units(L"1,5", 1)},
        {"single", L"HKCU\\Software\\vilm mreg test\\l\\single", 0.25f, kRegAutomatic,
         Outcome::Stored, REG_SZ, units(L"0,25", 1)},
        {"currency", L"HKCU\\Software\\vilm mreg test\\l\\currency", Currency{12345678},
         kRegAutomatic, Outcome::Stored, REG_SZ, units(L"1234,5678", 1)},
        // 2 January 2024, 15:03:09.
        {"date", L"HKCU\\Software\\vilm mreg test\\l\\date", Date{45293.6271875}, kRegAutomatic,
         Outcome::Stored, REG_SZ, units(L"2024-01-02 15:03:09", 1)},
        {"decimal", L"HKCU\\Software\\vilm mreg test\\l\\decimal", Decimal{0, 15, 1, true}, kRegSz,
         Outcome::Stored, REG_SZ, units(L"-1,5", 1)},
        {"text that is no number", L"HKCU\\Software\\vilm mreg test\\l\\bad",
         std::u16string(u"drei"), kRegDword, Outcome::ConversionFails},
    };
    for (const WriteCase& c : cases) runWriteCase(c);
}

TEST_F(MRegTest, DeletionsAreNotRecursiveAndMissingEntriesFail) {
    // The two-argument form writes the default value of a freshly nested key, so that "unpak" has
    // a subkey for the first deletion to trip on.
    ASSERT_TRUE(WriteRegPath(u"HKCR\\VilmTestFile\\shell\\unpak\\command\\", std::u16string(u"c")));
    ASSERT_TRUE(WriteRegPath(u"HKCU\\Software\\vilm mreg test\\k\\Size", int32_t{5}));

    struct Case {
        const char* name;
        const char16_t* path;
        bool succeeds;
    };
    // The cases depend on their order. unpak cannot go while command exists; it goes once command
    // is gone; then it fails as missing. A trailing backslash names a key, any other last part
    // names a value.
    const Case cases[] = {
        {"key with a subkey", u"HKCR\\VilmTestFile\\shell\\unpak\\", false},
        {"the subkey", u"HKCR\\VilmTestFile\\shell\\unpak\\command\\", true},
        {"then the key", u"HKCR\\VilmTestFile\\shell\\unpak\\", true},
        {"a key that is gone", u"HKCR\\VilmTestFile\\shell\\unpak\\", false},
        {"a key that never was", u"HKCR\\VilmTestFile\\shell\\GUI\\", false},
        {"lower-case root", u"hkcr\\VilmTestFile\\", false},
        {"one backslash", u"HKCR\\VilmTestFile", false},
        {"named value", u"HKCU\\Software\\vilm mreg test\\k\\Size", true},
        {"named value again", u"HKCU\\Software\\vilm mreg test\\k\\Size", false},
        {"value of a missing key", u"HKCU\\Software\\vilm mreg test\\none\\Size", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays false when a RegError is thrown, so a thrown error and a false return both count
        // as a failed deletion.
        bool ok = false;
        try {
            ok = DeleteRegPath(c.path);
        } catch (const RegError& e) {
            EXPECT_EQ(e.code(), 0x80070002u);
        }
        EXPECT_EQ(ok, c.succeeds);
    }
    // Only the named key went: its parent shell is kept, and deleting the value Size left its key
    // k in place.
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"VilmTestFile\\shell\\unpak"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"VilmTestFile\\shell"));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, L"Software\\vilm mreg test\\k"));
    EXPECT_FALSE(query(HKEY_CURRENT_USER, L"Software\\vilm mreg test\\k", L"Size").has_value());
}

TEST_F(MRegTest, EntryOperationsTakeTheRootHandle) {
    // The entry forms take an open root handle plus separate key and value names instead of a
    // path.
    EXPECT_TRUE(WriteRegEntry(HKEY_CURRENT_USER, u"Software\\vilm mreg test\\e", u"v",
                              std::u16string(u"x"), kRegSz));
    EXPECT_EQ(query(HKEY_CURRENT_USER, L"Software\\vilm mreg test\\e", L"v")->bytes,
              units(L"x", 1));
    EXPECT_TRUE(DeleteRegEntry(HKEY_CURRENT_USER, u"Software\\vilm mreg test\\e", u"v"));
    // A null root handle makes both entry calls throw RegError instead of returning false.
    EXPECT_THROW(
        WriteRegEntry(nullptr, u"Software\\vilm mreg test\\e", u"v", std::u16string(u"x"), kRegSz),
        RegError);
    EXPECT_THROW(DeleteRegEntry(nullptr, u"Software\\vilm mreg test\\e", u""), RegError);
}

// The import address table entry of RegCreateKeyExW in this program, which
// the module calls through; replaced while a test watches the calls.
class CreateKeyWatch {
  public:
    using Fn = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                             const SECURITY_ATTRIBUTES*, PHKEY, LPDWORD);
    // real_ must be found before findSlot, which searches for that very address. If no slot is
    // found, nothing is patched and installed() reports false.
    CreateKeyWatch() {
        real_ = realCreateKey();
        slot_ = findSlot();
        if (slot_) swap(reinterpret_cast<void*>(&CreateKeyWatch::watch));
    }
    // Puts the system function's address back, so later tests call the registry directly.
    ~CreateKeyWatch() {
        if (slot_) swap(reinterpret_cast<void*>(real_));
    }
    bool installed() const { return slot_ != nullptr; }

    // Static, because watch has no instance. The counters are never reset, so they count every
    // call made while any watch is installed.
    static inline int calls = 0;
    static inline int inheritable = 0;

  private:
    // Looked up again on every call, because the static watch cannot reach the instance's real_.
    static Fn realCreateKey() {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegCreateKeyExW")));
    }
    // Counts each key creation, and separately those that ask for an inheritable handle, then
    // forwards every argument to the system function and returns its result unchanged.
    static LONG WINAPI watch(HKEY root, LPCWSTR key, DWORD reserved, LPWSTR cls, DWORD options,
                             REGSAM access, const SECURITY_ATTRIBUTES* security, PHKEY result,
                             LPDWORD disposition) {
        ++calls;
        if (security && security->bInheritHandle) ++inheritable;
        return realCreateKey()(root, key, reserved, cls, options, access, security, result,
                               disposition);
    }

    // Walks this executable's import descriptors up to the one with a zero Name. In each import
    // address table it reads entries up to a zero one, looking for the entry that holds exactly
    // the address GetProcAddress gave.
    void** findSlot() const {
        auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
             imp->Name; ++imp) {
            auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
            for (; thunk->u1.Function; ++thunk) {
                if (reinterpret_cast<void*>(thunk->u1.Function) == reinterpret_cast<void*>(real_)) {
                    return reinterpret_cast<void**>(&thunk->u1.Function);
                }
            }
        }
        return nullptr;
    }

    // The import table is normally read-only, so the slot is made writable for the one store and
    // its old protection is restored after.
    void swap(void* fn) {
        DWORD old = 0;
        VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old);
        *slot_ = fn;
        VirtualProtect(slot_, sizeof(void*), old, &old);
    }

    Fn real_ = nullptr;
    void** slot_ = nullptr;
};

// Nothing relies on a child process inheriting a key handle: the module asks
// for handles that are not inheritable.
TEST_F(MRegTest, KeyHandlesAreNotInheritable) {
    CreateKeyWatch watch;
    ASSERT_TRUE(watch.installed());
    // Each write must create its key once, including the Empty write, which stores no value but
    // still creates the key; hence exactly two calls.
    WriteRegPath(u"HKCU\\Software\\vilm mreg test\\inherit\\v", std::u16string(u"x"));
    WriteRegPath(u"HKCU\\Software\\vilm mreg test\\inherit\\n", Empty{});
    EXPECT_EQ(CreateKeyWatch::calls, 2);
    // A null security pointer counts as not inheritable; only a set bInheritHandle counts.
    EXPECT_EQ(CreateKeyWatch::inheritable, 0);
}

}  // namespace

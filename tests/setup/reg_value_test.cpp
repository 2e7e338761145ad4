// The registry module's portable part: registry paths, the type chosen for
// each kind of value, the bytes stored for each type code, and the rounding
// and range of the integer forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "reg_bytes.h"
#include "reg_path.h"
#include "reg_value.h"

namespace {

using namespace vilm::reg;
using vilm::test::Bytes;
using vilm::test::le;
using vilm::test::units;
using Reason = ConversionError::Reason;

// Names which locale routine was asked; reads only plain decimal texts.
class FakeForms : public TextForms {
  public:
    // Each formatter returns a fixed marker, so the byte tests show which routine regData chose
    // without depending on any locale.
    std::u16string single(float) const override { return u"<single>"; }
    std::u16string number(double) const override { return u"<number>"; }
    std::u16string currency(Currency) const override { return u"<currency>"; }
    std::u16string date(Date) const override { return u"<date>"; }
    std::u16string decimal(const Decimal&) const override { return u"<decimal>"; }
    // Narrows each unit to char and needs strtod to consume the whole text; an empty text or
    // trailing characters give nullopt. "3000000000" reads as 3e9, and the range check is left to
    // regData.
    std::optional<double> parse(const std::u16string& text) const override {
        std::string s(text.begin(), text.end());
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        if (s.empty() || *end != 0) return std::nullopt;
        return v;
    }
};

// The one set of text forms passed to every regData call below.
const FakeForms kForms;

std::u16string text(const char16_t* s) { return std::u16string(s); }

// Casting through uint32_t gives two's-complement bytes, e.g. -2 becomes FE FF FF FF.
Bytes dword(int32_t v) { return le(static_cast<uint32_t>(v), 4); }

TEST(RegPath, SplitsRootKeyAndValue) {
    struct Case {
        const char16_t* path;
        RegRoot root;
        const char16_t* key;
        const char16_t* value;
    };
    // Unknown roots still split into key and value but report RegRoot::None. For "HKCR\\a\\\\b"
    // the first backslash is at 4 and the last at 7, so the key is "a\\" and the value is "b".
    const Case cases[] = {
        {u"HKCR\\.pak\\", RegRoot::ClassesRoot, u".pak", u""},
        {u"HKEY_CLASSES_ROOT\\PAKFile\\shell\\unpak\\command\\", RegRoot::ClassesRoot,
         u"PAKFile\\shell\\unpak\\command", u""},
        {u"HKCU\\Software\\Example\\Size", RegRoot::CurrentUser, u"Software\\Example", u"Size"},
        {u"HKEY_CURRENT_USER\\a\\", RegRoot::CurrentUser, u"a", u""},
        {u"HKLM\\a\\v", RegRoot::LocalMachine, u"a", u"v"},
        {u"HKEY_LOCAL_MACHINE\\a\\v", RegRoot::LocalMachine, u"a", u"v"},
        {u"HKU\\a\\", RegRoot::Users, u"a", u""},
        {u"HKEY_USERS\\a\\", RegRoot::Users, u"a", u""},
        {u"HKEY_CURRENT_CONFIG\\a\\", RegRoot::CurrentConfig, u"a", u""},
        // Root names are exact and case-sensitive; there is no short form HKCC.
        {u"hkcr\\.pak\\", RegRoot::None, u".pak", u""},
        {u"HKCC\\a\\", RegRoot::None, u"a", u""},
        {u"\\a\\", RegRoot::None, u"a", u""},
        // The key is whatever lies between the first and the last backslash.
        {u"HKCR\\\\", RegRoot::ClassesRoot, u"", u""},
        {u"HKCR\\a\\\\b", RegRoot::ClassesRoot, u"a\\", u"b"},
    };
    for (const Case& c : cases) {
        // Narrows each unit to char for the trace, which is exact for these ASCII paths.
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        const RegPath p = parseRegPath(c.path);
        EXPECT_EQ(p.root, c.root);
        EXPECT_EQ(p.key, c.key);
        EXPECT_EQ(p.value, c.value);
    }
}

TEST(RegPath, FewerThanTwoBackslashesIsTheRegistryError) {
    // The last path has a single backslash, which counts as too few just as none does.
    for (const char16_t* path : {u"HKCR\\.pak", u"HKCR", u"", u"\\"}) {
        try {
            parseRegPath(path);
            ADD_FAILURE() << "no error";
        } catch (const RegError& e) {
            EXPECT_EQ(e.code(), 0x80070002u);
        }
    }
}

// 0 (store nothing) for empty and null; 4 (DWORD) for the integer kinds, error codes and booleans;
// 1 (text) for floats, currency, dates and text; 3 (binary) for byte arrays and decimals.
TEST(RegValue, AutomaticTypeFollowsTheKind) {
    const std::pair<RegValue, int32_t> cases[] = {
        {Empty{}, 0},      {Null{}, 0},
        {int16_t{1}, 4},   {int32_t{1}, 4},
        {ErrorCode{5}, 4}, {true, 4},
        {uint8_t{1}, 4},   {1.5f, 1},
        {1.5, 1},          {Currency{1}, 1},
        {Date{1}, 1},      {text(u"x"), 1},
        {ByteArray{1}, 3}, {Decimal{0, 1, 0, false}, 3},
    };
    for (const auto& [value, type] : cases) {
        EXPECT_EQ(automaticType(value), type) << "kind " << value.index();
    }
}

TEST(RegValue, OnlySixTypeCodesStoreData) {
    std::set<int32_t> storing;
    // Scans a range past both ends of the known codes, so any extra storing code would show up in
    // the set.
    for (int32_t type = -3; type <= 20; ++type) {
        if (storesData(type)) storing.insert(type);
    }
    EXPECT_EQ(storing, (std::set<int32_t>{1, 2, 3, 4, 7, 11}));
}

TEST(RegValue, BytesStoredForEachTypeAndKind) {
    struct Case {
        RegValue value;
        int32_t type;
        Bytes bytes;
    };
    // The largest int32. big + 0.4 rounds down to it, and -big - 1.5 is -2147483648.5, which ties
    // to the even -2147483648.
    const double big = 2147483647.0;
    // Worked examples: Currency{-15000} is -1.5 and ties to -2; Date{45293.5} ties to 45294;
    // Decimal{0, 251, 2} is 2.51 and becomes 3; (2^64 + 2) / 10 as a QWORD is ...161.8 and becomes
    // ...162. ByteArray{0x61, 0, 0x62, 0} is read as UTF-16LE units and gives "ab".
    const Case cases[] = {
        // Texts count their NUL; a multi-string has two.
        {text(u"ab"), kRegSz, units(u"ab", 1)},
        {text(u"ab"), kRegExpandSz, units(u"ab", 1)},
        {text(u"ab"), kRegMultiSz, units(u"ab", 2)},
        {text(u""), kRegSz, units(u"", 1)},
        {text(u"用kzpak解压(&1)"), kRegSz, units(u"用kzpak解压(&1)", 1)},
        {text(u"ab"), kRegBinary, units(u"ab", 0)},
        {text(u"12"), kRegDword, dword(12)},
        {text(u"2.5"), kRegDword, dword(2)},
        // Text forms of the other kinds.
        {Empty{}, kRegSz, units(u"", 1)},
        {int16_t{-2}, kRegSz, units(u"-2", 1)},
        {int32_t{std::numeric_limits<int32_t>::min()}, kRegSz, units(u"-2147483648", 1)},
        {true, kRegSz, units(u"True", 1)},
        {false, kRegMultiSz, units(u"False", 2)},
        {uint8_t{200}, kRegSz, units(u"200", 1)},
        {ErrorCode{5}, kRegSz, units(u"Error 5", 1)},
        {1.5f, kRegSz, units(u"<single>", 1)},
        {1.5, kRegSz, units(u"<number>", 1)},
        {Currency{15000}, kRegSz, units(u"<currency>", 1)},
        {Date{45293.5}, kRegExpandSz, units(u"<date>", 1)},
        {Decimal{0, 15, 1, false}, kRegSz, units(u"<decimal>", 1)},
        {ByteArray{0x61, 0, 0x62, 0}, kRegSz, units(u"ab", 1)},
        // Binary data: byte arrays as they are.
        {ByteArray{1, 2, 3}, kRegBinary, Bytes{1, 2, 3}},
        {ByteArray{}, kRegBinary, Bytes{}},
        // 32-bit integers: true is -1, empty is 0, halves go to the even neighbour.
        {Empty{}, kRegDword, dword(0)},
        {int16_t{-2}, kRegDword, dword(-2)},
        {true, kRegDword, dword(-1)},
        {false, kRegDword, dword(0)},
        {uint8_t{200}, kRegDword, dword(200)},
        {ErrorCode{-5}, kRegDword, dword(-5)},
        {2.5, kRegDword, dword(2)},
        {3.5, kRegDword, dword(4)},
        {-2.5, kRegDword, dword(-2)},
        {-3.5, kRegDword, dword(-4)},
        {2.4999, kRegDword, dword(2)},
        {2.5001, kRegDword, dword(3)},
        {1.5f, kRegDword, dword(2)},
        {big + 0.4, kRegDword, dword(2147483647)},
        {-big - 1.5, kRegDword, dword(std::numeric_limits<int32_t>::min())},
        {Currency{25000}, kRegDword, dword(2)},
        {Currency{35000}, kRegDword, dword(4)},
        {Currency{-25000}, kRegDword, dword(-2)},
        {Currency{-15000}, kRegDword, dword(-2)},
        {Currency{12345}, kRegDword, dword(1)},
        {Date{45292.5}, kRegDword, dword(45292)},
        {Date{45293.5}, kRegDword, dword(45294)},
        {Decimal{0, 25, 1, false}, kRegDword, dword(2)},
        {Decimal{0, 35, 1, false}, kRegDword, dword(4)},
        {Decimal{0, 25, 1, true}, kRegDword, dword(-2)},
        {Decimal{0, 251, 2, false}, kRegDword, dword(3)},
        // 2.500001: the digits below the half make it more than a half.
        {Decimal{0, 2500001, 6, false}, kRegDword, dword(3)},
        // (2^64 + 2) / 10^19 = 1.84...: the division runs across all three words.
        {Decimal{1, 2, 19, false}, kRegDword, dword(2)},
        // 64-bit integers, the one code no caller uses.
        {int32_t{-1}, kRegQword, le(~uint64_t{0}, 8)},
        {9007199254740992.0, kRegQword, le(9007199254740992ull, 8)},
        {Decimal{1, 2, 1, false}, kRegQword, le(1844674407370955162ull, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.value.index()) + " as type " +
                     std::to_string(c.type));
        EXPECT_EQ(regData(c.value, c.type, kForms), c.bytes);
    }
}

TEST(RegValue, ValuesThatDoNotFitTheTypeAreConversionErrors) {
    struct Case {
        RegValue value;
        int32_t type;
        Reason reason;
    };
    // 2147483647.5 ties to the even 2147483648, one past the int32 range, so the result is
    // Overflow. Null as binary is a type mismatch, not a null error. A scale of 29 is rejected as
    // a mismatch. Decimal{0, 2^32, 0} and 2^63 exceed a DWORD and a QWORD; Decimal{1, 0, 0, true}
    // is -2^64.
    const Case cases[] = {
        {Null{}, kRegSz, Reason::NullValue},
        {Null{}, kRegDword, Reason::NullValue},
        {Null{}, kRegBinary, Reason::TypeMismatch},
        {text(u"five"), kRegDword, Reason::TypeMismatch},
        {ByteArray{1, 2, 3, 4}, kRegDword, Reason::TypeMismatch},
        {ByteArray{0x61, 0, 0x62}, kRegSz, Reason::TypeMismatch},
        {Empty{}, kRegBinary, Reason::TypeMismatch},
        {int32_t{1}, kRegBinary, Reason::TypeMismatch},
        // The automatic type of a decimal is binary, which it cannot be.
        {Decimal{0, 1, 0, false}, automaticType(Decimal{0, 1, 0, false}), Reason::TypeMismatch},
        {Decimal{0, 1, 29, false}, kRegDword, Reason::TypeMismatch},
        {2147483647.5, kRegDword, Reason::Overflow},
        {-2147483648.5 - 1, kRegDword, Reason::Overflow},
        {1e300, kRegDword, Reason::Overflow},
        {std::nan(""), kRegDword, Reason::Overflow},
        {text(u"3000000000"), kRegDword, Reason::Overflow},
        {Currency{std::numeric_limits<int64_t>::max()}, kRegDword, Reason::Overflow},
        {Date{-3e9}, kRegDword, Reason::Overflow},
        {Decimal{0, 1ull << 32, 0, false}, kRegDword, Reason::Overflow},
        {Decimal{1, 0, 0, true}, kRegQword, Reason::Overflow},
        {9223372036854775808.0, kRegQword, Reason::Overflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.value.index()) + " as type " +
                     std::to_string(c.type));
        // Reaching the next line means regData returned where it had to throw; a thrown error of
        // any other type fails the whole test.
        try {
            regData(c.value, c.type, kForms);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

}  // namespace

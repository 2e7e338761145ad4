// The values the registry module writes: the kinds a value can be, the
// registry type chosen for each kind when the caller leaves it to the module,
// and the bytes stored for each registry type code. No OS header here: the
// text forms that depend on the user's locale (numbers, amounts, dates) come
// in through TextForms, which the Windows build answers from the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "reg_error.h"

namespace vilm::reg {

// The kinds of value besides the plain integers, booleans, numbers and texts.
struct Empty {};  // nothing assigned yet
struct Null {};   // explicitly no value
struct ErrorCode {
    int32_t code;
};
struct Currency {
    int64_t units;  // ten-thousandths: 12345678 is 1234.5678
};
struct Date {
    double days;  // days since 30 December 1899, the time of day as the fraction
};
struct Decimal {    // a 96-bit magnitude scaled by a power of ten
    uint32_t high;  // bits 64 to 95 of the magnitude
    uint64_t low;   // bits 0 to 63
    uint8_t scale;  // the magnitude is divided by 10^scale, 0..28
    bool negative;
};
using ByteArray = std::vector<uint8_t>;

// A tagged value, as a caller hands it to the module.
using RegValue = std::variant<Empty, Null, int16_t, int32_t, bool, uint8_t, ErrorCode, float,
                              double, Currency, Date, std::u16string, ByteArray, Decimal>;

// Registry type codes, as the system numbers them.
enum RegType : int32_t {
    kRegAutomatic = -1,  // not a code: choose from the kind of value
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

// The text forms of numbers, amounts and dates in the user's locale, and the
// number a text stands for when read in that locale.
class TextForms {
  public:
    virtual ~TextForms() = default;
    virtual std::u16string single(float value) const = 0;
    virtual std::u16string number(double value) const = 0;
    virtual std::u16string currency(Currency value) const = 0;
    virtual std::u16string date(Date value) const = 0;
    virtual std::u16string decimal(const Decimal& value) const = 0;
    // std::nullopt when the text is not a number in the user's locale.
    virtual std::optional<double> parse(const std::u16string& text) const = 0;
};

// The type the module stores a value of this kind as when the caller passes
// kRegAutomatic: kRegNone for empty and null; kRegDword for the integers,
// error codes, booleans and bytes; kRegSz for numbers, amounts, dates and
// texts; kRegBinary for everything else.
int32_t automaticType(const RegValue& value);

// True for the codes whose write stores data (1, 2, 3, 4, 7 and 11). Every
// other code, negative ones included, stores nothing and still succeeds.
bool storesData(int32_t type);

// The bytes stored for `value` as `type`, one of the codes storesData()
// accepts:
// - kRegSz, kRegExpandSz: the text form in UTF-16LE, then one NUL;
//   2 x (characters + 1) bytes.
// - kRegMultiSz: the text form, then two NULs; 2 x (characters + 2) bytes.
// - kRegBinary: a byte array unchanged, a text as its UTF-16LE code units.
// - kRegDword, kRegQword: the value as a signed 32- or 64-bit integer,
//   little-endian; fractions round to the nearest integer, halves to the even
//   one.
// Throws ConversionError when the value has no form of that type or does not
// fit it.
std::vector<uint8_t> regData(const RegValue& value, int32_t type, const TextForms& forms);

// The text form of a value: empty gives "", integers their decimal digits,
// booleans "True" or "False", an error code "Error N", a byte array the
// UTF-16LE text its bytes hold; numbers, amounts and dates come from `forms`.
// Throws ConversionError for null and for a byte array of odd length.
std::u16string textForm(const RegValue& value, const TextForms& forms);

// The value as an integer within [lowest, highest], rounded half to even.
// Empty is 0, true is -1, an error code its number; a text is read as a
// number through `forms`. Throws ConversionError for null, byte arrays, texts
// that are not numbers, and values outside the range.
int64_t integerForm(const RegValue& value, int64_t lowest, int64_t highest, const TextForms& forms);

}  // namespace vilm::reg

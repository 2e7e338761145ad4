/*
 * Turns a tagged RegValue into the bytes the registry stores. automaticType picks a type code from
 * the kind of value, and storesData tells which codes carry data. regData encodes text types
 * through textForm, binary data directly, and DWORD and QWORD through integerForm. The integer
 * forms round fractions half to even with their own code for doubles, currency and 96-bit
 * decimals. Locale-dependent text comes from the TextForms that the caller passes in.
 */
#include "reg_value.h"

#include <cmath>

namespace vilm::reg {

namespace {

// Merges several lambdas into one visitor, so that std::visit picks the lambda whose parameter
// matches the variant's active kind.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

[[noreturn]] void mismatch(const char* what) {
    throw ConversionError(ConversionError::Reason::TypeMismatch, what);
}

[[noreturn]] void overflow() {
    throw ConversionError(ConversionError::Reason::Overflow, "value out of range");
}

[[noreturn]] void nullValue() {
    throw ConversionError(ConversionError::Reason::NullValue, "null has no text and no number");
}

std::u16string digits(int64_t n) {
    // Magnitude in unsigned arithmetic: the lowest int64 has no positive twin.
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) out.insert(out.begin(), u'-');
    return out;
}

// Half to even, as the conversions of the language the module's callers were
// written in round.
int64_t roundedDouble(double v) {
    // NaN has no integer form and is reported as out of range.
    if (std::isnan(v)) overflow();
    double whole = std::floor(v);
    const double fraction = v - whole;
    // 2.5 keeps 2 and 3.5 becomes 4. For -2.5 the floor is -3 with a fraction of 0.5, and -3 is
    // odd, so the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
    // 2^63 is exact in a double; anything at or beyond it has no int64 form.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) overflow();
    return static_cast<int64_t>(whole);
}

int64_t roundedCurrency(Currency c) {
    int64_t whole = c.units / 10000;
    int64_t rest = c.units % 10000;
    if (rest < 0) {  // floor division, so that 0 <= rest < 10000
        whole -= 1;
        rest += 10000;
    }
    // 2.5 (25000 units) stays 2. For -1.5 (-15000 units), the floor division gives -2 with a rest
    // of 5000, and -2 is even, so it stays -2.
    if (rest > 5000 || (rest == 5000 && (whole & 1) != 0)) whole += 1;
    return whole;
}

int64_t roundedDecimal(const Decimal& d) {
    // A scale beyond 28 is reported as a type mismatch, not as overflow.
    if (d.scale > 28) mismatch("decimal scale beyond 28");
    // The magnitude as three 32-bit words, most significant first, divided by
    // ten once per scale step; the last remainder and whether any earlier one
    // was non-zero decide the rounding.
    uint32_t words[3] = {d.high, static_cast<uint32_t>(d.low >> 32), static_cast<uint32_t>(d.low)};
    uint32_t last = 0;
    bool sticky = false;
    for (uint8_t i = 0; i < d.scale; ++i) {
        // Before each division the previous remainder joins sticky, so at the end sticky covers
        // every remainder except the last. For example, magnitude 251 at scale 2: the first step
        // leaves 25 remainder 1, the second leaves 2 remainder 5 with sticky set, so the result
        // rounds up to 3.
        sticky = sticky || last != 0;
        uint64_t rest = 0;
        for (uint32_t& w : words) {
            // Long division from the most significant word down: each word's remainder carries
            // into the next.
            const uint64_t cur = (rest << 32) | w;
            w = static_cast<uint32_t>(cur / 10);
            rest = cur % 10;
        }
        last = static_cast<uint32_t>(rest);
    }
    uint64_t low = (static_cast<uint64_t>(words[1]) << 32) | words[2];
    if (last > 5 || (last == 5 && (sticky || (low & 1) != 0))) {
        // A carry out of the low 64 bits goes into the high word, which then fails the range
        // check.
        if (++low == 0) ++words[0];
    }
    // A negative value may reach 2^63, since the lowest int64 is one further from zero than the
    // highest.
    const uint64_t limit = d.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (words[0] != 0 || low > limit) overflow();
    return d.negative ? static_cast<int64_t>(0 - low) : static_cast<int64_t>(low);
}

void appendUnits(std::vector<uint8_t>& out, const std::u16string& text) {
    for (const char16_t c : text) {
        // Low byte first, so the result is UTF-16LE.
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

void appendLittleEndian(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    // For example, 0x01020304 in 4 bytes gives 04 03 02 01. A negative value, such as -1 cast to
    // uint64, gives all bytes 0xFF.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int32_t automaticType(const RegValue& value) {
    return std::visit(Overloaded{
                          [](const Empty&) { return int32_t{kRegNone}; },
                          [](const Null&) { return int32_t{kRegNone}; },
                          [](int16_t) { return int32_t{kRegDword}; },
                          [](int32_t) { return int32_t{kRegDword}; },
                          [](bool) { return int32_t{kRegDword}; },
                          [](uint8_t) { return int32_t{kRegDword}; },
                          [](const ErrorCode&) { return int32_t{kRegDword}; },
                          [](float) { return int32_t{kRegSz}; },
                          [](double) { return int32_t{kRegSz}; },
                          [](const Currency&) { return int32_t{kRegSz}; },
                          [](const Date&) { return int32_t{kRegSz}; },
                          [](const std::u16string&) { return int32_t{kRegSz}; },
                          [](const ByteArray&) { return int32_t{kRegBinary}; },
                          [](const Decimal&) { return int32_t{kRegBinary}; },
                      },
                      value);
}

bool storesData(int32_t type) {
    switch (type) {
        case kRegSz:
        case kRegExpandSz:
        case kRegBinary:
        case kRegDword:
        case kRegMultiSz:
        case kRegQword:
            return true;
        default:
            return false;
    }
}

std::u16string textForm(const RegValue& value, const TextForms& forms) {
    return std::visit(Overloaded{
                          [](const Empty&) { return std::u16string(); },
                          [](const Null&) -> std::u16string { nullValue(); },
                          [](int16_t v) { return digits(v); },
                          [](int32_t v) { return digits(v); },
                          [](bool v) { return std::u16string(v ? u"True" : u"False"); },
                          [](uint8_t v) { return digits(v); },
                          [](const ErrorCode& v) { return u"Error " + digits(v.code); },
                          [&](float v) { return forms.single(v); },
                          [&](double v) { return forms.number(v); },
                          [&](const Currency& v) { return forms.currency(v); },
                          [&](const Date& v) { return forms.date(v); },
                          [](const std::u16string& v) { return v; },
                          [](const ByteArray& v) {
                              // Two bytes form one code unit, low byte first: bytes 0x34 and 0x12
                              // give the unit 0x1234.
                              if (v.size() % 2 != 0)
                                  mismatch("a byte array of odd length is no text");
                              std::u16string text;
                              for (size_t i = 0; i < v.size(); i += 2) {
                                  text.push_back(static_cast<char16_t>(v[i] | (v[i + 1] << 8)));
                              }
                              return text;
                          },
                          [&](const Decimal& v) { return forms.decimal(v); },
                      },
                      value);
}

int64_t integerForm(const RegValue& value, int64_t lowest, int64_t highest,
                    const TextForms& forms) {
    const int64_t n =
        std::visit(Overloaded{
                       [](const Empty&) { return int64_t{0}; },
                       [](const Null&) -> int64_t { nullValue(); },
                       [](int16_t v) { return int64_t{v}; },
                       [](int32_t v) { return int64_t{v}; },
                       [](bool v) { return int64_t{v ? -1 : 0}; },
                       [](uint8_t v) { return int64_t{v}; },
                       [](const ErrorCode& v) { return int64_t{v.code}; },
                       [](float v) { return roundedDouble(v); },
                       [](double v) { return roundedDouble(v); },
                       [](const Currency& v) { return roundedCurrency(v); },
                       [](const Date& v) { return roundedDouble(v.days); },
                       [&](const std::u16string& v) {
                           const std::optional<double> parsed = forms.parse(v);
                           if (!parsed) mismatch("the text is not a number");
                           return roundedDouble(*parsed);
                       },
                       [](const ByteArray&) -> int64_t { mismatch("a byte array is no number"); },
                       [](const Decimal& v) { return roundedDecimal(v); },
                   },
                   value);
    // The range is checked after rounding. For example, a double of 3e9 written as a DWORD exceeds
    // INT32_MAX and raises Overflow.
    if (n < lowest || n > highest) overflow();
    return n;
}

std::vector<uint8_t> regData(const RegValue& value, int32_t type, const TextForms& forms) {
    std::vector<uint8_t> out;
    switch (type) {
        case kRegSz:
        case kRegExpandSz:
        case kRegMultiSz:
            appendUnits(out, textForm(value, forms));
            // REG_SZ ends in one NUL and REG_MULTI_SZ in two, so "ab" takes 6 bytes as REG_SZ and
            // 8 bytes as REG_MULTI_SZ.
            appendLittleEndian(out, 0, type == kRegMultiSz ? 4 : 2);
            return out;
        case kRegBinary:
            if (const auto* bytes = std::get_if<ByteArray>(&value)) return *bytes;
            if (const auto* text = std::get_if<std::u16string>(&value)) {
                // A text is stored as its code units without a terminating NUL.
                appendUnits(out, *text);
                return out;
            }
            // Raises, so control never falls through to the DWORD case.
            mismatch("only byte arrays and texts are binary data");
        case kRegDword:
            appendLittleEndian(
                out, static_cast<uint64_t>(integerForm(value, INT32_MIN, INT32_MAX, forms)), 4);
            return out;
        case kRegQword:
            appendLittleEndian(
                out, static_cast<uint64_t>(integerForm(value, INT64_MIN, INT64_MAX, forms)), 8);
            return out;
        default:
            // Reached only for codes that storesData rejects, which WriteRegEntry filters out
            // before calling.
            throw std::logic_error("regData called for a type that stores nothing");
    }
}

}  // namespace vilm::reg

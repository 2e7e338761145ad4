/*
 * Formats floats, doubles, currency, dates and decimals as UTF-16 text in the current user's
 * locale through the OLE Automation VarBstrFrom* conversions, and reads text back as a double
 * through VarR8FromStr. Each formatter passes its HRESULT and BSTR to take, which copies the text
 * out, frees the BSTR and turns a failure into a ConversionError. userLocaleForms hands every
 * caller the same static instance.
 */
#include <windows.h>
// oleauto.h needs the types of windows.h.
#include <oleauto.h>

#include "text_forms.h"

namespace vilm::mReg {

namespace {

// Takes ownership of a BSTR the system allocated. A value the system cannot
// format (a date outside its calendar, say) does not fit a text.
std::u16string take(HRESULT hr, BSTR text) {
    if (FAILED(hr) || !text) {
        throw reg::ConversionError(reg::ConversionError::Reason::Overflow,
                                   "the system has no text form for the value");
    }
    // The length comes from SysStringLen, not a terminating zero, and the copy is made before
    // SysFreeString releases the system's string.
    std::u16string out(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
    SysFreeString(text);
    return out;
}

class UserLocaleForms : public reg::TextForms {
  public:
    std::u16string single(float value) const override {
        BSTR text = nullptr;
        const HRESULT hr = VarBstrFromR4(value, LOCALE_USER_DEFAULT, 0, &text);
        return take(hr, text);
    }
    std::u16string number(double value) const override {
        BSTR text = nullptr;
        const HRESULT hr = VarBstrFromR8(value, LOCALE_USER_DEFAULT, 0, &text);
        return take(hr, text);
    }
    std::u16string currency(reg::Currency value) const override {
        CY cy;
        // The raw scaled units go into the CY unchanged.
        cy.int64 = value.units;
        BSTR text = nullptr;
        const HRESULT hr = VarBstrFromCy(cy, LOCALE_USER_DEFAULT, 0, &text);
        return take(hr, text);
    }
    std::u16string date(reg::Date value) const override {
        BSTR text = nullptr;
        const HRESULT hr = VarBstrFromDate(value.days, LOCALE_USER_DEFAULT, 0, &text);
        return take(hr, text);
    }
    std::u16string decimal(const reg::Decimal& value) const override {
        // Zeroed first so the reserved field stays 0; Hi32 and Lo64 form the 96-bit magnitude,
        // divided by ten to the power of scale.
        DECIMAL d = {};
        d.Hi32 = value.high;
        d.Lo64 = value.low;
        d.scale = value.scale;
        d.sign = value.negative ? DECIMAL_NEG : 0;
        BSTR text = nullptr;
        const HRESULT hr = VarBstrFromDec(&d, LOCALE_USER_DEFAULT, 0, &text);
        return take(hr, text);
    }
    std::optional<double> parse(const std::u16string& text) const override {
        // The system wants a writable string.
        std::u16string copy = text;
        double value = 0;
        // Any failing HRESULT becomes nullopt rather than an exception, unlike the formatters.
        if (FAILED(VarR8FromStr(reinterpret_cast<OLECHAR*>(&copy[0]), LOCALE_USER_DEFAULT, 0,
                                &value))) {
            return std::nullopt;
        }
        return value;
    }
};

}  // namespace

const reg::TextForms& userLocaleForms() {
    // Built once, on the first call; C++11 makes that initialisation thread-safe.
    static const UserLocaleForms forms;
    return forms;
}

}  // namespace vilm::mReg

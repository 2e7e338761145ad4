// The two errors of the registry module. Callers catch both around a whole
// sequence of writes or deletions.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace vilm::reg {

// Every registry failure, whatever its cause: a malformed path, an unknown
// root name, or a registry call that returned an error. Callers see one
// code; status() keeps the system's own result for diagnostics (0 when no
// registry call was made).
class RegError : public std::runtime_error {
  public:
    static constexpr uint32_t kCode = 0x80070002;
    explicit RegError(const char* what, long status = 0)
        : std::runtime_error(what), status_(status) {}
    uint32_t code() const noexcept { return kCode; }
    long status() const noexcept { return status_; }

  private:
    long status_;
};

// A value that does not fit the registry type asked for.
class ConversionError : public std::runtime_error {
  public:
    enum class Reason {
        TypeMismatch,  // the kind has no form of that type (an error code as a number, ...)
        Overflow,      // a number outside the range of the type
        NullValue,     // null has no text and no number
    };
    ConversionError(Reason reason, const char* what) : std::runtime_error(what), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

  private:
    Reason reason_;
};

}  // namespace vilm::reg

// What the two setup programs kzpakenv and kzviewenv are made of: one table
// per program (target, window, controls, messages, registry rows) and the
// two sequences their buttons run. Both programs share one window; the table
// is everything in which they differ. No OS header: the registry is reached
// through RegPaths, which the window backs with the registry module and the
// tests with a recorder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reg_value.h"

namespace vilm::setup {

// A control's place in twips (1/1440 inch; 15 twips are one pixel at 96 dpi).
struct Twips {
    int left, top, width, height;
};

struct EnvControl {
    const char16_t* caption;
    Twips place;
    int tabIndex;  // position in the tab order, 0 first
};

// One value written on registration. `value` is a template: "{target}"
// stands for the target path and "{level}" for the index of the pressed
// button; every other character is written as it stands.
struct RegWriteRow {
    const char16_t* path;
    const char16_t* value;
};

// One key deleted on removal, deepest first. A row whose failure is ignored
// names a key that may not exist.
struct RegDeleteRow {
    const char16_t* path;
    bool ignoreFailure;
};

struct EnvMessages {
    const char16_t* missingTarget;  // the target is not beside the program
    const char16_t* lowVersion;     // the target's revision is below the minimum
    const char16_t* registered;
    const char16_t* writeFailed;
    const char16_t* removed;
    const char16_t* deleteFailed;
};

struct EnvProgram {
    const char16_t* programName;     // the title of the message boxes
    const char16_t* targetName;      // the program registered, beside this one
    const char16_t* caption;         // the window's
    int clientWidth, clientHeight;   // twips
    EnvControl lbInfo;               // its caption is followed by the target's version
    std::vector<EnvControl> cmdReg;  // register buttons; the position is the button's index
    EnvControl cmdUnreg;
    uint32_t minimumRevision;  // the target's lowest accepted revision; 0: not checked
    EnvMessages messages;
    std::vector<RegWriteRow> writes;    // in writing order
    std::vector<RegDeleteRow> deletes;  // in deletion order
};

extern const EnvProgram kKzpakEnv;
extern const EnvProgram kKzviewEnv;

// The target path: the program's folder, a backslash unless it already ends
// in one, then the target's file name.
std::u16string targetPath(const std::u16string& programFolder, const EnvProgram& program);

// The (path, value) pairs registration writes, in order, for `target` and the
// button `index`.
std::vector<std::pair<std::u16string, std::u16string>> registrationValues(
    const EnvProgram& program, const std::u16string& target, int index);

// The registry as the sequences use it: both raise reg::RegError or
// reg::ConversionError on failure.
class RegPaths {
  public:
    virtual ~RegPaths() = default;
    virtual void WriteRegPath(const std::u16string& path, const reg::RegValue& value,
                              int32_t type) = 0;
    virtual void DeleteRegPath(const std::u16string& path) = 0;
};

// Writes every registration value as text (type 1), in order. The first
// failure ends the sequence: the values written before it stay, nothing is
// retried or rolled back. Returns true when every write succeeded.
bool registerAll(const EnvProgram& program, const std::u16string& target, int index,
                 RegPaths& registry);

// Deletes the program's keys in order. The first failure of a row that is
// not ignored ends the sequence and gives false; failures of ignored rows are
// passed over. Returns true when no row that counts failed.
bool removeAll(const EnvProgram& program, RegPaths& registry);

}  // namespace vilm::setup

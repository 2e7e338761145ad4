// kzpak: packs a directory tree into an archive, or unpacks one.
//   kzpak -c DIR_NAME [-m algo] [-l level]
//   kzpak -d PAK_FILE_NAME
// Exit status: 0 done (or overwrite declined), 1 usage or a rejected value,
// 2 the run went through but something failed (each failure reported).
#include <climits>
#include <cstdint>

#include "cli.h"
#include "console_create.h"
#include "question.h"

namespace {

constexpr size_t kNameUnits = 1024;  // names hold 1023 units

int usage(const vilm::os::Path& program) {
    vilm::cli::printUsageHead();
    vilm::os::printOut(u"  for pack: " + program + u" -c DIR_NAME [-m algo] [-l level]\n");
    vilm::os::printOut(u"  for unpack: " + program + u" -d PAK_FILE_NAME\n");
    vilm::os::printOut(u"    algo = 1 means LZSS (tamsel official) [default]\n");
    vilm::os::printOut(u"    algo = 3 means LZSS+XOR\n");
    vilm::os::printOut(
        u"    level = 0 means fastest but worst compression (tamsel official) [default]\n");
    vilm::os::printOut(u"    level = 1 means slower but best compression\n");
    return vilm::cli::kExitUsage;
}

// Base-10 reading as the C runtime's strtol does it: leading white space,
// an optional sign, digits up to the first other character; no digits reads
// as 0, and values beyond the 32-bit range stick at its ends.
int32_t decimal(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int run(int argc, char** argv) {
    vilm::loadQuestionStrings(u"kzpak");
    vilm::cli::start();
    const auto args = vilm::os::arguments(argc, argv);
    const vilm::os::Path program = args.empty() ? vilm::os::Path(u"kzpak") : args[0];

    enum class Mode { none, pack, unpack } mode = Mode::none;
    vilm::os::Path name;
    int32_t method = 1;
    int32_t level = 0;
    // Strict option/value pairs; each value is checked the moment its pair
    // is read, so the first fault on the line is the one reported.
    for (size_t i = 1; i < args.size(); i += 2) {
        const std::u16string& option = args[i];
        const bool known = option == u"-c" || option == u"-d" || option == u"-l" || option == u"-m";
        if (!known || i + 1 >= args.size()) return usage(program);
        const std::u16string& value = args[i + 1];
        if (option == u"-l") {
            level = decimal(value);
            if (level < 0 || level > 1) {
                vilm::os::printOut(u"ERROR: level must be between 0 and 1\n");
                return vilm::cli::kExitUsage;
            }
        } else if (option == u"-m") {
            method = decimal(value);
            if (method != 1 && method != 3) {
                vilm::os::printOut(u"ERROR: algorithm must be 1 or 3\n");
                return vilm::cli::kExitUsage;
            }
        } else {
            if (value.size() >= kNameUnits) {
                vilm::os::printErr(u"Error: name too long!\n");
                return vilm::cli::kExitUsage;
            }
            name = value;
            mode = option == u"-c" ? Mode::pack : Mode::unpack;
        }
    }

    switch (mode) {
        case Mode::none:
            return usage(program);
        case Mode::unpack:
            return vilm::cli::unpack(name);
        case Mode::pack:
            break;
    }
    const vilm::PackOutcome outcome = vilm::packdirectory(name, method, level);
    if (outcome == vilm::PackOutcome::declined) return vilm::cli::kExitOk;
    vilm::os::printOut(u"Pack completed.\n");
    return outcome == vilm::PackOutcome::written ? vilm::cli::kExitOk : vilm::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    vilm::os::initLocale();
    return vilm::cli::guarded([&] { return run(argc, argv); });
}

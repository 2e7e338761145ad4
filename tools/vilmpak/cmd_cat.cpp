// vilmpak cat ARCHIVE NAME
#include "commands.h"
#include "format.h"
#include "names.h"
#include "output.h"
#include "reporter.h"

namespace vilm::cli {
namespace {

class StandardOutput final : public Sink {
  public:
    bool write(const uint8_t* data, size_t n) override { return os::writeOut(data, n); }
};

// The entry of that name by the library's lookup (ASCII letters in any
// case). A name typed with '\' also finds the entry stored with '/'.
const Entry* findEntry(const Archive& pak, std::u16string name) {
    for (;;) {
        char gb[kNameCapacity];
        if (gb18030convert(CONV_WIDE_TO_GB, name.c_str(), -1, gb, sizeof gb) != 0) {
            if (const Entry* e = pak.find(gb)) return e;
        }
        if (name.find(u'\\') == std::u16string::npos) return nullptr;
        for (char16_t& c : name) {
            if (c == u'\\') c = u'/';
        }
    }
}

}  // namespace

int catEntry(const Options& o) {
    Archive pak;
    if (!openArchive(pak, o.archive)) return kExitFailed;
    const Entry* e = findEntry(pak, o.entry);
    if (e == nullptr) {
        complain(printable(o.entry) + u": no such entry in " + printable(o.archive));
        reportDirectory(pak, o.archive);  // the entry may lie beyond the damage
        return kExitFailed;
    }
    if (e->method == kMethodDirectory) {
        complain(printable(o.entry) + u": a folder, not a file");
        return kExitFailed;
    }
    StandardOutput out;
    const Problem problem = pak.read(*e, out);
    if (problem == Problem::none) return kExitOk;
    if (problem == Problem::cannotWrite) {
        complain(u"cannot write to standard output");
        return kExitFailed;
    }
    // The reporter words the damage as the other commands do.
    CliReporter reporter(Task::test, false, true);
    reporter.setArchive(&pak);
    std::u16string name;
    pak.name(*e, name);
    EntryEvent event = entryEvent(pak, *e, name);
    event.outcome = Outcome::failed;
    event.problem = problem;
    reporter.entryFinished(event);
    return kExitFailed;
}

}  // namespace vilm::cli

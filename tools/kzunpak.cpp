// kzunpak: unpacks one archive into the folder that holds it.
//   kzunpak -d PAK_FILE_NAME
// Exit status: 0 everything extracted, 1 usage, 2 the archive or an entry
// failed (each failure reported on standard error).
#include "cli.h"

namespace {

constexpr size_t kNameUnits = 1024;  // archive names hold 1023 units

int usage(const vilm::os::Path& program) {
    vilm::cli::printUsageHead();
    vilm::os::printOut(u"  for unpack: " + program + u" -d PAK_FILE_NAME\n");
    return vilm::cli::kExitUsage;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    vilm::cli::start();
    const auto args = vilm::os::arguments(argc, argv);
    const vilm::os::Path program = args.empty() ? vilm::os::Path(u"kzunpak") : args[0];

    // Arguments come strictly in option/value pairs; the last -d wins.
    vilm::os::Path archive;
    bool unpack = false;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (args[i] != u"-d" || i + 1 >= args.size()) return usage(program);
        archive = args[i + 1];
        if (archive.size() >= kNameUnits) {
            vilm::os::printErr(u"Error: archive name too long!\n");
            return vilm::cli::kExitUsage;
        }
        unpack = true;
    }
    if (!unpack) return usage(program);
    return vilm::cli::unpack(archive);
}

}  // namespace

int main(int argc, char** argv) {
    vilm::os::initLocale();
    return vilm::cli::guarded([&] { return run(argc, argv); });
}

// vilmpak: lists, unpacks, packs and checks archives from the command line.
//   vilmpak list ARCHIVE [--json]
//   vilmpak extract ARCHIVE [-C DIR] [-k] [-v|-q] [PATTERN...]
//   vilmpak create ARCHIVE DIR [-m 1|3] [-l 0|1] [-f] [-v|-q]
//   vilmpak test ARCHIVE [-v|-q]
//   vilmpak cat ARCHIVE NAME
// Exit status: 0 everything done, 1 usage error, 2 something failed (named
// on standard error). Results go to standard output, diagnostics to
// standard error.
#include <new>

#include "command_line.h"
#include "output.h"
#include "utf.h"

int main(int argc, char** argv) {
    using namespace vilm::cli;
    vilm::os::initLocale();
    try {
        const auto args = vilm::os::arguments(argc, argv);
        std::vector<std::string> utf8;
        for (size_t i = 1; i < args.size(); ++i) {
            std::string arg;
            if (!vilm::utf::toUtf8(args[i], arg)) {
                complain(u"argument " + vilm::utf::decimal(i) + u" is not valid text");
                return kExitUsage;
            }
            utf8.push_back(std::move(arg));
        }
        const Command command = parseCommandLine(utf8);
        return command.run != nullptr ? command.run(command.options) : command.status;
    } catch (const std::bad_alloc&) {
        complain(u"out of memory");
    } catch (const std::exception& e) {
        complain(fromUtf8(e.what()));
    } catch (...) {
        complain(u"unexpected failure");
    }
    return kExitFailed;
}

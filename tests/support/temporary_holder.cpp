// Helper of temporary_test: makes the temporary of the target named on its
// command line through the system's file system, writes to it, says "ready"
// on standard output and then, as its first argument says, waits to be
// killed ("wait") or ends at once without finishing ("exit"): a creation
// that is killed or breaks off half way. "below" makes it as extraction
// does, as the file "out.pak" below the folder named, and waits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "os.h"

int main(int argc, char** argv) {
    const std::vector<vilm::os::Path> args = vilm::os::arguments(argc, argv);
    if (args.size() != 3) return 2;
    std::unique_ptr<vilm::os::TemporaryFile> temporary;
    if (args[1] == u"below") {
        vilm::os::BelowFailure why;
        vilm::os::FileSystem::Target target;
        temporary =
            vilm::os::fileSystem().createTemporaryBelow(args[2] + u"/", u"out.pak", &why, &target);
    } else {
        temporary = vilm::os::fileSystem().createTemporary(args[2]);
    }
    if (!temporary || !temporary->write("unfinished", 10) || !temporary->flush()) return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    if (args[1] == u"exit") std::_Exit(3);  // no destructor runs
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

/*
 * Console behaviour shared by the packing and unpacking programs: a warning at start when the
 * GB18030 code page is absent, the first lines of the usage text, the unpack command and the
 * exception guard around each program's run. unpack maps the library's result and failure count to
 * an exit status. guarded turns any escaping exception into a message on standard error and
 * kExitFailed.
 */
#include "cli.h"

#include <exception>
#include <new>

#include "console_report.h"
#include "vilm_version.h"

namespace vilm::cli {

void start() {
    if (!os::gb18030Installed()) {
        os::printOut(u"!!! WARNING !!! Codepage GB18030 is missing from your system !!!\n");
    }
}

void printUsageHead() {
    os::printOut(u"KZPAK version " VILM_VERSION_TEXT16);
    os::printOut(u"\n");
    os::printOut(u"Packs and unpacks Tamsel PAK archives. Written by the vilmpak authors.\n");
    os::printOut(u"\n");
    os::printOut(u"Usage:\n");
}

ExitStatus unpack(const os::Path& archive) {
    uint32_t failures = 0;
    const int32_t result = decodepakfileW(archive, &failures);
    os::printOut(u"Unpack completed.\n");
    // The completion line is printed in every case; success needs both kExtractDone and zero
    // failed entries.
    return result == kExtractDone && failures == 0 ? kExitOk : kExitFailed;
}

int guarded(const std::function<int()>& work) noexcept {
    try {
        // The outer try catches an exception thrown while the report itself is being built or
        // printed, so the noexcept function never terminates the program.
        try {
            return work();
        } catch (const std::bad_alloc&) {
            os::printErr(u"Error: out of memory!\n");
        } catch (const std::exception& e) {
            // what() is narrow text of no stated encoding: its ASCII is kept.
            std::u16string text;
            for (const char* c = e.what(); *c != 0; ++c) {
                text += static_cast<unsigned char>(*c) < 0x80 ? static_cast<char16_t>(*c) : u'?';
            }
            os::printErr(u"Error: " + text + u"!\n");
        } catch (...) {
            os::printErr(u"Error: unexpected failure!\n");
        }
    } catch (...) {
        // Even the report failed (no memory for its text): the status says it.
    }
    return kExitFailed;
}

}  // namespace vilm::cli

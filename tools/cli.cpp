#include "cli.h"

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
    return result == kExtractDone && failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace vilm::cli

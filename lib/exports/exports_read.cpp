// Exported reading operations, present in both library builds. This file and
// its sibling are the only places with C linkage; each export forwards to the
// library's internal routine and keeps every exception inside.
#include "console_report.h"
#include "export_guard.h"
#include "lzss.h"
#include "names.h"

using vilm::lzss::Variant;

extern "C" {

int32_t VILMPAK_CALL lzssdecompress(const void* InBuf, uint32_t InLen, void* OutBuf,
                                    uint32_t OutLen) {
    return static_cast<int32_t>(vilm::lzss::decode(static_cast<const uint8_t*>(InBuf), InLen,
                                                   static_cast<uint8_t*>(OutBuf), OutLen,
                                                   Variant::plain));
}

int32_t VILMPAK_CALL lzssdecompress_xor(const void* InBuf, uint32_t InLen, void* OutBuf,
                                        uint32_t OutLen) {
    return static_cast<int32_t>(vilm::lzss::decode(static_cast<const uint8_t*>(InBuf), InLen,
                                                   static_cast<uint8_t*>(OutBuf), OutLen,
                                                   Variant::masked));
}

int32_t VILMPAK_CALL decodepakfileW(const vilmpak_wchar* FileName) {
    return vilm::exports::guarded(int32_t{vilm::kExtractCannotOpen}, [&] {
        if (FileName == nullptr) return vilm::decodepakfileW(vilm::os::Path());
        return vilm::decodepakfileW(reinterpret_cast<const char16_t*>(FileName));
    });
}

int32_t VILMPAK_CALL decodepakfile(const char* FileName) {
    return vilm::exports::guarded(int32_t{vilm::kExtractCannotOpen}, [&] {
        vilm::os::Path path;
        if (FileName == nullptr || !vilm::os::ansiToWide(FileName, vilm::kNameCapacity, path)) {
            vilm::os::printErr(u"Can't open pak file!\n");
            return int32_t{vilm::kExtractCannotOpen};
        }
        return vilm::decodepakfileW(path);
    });
}

}  // extern "C"

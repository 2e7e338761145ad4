// Every text the viewer shows: captions, column headers, the status line and
// the message-box answers. The window and the tests take them from here, so a
// text is written once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vilm::viewer {

// The window's caption and the caption of every message box.
inline constexpr char16_t kAppTitle[] = u"KZPAKGUI";

inline constexpr char16_t kLabel1[] = u"PAK文件:";
inline constexpr char16_t kCmOpen[] = u"浏览...";
inline constexpr char16_t kCmList[] = u"列表";
inline constexpr char16_t kCmUnpak[] = u"解包[decodepakfile]";
inline constexpr char16_t kCmUnpak2[] = u"解包[LoopList+GetFileFromPak]";
inline constexpr char16_t kCmUnpak3[] = u"解包[EnumPak+GetFileFromPakOffset]";

// The open dialog of cmOpen.
inline constexpr char16_t kOpenFilter[] = u"PAK 文件|*.pak";
inline constexpr char16_t kOpenTitle[] = u"打开";

// Method 1's message box.
inline constexpr char16_t kOk[] = u"OK";
inline constexpr char16_t kFail[] = u"Fail";

// Signed decimal, as the grid and the status line write numbers.
std::u16string decimal32(int32_t n);

// "列表完成,共有 N 个文件": a listing that worked, N entries.
std::u16string listDoneText(int32_t entries);
// "列表错误,返回值 R": the enumeration's result R when it was not 1.
std::u16string listErrorText(int32_t result);
// Method 2 before row i of m: "正在解压第 i 个文件,共有 m 个文件:", LF, the name.
std::u16string unpackRowText(int32_t i, int32_t m, std::u16string_view name);
// Method 3 before an entry: "正在解压文件:", LF, the name.
std::u16string unpackEntryText(std::u16string_view name);
// The end of methods 2 and 3: "解压完成" when every entry was written; with
// failures it goes on ",N 个文件失败" (N files failed).
std::u16string unpackDoneText(uint32_t failures);

}  // namespace vilm::viewer

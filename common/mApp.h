// mApp: the program's own path and directory, its command line split into
// tokens, and the reader of version resources. Shared by the viewer (which
// takes its archive argument from here) and the setup programs (which find
// the program they register beside themselves and check its version).
//
// Text is UTF-16 in std::u16string, as everywhere outside the archive; on
// Windows hand it to the system with wide() from win32_text.h.
//
// Two parts: the routines marked "Windows only" ask the system (module file
// name, command line, version resources) and exist only in the Windows build
// (mApp_win32.cpp). Everything else is portable, includes no OS header and is
// tested natively: the system's answers are handed to it as plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_error.h"

namespace vilm::mApp {

// Version information of a program file. Strings are empty and numbers 0
// when the file has no version resource, no fixed block, or no such value.
struct FILEVERINFO {
    // "major.minor.build.revision" from the fixed block, each part an unsigned
    // 16-bit number in decimal (e.g. "1.10.0.113").
    std::u16string FileVer;
    std::u16string ProductVer;
    // The four 16-bit parts of the fixed block's file version (0..65535).
    int32_t FileMajor = 0;
    int32_t FileMinor = 0;
    int32_t FileBuild = 0;
    int32_t FileRevision = 0;
    // The same for the product version.
    int32_t ProductMajor = 0;
    int32_t ProductMinor = 0;
    int32_t ProductBuild = 0;
    int32_t ProductRevision = 0;
    // The string values of the same names in the resource's string table for
    // the language and code page of its first translation.
    std::u16string Comments;
    std::u16string CompanyName;
    std::u16string FileDescription;
    std::u16string FileVersion;
    std::u16string InternalName;
    std::u16string LegalCopyright;
    std::u16string LegalTrademarks;
    std::u16string OriginalFilename;
    std::u16string PrivateBuild;
    std::u16string ProductName;
    std::u16string ProductVersion;
    std::u16string SpecialBuild;
};

// The twelve string fields of FILEVERINFO, in field order, with the names
// they are looked up by in the string table.
struct VersionString {
    std::u16string_view name;
    std::u16string FILEVERINFO::*field;
};
extern const VersionString kVersionStrings[12];

// The module's state: filled once by AppInit at start-up, read-only afterwards.
struct AppState {
    std::u16string AppPath;     // full path of the running program file
    std::u16string AppExeName;  // the part of AppPath after its last '\'
    std::u16string AppDir;      // AppPath up to and including its last '\'
    // The command line after the program token, blanks trimmed at both ends;
    // quotes are kept. "" when nothing follows the program token.
    std::u16string CmdArgs;
    int32_t ArgC = 0;                  // number of elements of ArgV
    std::vector<std::u16string> ArgV;  // tokens, quotes removed; [0] = program token as typed
    FILEVERINFO AppVer;                // version information of AppPath
};

// ---------------------------------------------------------------------------
// Start-up and state

// Windows only. Fills the state from the system: AppPath is the running
// program's module file name, read whole however long it is; ArgV and CmdArgs
// come from the process command line; AppVer from AppPath's version resource.
// Call once, first thing at start-up.
// Returns true; false when the program's own path could not be read. Then
// AppPath, AppExeName and AppDir are "" (the command line is still split),
// and a caller that looks for files beside itself must not go on: "" would
// name the current directory instead.
bool AppInit();

// Portable half of AppInit: fills the state from the values the system gave.
// appPath: the program's full path (may be ""); commandLine: the process
// command line as the system holds it, program token included; version:
// becomes AppVer. Replaces any previous state. Tests call it directly.
void AppInitFrom(std::u16string_view appPath, std::u16string_view commandLine,
                 FILEVERINFO version = {});

// The state as AppInit left it (all empty before AppInit).
const AppState& App();

// AppDir: the program's folder, ending in '\' ("" when unknown).
const std::u16string& AppDirectory();

// ArgC: the number of command-line tokens, program token included (0 before AppInit).
int32_t ArgCount();

// ArgV[i], the i-th token with its quotes removed; 0 is the program token.
// Throws AppError{kErrSubscript} when i < 0 or i >= ArgCount().
const std::u16string& GetArg(int32_t i);

// ---------------------------------------------------------------------------
// Command-line splitting. Positions count from 0; npos means "none".

// The first position >= start whose character is not a blank (U+0020 only,
// not TAB); npos when there is none or start >= s.size().
size_t SkipBlanks(size_t start, std::u16string_view s);

// Walks s from start; every '"' toggles an inside-quotes flag (off at start).
// Returns the first position whose character is d while the flag is off;
// npos when there is none.
size_t InStrUnquoted(size_t start, std::u16string_view s, char16_t d);

// Splits a command line into tokens: TABs count as blanks, runs of blanks
// separate tokens except between double quotes, and every '"' is dropped from
// the token wherever it stands ("a"b -> ab). The program token counts.
// Returns at least one token: a line that is empty or all blanks gives the
// single token appPath.
std::vector<std::u16string> SplitArgs(std::u16string_view line, std::u16string_view appPath);

// ---------------------------------------------------------------------------
// Text from system buffers

// s cut before its first NUL; s unchanged when it has none.
std::u16string TrimAtNull(std::u16string_view s);

// The zero-terminated UTF-16 string at p; "" for nullptr. Reads up to and
// including the terminator, never further.
std::u16string StrFromPtr(const char16_t* p);

// n bytes as UTF-16 text, two bytes per unit, least significant byte first,
// cut before the first aligned pair of zero bytes (bytes 2k and 2k+1). An odd
// last byte is no whole unit and is dropped. p may be nullptr when n is 0.
std::u16string StrFromBytes(const uint8_t* p, size_t n);

// The little-endian unsigned 16-bit value at p (2 bytes read), widened.
uint32_t PeekWord(const uint8_t* p);

// ---------------------------------------------------------------------------
// Version information

// Windows only. The version information of the file at path, as the system's
// version-information functions return it, read with ReadVersionBlock.
// Returns the empty record when the file is missing, unreadable or has no
// version resource (nothing is shown or raised).
FILEVERINFO ReadVersionInfo(const std::u16string& path);

// Reads the 22 fields out of a version-information block (the VS_VERSIONINFO
// tree: nodes of length, value length, type, key, value and children, each
// piece aligned to 4 bytes from the start of data). The fixed block is the
// root's value (at least 52 bytes); the strings come from
// \StringFileInfo\<key>\<name>, where <key> is the first 32-bit value of
// \VarFileInfo\Translation in 8 upper-case hex digits with its halves swapped
// (language 0804, code page 04B0 -> "080404B0"; no translation -> "00000000").
// Keys match without regard to ASCII case, as the system's lookup does.
// data/size: the block; may be hostile or cut. Nothing outside
// [data, data + size) nor outside the root's own length is read. A root longer
// than size gives the empty record; a malformed node ends the walk of its
// parent; what was not found stays empty.
FILEVERINFO ReadVersionBlock(const uint8_t* data, size_t size);

// ---------------------------------------------------------------------------
// Reading a system string of unknown length

// Asks `query` for a string with a buffer that grows until the answer fits.
// query(buffer, capacity) behaves like the system's module-file-name query:
// it writes at most `capacity` units and returns the length written without
// the terminator; a result of 0 is a failure and a result >= capacity means
// the text was cut. Starts at 1024 units and doubles up to 65536 (longer
// than any Windows path). Returns true and the whole text in `out`; false
// (out empty) when the query fails or the text does not fit 65536 units.
bool QueryGrowing(const std::function<uint32_t(char16_t* buffer, uint32_t capacity)>& query,
                  std::u16string& out);

}  // namespace vilm::mApp

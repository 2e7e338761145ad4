// The Windows deliverables as the system sees them: every DLL export called
// through GetProcAddress (by name and by ordinal) with the standard calling
// convention and a balanced stack, the names the unpack-only build must not
// have, and the version resources, string tables and icons read back through
// the system's own APIs.
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pushes `args` right to left, calls `fn` and reports how many bytes of
// arguments the callee removed from the stack: a standard-call export removes
// exactly its own. The caller's stack pointer is restored in every case, so a
// wrong count fails the test instead of crashing it.
uint32_t callMeasured(void* fn, const uint32_t* args, uint32_t count, uint32_t* removed) {
    // n is a copy of count because the push loop counts ECX down to zero. For example, with two
    // arguments the pushes lower the stack pointer by 8: a standard-call callee returns it to
    // before, so removed is 8, while a cdecl callee leaves it 8 lower, so removed is 0.
    uint32_t result, before, after, n = count;
    // EDI, EBX and ESI are kept by the callee under both x86 conventions, so the saved stack
    // pointer, the target and the argument array survive the call. The loop pushes args[count-1]
    // first, which leaves args[0] on top as both conventions expect. EDX takes the stack pointer
    // the callee returned with before EDI puts the original back.
    __asm__ __volatile__(
        "movl %%esp, %%edi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%esi,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%edx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(result), "=d"(after), "=D"(before), "+c"(n)
        : "b"(fn), "S"(args)
        : "memory", "cc");
    *removed = after - (before - 4 * count);
    return result;
}

// Owns a module handle for one scope, and h is null when loading failed. Flags such as
// LOAD_LIBRARY_AS_DATAFILE map the file for its resources without running its code.
struct Module {
    explicit Module(const wchar_t* path, DWORD flags = 0)
        : h(LoadLibraryExW(path, nullptr, flags)) {}
    ~Module() {
        if (h) FreeLibrary(h);
    }
    HMODULE h;
};

// A folder in the system temporary path with an empty tree subfolder for the packing exports. The
// results of creation are ignored, so folders left by an earlier run are reused. The destructor
// removes tree.pak first and the folders innermost first, because RemoveDirectoryW deletes only
// empty folders.
struct Scratch {
    Scratch() {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        dir = std::wstring(tmp) + L"vilm_windows_binaries";
        CreateDirectoryW(dir.c_str(), nullptr);
        CreateDirectoryW((dir + L"\\tree").c_str(), nullptr);
    }
    ~Scratch() {
        DeleteFileW((dir + L"\\tree.pak").c_str());
        RemoveDirectoryW((dir + L"\\tree").c_str());
        RemoveDirectoryW(dir.c_str());
    }
    std::wstring dir;
};

// Arguments travel as 32-bit stack words, so pointers are cut to 32 bits; together with the 32-bit
// assembly this ties the test to an x86 build.
uint32_t ptr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The callback handed to the enumeration exports takes three stack arguments, uses the standard
// call and always returns 1.
int32_t __stdcall countEntries(const void*, const void*, int32_t) { return 1; }

// A known standard-call function and a known cdecl function with the same two arguments calibrate
// callMeasured before it judges the DLL.
int32_t __stdcall addStd(int32_t a, int32_t b) { return a + b; }
int32_t __cdecl addC(int32_t a, int32_t b) { return a + b; }

// removed starts at 99, so a measurement that never writes it cannot pass by accident.
TEST(WindowsBinaries, TheStackMeasureTellsTheConventionsApart) {
    const uint32_t args[] = {2, 3};
    uint32_t removed = 99;
    EXPECT_EQ(callMeasured(reinterpret_cast<void*>(addStd), args, 2, &removed), 5u);
    EXPECT_EQ(removed, 8u);
    EXPECT_EQ(callMeasured(reinterpret_cast<void*>(addC), args, 2, &removed), 5u);
    EXPECT_EQ(removed, 0u);
}

TEST(WindowsBinaries, EveryExportIsAStandardCallAtItsOrdinal) {
    Scratch scratch;
    const std::wstring tree = scratch.dir + L"\\tree";
    const std::string treeA(tree.begin(), tree.end());
    const std::wstring missing = scratch.dir + L"\\missing.pak";
    const std::string missingA(missing.begin(), missing.end());
    uint8_t in[16] = {0}, out[64] = {0}, buffer[600] = {0};
    uint32_t outLen = 0;

    // full and unpack are the ordinals the export must have in each build. args is the exact word
    // list the export takes, so its size times 4 is what the callee must remove.
    struct Export {
        const char* name;
        WORD full;    // ordinal in vilmpak.dll
        WORD unpack;  // ordinal in vilmpak1.dll, 0 when absent
        std::vector<uint32_t> args;
    };
    // Each call gets a missing archive, the empty tree folder or zeroed buffers; only the stack
    // balance is judged, not what the export returns.
    const std::vector<Export> exports = {
        {"EnumFileFromPak2A",
         1,
         0,
         {ptr(missingA.c_str()), ptr(reinterpret_cast<void*>(countEntries)), 0}},
        {"EnumFileFromPak2W",
         2,
         0,
         {ptr(missing.c_str()), ptr(reinterpret_cast<void*>(countEntries)), 0}},
        {"EnumFileFromPakA",
         3,
         1,
         {ptr(missingA.c_str()), ptr(reinterpret_cast<void*>(countEntries)), 0}},
        {"EnumFileFromPakW",
         4,
         2,
         {ptr(missing.c_str()), ptr(reinterpret_cast<void*>(countEntries)), 0}},
        {"GetFileFromPak", 5, 3, {ptr(buffer), sizeof buffer, ptr(missing.c_str()), ptr("x")}},
        {"GetFileFromPakA", 6, 4, {ptr(buffer), sizeof buffer, ptr(missingA.c_str()), ptr("x")}},
        {"GetFileFromPakOffset2A",
         7,
         5,
         {ptr(buffer), sizeof buffer, ptr(missingA.c_str()), 0, 1, 0}},
        {"GetFileFromPakOffset2W",
         8,
         6,
         {ptr(buffer), sizeof buffer, ptr(missing.c_str()), 0, 1, 0}},
        {"GetFileFromPakOffsetA", 9, 7, {ptr(buffer), sizeof buffer, ptr(missingA.c_str()), 0, 1}},
        {"GetFileFromPakOffsetW", 10, 8, {ptr(buffer), sizeof buffer, ptr(missing.c_str()), 0, 1}},
        {"GetFileFromPakW", 11, 9, {ptr(buffer), sizeof buffer, ptr(missing.c_str()), ptr(L"x")}},
        {"decodepakfile", 12, 10, {ptr(missingA.c_str())}},
        {"decodepakfileW", 13, 11, {ptr(missing.c_str())}},
        {"encodepakfile2A", 14, 0, {ptr(treeA.c_str()), 0}},
        {"encodepakfile2W", 15, 0, {ptr(tree.c_str()), 0}},
        {"encodepakfile", 16, 0, {ptr(treeA.c_str())}},
        {"encodepakfileW", 17, 0, {ptr(tree.c_str())}},
        {"lzsscompress2", 18, 0, {ptr(in), sizeof in, ptr(out), ptr(&outLen), 1}},
        {"lzsscompress2_xor", 19, 0, {ptr(in), sizeof in, ptr(out), ptr(&outLen), 1}},
        {"lzsscompress", 20, 0, {ptr(in), sizeof in, ptr(out), ptr(&outLen)}},
        {"lzsscompress_xor", 21, 0, {ptr(in), sizeof in, ptr(out), ptr(&outLen)}},
        {"lzsscompressbound", 22, 0, {8}},
        {"lzssdecompress", 23, 12, {ptr(out), 4, ptr(buffer), sizeof buffer}},
        {"lzssdecompress_xor", 24, 13, {ptr(out), 4, ptr(buffer), sizeof buffer}},
        {"setcopyrightinfo", 25, 0, {ptr("OW531")}},
    };

    // The full build runs first, then the unpack-only one, and dll is freed at the end of each
    // pass. Loading with no flags runs the DLL's initialisation and resolves its imports, and the
    // load check covers both.
    for (const bool unpackOnly : {false, true}) {
        Module dll(unpackOnly ? L"vilmpak1.dll" : L"vilmpak.dll");
        ASSERT_NE(dll.h, nullptr) << "the DLL does not load on its own: " << GetLastError();
        for (const auto& e : exports) {
            const WORD ordinal = unpackOnly ? e.unpack : e.full;
            void* byName = reinterpret_cast<void*>(GetProcAddress(dll.h, e.name));
            // Ordinal 0 marks an export the unpack-only build must not have, so the lookup by name
            // itself has to fail.
            if (ordinal == 0) {
                EXPECT_EQ(byName, nullptr) << e.name << " must not be in vilmpak1.dll";
                continue;
            }
            ASSERT_NE(byName, nullptr) << e.name;
            void* byOrdinal =
                reinterpret_cast<void*>(GetProcAddress(dll.h, MAKEINTRESOURCEA(ordinal)));
            EXPECT_EQ(byOrdinal, byName) << e.name << " is not at ordinal " << ordinal;
            uint32_t removed = 0;
            // The return value is ignored. For example, lzsscompress2 gets five words and must
            // return with the stack 20 bytes higher.
            callMeasured(byName, e.args.data(), static_cast<uint32_t>(e.args.size()), &removed);
            EXPECT_EQ(removed, 4 * e.args.size())
                << e.name << ": the callee must remove its arguments";
        }
        // The full table holds 25 exports and the unpack-only table 13, each numbered from 1
        // without gaps, so the next ordinal (26 or 14) must resolve to nothing.
        EXPECT_EQ(GetProcAddress(dll.h, MAKEINTRESOURCEA(unpackOnly ? 14 : 26)), nullptr)
            << "no export beyond the table";
    }
}

// Reads one string from the language-neutral block with code page 04b0 (1200, UTF-16). value
// points into info, so it is copied out. An absent field gives <missing>, which shows up plainly
// in a failed comparison.
std::wstring versionString(const std::vector<uint8_t>& info, const wchar_t* field) {
    wchar_t* value = nullptr;
    UINT size = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + field;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &size)) {
        return L"<missing>";
    }
    return std::wstring(value);
}

TEST(WindowsBinaries, VersionResourcesAndStringTables) {
    struct Case {
        const wchar_t* file;
        const wchar_t* description;
        const wchar_t* product;
        const wchar_t* internal;
        const wchar_t* name102;
    };
    const Case cases[] = {
        {L"vilmpak.dll", L"VILMPAK \u6253\u5305\u89E3\u5305DLL",
         L"VILMPAK \u6253\u5305\u89E3\u5305DLL", L"vilmpak", L"vilmpak"},
        {L"vilmpak1.dll", L"VILMPAK \u89E3\u5305DLL", L"VILMPAK \u89E3\u5305DLL", L"vilmpak",
         L"vilmpak1"},
        {L"kzpak.exe", L"KZPAK \u6253\u5305\u89E3\u5305\u7A0B\u5E8F",
         L"KZPAK \u6253\u5305\u89E3\u5305\u7A0B\u5E8F", L"kzpak", L"kzpak"},
        {L"kzunpak.exe", L"KZPAK \u89E3\u5305\u7A0B\u5E8F", L"KZPAK \u89E3\u5305\u7A0B\u5E8F",
         L"kzunpak", L"kzunpak"},
        {L"kzpakgui.exe", L"KZPAK \u56FE\u5F62\u754C\u9762\u67E5\u770B\u5668",
         L"KZPAK \u56FE\u5F62\u754C\u9762\u67E5\u770B\u5668", L"kzpakgui", L"kzpakgui"},
    };
    for (const auto& c : cases) {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(c.file, &handle);
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<uint8_t> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(c.file, 0, size, info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
        EXPECT_EQ(fixed->dwFileVersionMS, 0x0001000Au);  // 1.10
        EXPECT_EQ(fixed->dwFileVersionLS, 0x00000071u);  // 0.113
        EXPECT_EQ(fixed->dwProductVersionMS, 0x0001000Au);
        EXPECT_EQ(fixed->dwProductVersionLS, 0x00000071u);
        // Translation is a list of language and code page word pairs; only the first pair is
        // checked.
        WORD* translation = nullptr;
        UINT translationSize = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                                   reinterpret_cast<void**>(&translation), &translationSize));
        EXPECT_EQ(translation[0], 0x0000) << "language neutral";
        EXPECT_EQ(translation[1], 0x04B0) << "Unicode";
        EXPECT_EQ(versionString(info, L"FileVersion"), L"1.10.0.113");
        EXPECT_EQ(versionString(info, L"ProductVersion"), L"1.10.0.113");
        EXPECT_EQ(versionString(info, L"FileDescription"), c.description);
        EXPECT_EQ(versionString(info, L"ProductName"), c.product);
        EXPECT_EQ(versionString(info, L"InternalName"), c.internal);
        EXPECT_EQ(versionString(info, L"OriginalFilename"), c.file);

        // Loaded as a data file, so string resources are read from the DLLs and the programs alike
        // without running them.
        Module data(c.file, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(data.h, nullptr);
        wchar_t text[100];
        // LoadStringW returns the number of characters copied, or 0 when the string is absent;
        // longer strings are cut to 99 characters plus the terminator.
        ASSERT_GT(LoadStringW(data.h, 102, text, 100), 0);
        EXPECT_EQ(std::wstring(text), c.name102);
        ASSERT_GT(LoadStringW(data.h, 103, text, 100), 0);
        EXPECT_EQ(std::wstring(text),
                  L"\u6587\u4EF6\u5DF2\u5B58\u5728,\u662F\u5426\u8986\u76D6?\nFile already exists, "
                  L"overwrite?");
    }
}

// Icon groups in the order of their identifiers, with each image's size and
// colour depth as the group directory records them.
struct GroupEntry {
    // The fields follow the 14-byte group directory record. Padding after id can make the struct
    // larger, so the copy below takes 14 bytes and not sizeof.
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};

// Each group name is an integer identifier carried in the pointer, so its value is stored as an
// int; returning TRUE continues the enumeration.
BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    reinterpret_cast<std::vector<int>*>(param)->push_back(
        static_cast<int>(reinterpret_cast<uintptr_t>(name)));
    return TRUE;
}

// Returns each icon group with (size, bits per pixel) for its images. The directory starts with
// three words, the image count being the one at offset 4, followed by 14-byte records from offset
// 6; the second image, for example, is read from offset 20. A stored width of 0 stands for 256
// pixels.
std::vector<std::pair<int, std::vector<std::pair<int, int>>>> iconGroups(HMODULE h) {
    std::vector<int> ids;
    EnumResourceNamesW(h, RT_GROUP_ICON, collectName, reinterpret_cast<LONG_PTR>(&ids));
    std::vector<std::pair<int, std::vector<std::pair<int, int>>>> out;
    for (int id : ids) {
        HRSRC res = FindResourceW(h, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
        const auto* dir = static_cast<const uint8_t*>(LockResource(LoadResource(h, res)));
        const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
        std::vector<std::pair<int, int>> images;
        for (WORD i = 0; i < count; ++i) {
            GroupEntry e;
            memcpy(&e, dir + 6 + 14 * i, 14);
            const int size = e.width == 0 ? 256 : e.width;
            images.emplace_back(size, e.bitCount);
        }
        out.emplace_back(id, images);
    }
    return out;
}

TEST(WindowsBinaries, IconGroups) {
    using Groups = std::vector<std::pair<int, std::vector<std::pair<int, int>>>>;
    // Every binary carries group 101 with one 32-pixel 4-bit image; kzpak.exe adds groups 105 and
    // 106, each with 32- and 48-pixel 32-bit images.
    const Groups programIcon = {{101, {{32, 4}}}};
    const Groups kzpak = {
        {101, {{32, 4}}}, {105, {{32, 32}, {48, 32}}}, {106, {{32, 32}, {48, 32}}}};
    const std::pair<const wchar_t*, Groups> cases[] = {
        {L"kzpak.exe", kzpak},          {L"kzunpak.exe", programIcon},
        {L"kzpakgui.exe", programIcon}, {L"vilmpak.dll", programIcon},
        {L"vilmpak1.dll", programIcon},
    };
    for (const auto& [file, expected] : cases) {
        Module data(file, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(data.h, nullptr);
        EXPECT_EQ(iconGroups(data.h), expected);
        // Explorer shows index 1 for archives and 2 for song information.
        if (expected.size() == 3) {
            // Index -1 makes ExtractIconExW return the number of icons in the file, which must
            // match the three groups.
            EXPECT_EQ(ExtractIconExW(file, -1, nullptr, nullptr, 0), 3u);
        }
    }
}

// The viewer is a window program whose manifest asks for version 6 of the
// common controls and declares it DPI-aware.
TEST(WindowsBinaries, TheViewerIsAWindowProgramWithItsManifest) {
    Module data(L"kzpakgui.exe", LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data.h, nullptr);
    HRSRC res = FindResourceW(data.h, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(res, nullptr);
    // The manifest is not null-terminated, so its length comes from SizeofResource.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(data.h, res))),
                               SizeofResource(data.h, res));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
    EXPECT_NE(manifest.find("asInvoker"), std::string::npos);

    // Only the first 4096 bytes are read, and e_lfanew is checked against what was actually read.
    // A file that cannot be opened gives an empty vector, which the size check below rejects.
    const std::vector<uint8_t> image = [] {
        FILE* f = _wfopen(L"kzpakgui.exe", L"rb");
        std::vector<uint8_t> bytes(4096);
        bytes.resize(f ? fread(bytes.data(), 1, bytes.size(), f) : 0);
        if (f) fclose(f);
        return bytes;
    }();
    ASSERT_GE(image.size(), sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    ASSERT_LE(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32), image.size());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    // A 32-bit i386 image with the GUI subsystem starts without a console window.
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace

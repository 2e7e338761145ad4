// The archive DLLs as hosts that read type libraries (scripting and
// rapid-development environments) use them: the type library is loaded from
// the DLL's own resource, and every call goes through ITypeInfo::
// AddressOfMember and DispCallFunc, with arguments marshalled from the
// parameter types the type library declares. Nothing here uses the C header.
//
// Checked: the library's attributes and resource, the record handed to
// enumeration callbacks, every module function (name, entry point in its own
// DLL, calling convention, parameters), and real work through the
// declarations: codec round trips, packing a tree, listing it with a
// callback, reading entries by name and by offset, and unpacking it with both
// DLLs.

// windows.h first: the OLE Automation header builds on it.
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#ifndef VILMPAK_DLL
// Default path of the full DLL, used only when the build does not supply one; kFull takes its wide
// form through VILM_WIDEN.
#define VILMPAK_DLL "vilmpak.dll"
#endif
#ifndef VILMPAK1_DLL
#define VILMPAK1_DLL "vilmpak1.dll"
#endif
// Pastes L onto a literal; called only through VILM_WIDEN so that a macro argument is expanded
// before pasting.
#define VILM_WIDEN2(text) L##text
// The extra level expands the macro first: VILM_WIDEN(VILMPAK_DLL) becomes
// VILM_WIDEN2("vilmpak.dll") and then L"vilmpak.dll", where a direct VILM_WIDEN2(VILMPAK_DLL)
// would paste onto the macro's name.
#define VILM_WIDEN(text) VILM_WIDEN2(text)

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// What the type libraries must declare.

enum class Type { Long, VoidPtr, LongPtr, WString, String };

// One expected parameter. inOut selects the flags the test demands: PARAMFLAG_FIN | PARAMFLAG_FOUT
// when true, PARAMFLAG_FIN alone when false.
struct Param {
    const wchar_t* name;
    Type type;
    bool inOut;
};

// One expected module function: name is the type library's member name, entry is the export that
// GetDllEntry must report, and result is compared with the declared return VARTYPE.
struct Function {
    const wchar_t* name;
    const wchar_t* entry;
    VARTYPE result;
    std::vector<Param> params;
};

// Decoders take OutLen as a plain long. Encoders take it as long* so the call can write the
// produced length back into the caller's variable.
const std::vector<Param> kDecodeParams = {{L"InBuf", Type::VoidPtr, true},
                                          {L"InLen", Type::Long, false},
                                          {L"OutBuf", Type::VoidPtr, true},
                                          {L"OutLen", Type::Long, false}};
// OutLen is the only difference from kDecodeParams: a long* in/out parameter.
const std::vector<Param> kEncodeParams = {{L"InBuf", Type::VoidPtr, true},
                                          {L"InLen", Type::Long, false},
                                          {L"OutBuf", Type::VoidPtr, true},
                                          {L"OutLen", Type::LongPtr, true}};
// Takes the vector by value, so kEncodeParams itself stays unchanged and each "2" form gets its
// own copy with CompressLevel as the final parameter.
std::vector<Param> withLevel(std::vector<Param> params) {
    params.push_back({L"CompressLevel", Type::Long, false});
    return params;
}

// In module order; the unpack-only library declares the first five.
const std::vector<Function> kFunctions = {
    {L"LzssDecompress", L"lzssdecompress", VT_I4, kDecodeParams},
    {L"LzssDecompressXor", L"lzssdecompress_xor", VT_I4, kDecodeParams},
    {L"decodepakfile", L"decodepakfileW", VT_I4, {{L"FileName", Type::WString, false}}},
    {L"GetFileFromPak",
     L"GetFileFromPakW",
     VT_I4,
     {{L"Buffer", Type::VoidPtr, true},
      {L"BufLen", Type::Long, false},
      {L"PakFileName", Type::WString, false},
      {L"FileWant", Type::WString, false}}},
    {L"GetFileFromPakOffset",
     L"GetFileFromPakOffset2W",
     VT_I4,
     {{L"Buffer", Type::VoidPtr, true},
      {L"BufLen", Type::Long, false},
      {L"PakFileName", Type::WString, false},
      {L"Offset", Type::Long, false},
      {L"CompressedSize", Type::Long, false},
      {L"Algo", Type::Long, false}}},
    {L"EnumFileFromPak",
     L"EnumFileFromPak2W",
     VT_I4,
     {{L"PakFileName", Type::WString, false},
      {L"lpEnumFunc", Type::Long, false},
      {L"Param", Type::Long, false}}},
    {L"LzssCompress", L"lzsscompress", VT_VOID, kEncodeParams},
    {L"LzssCompress2", L"lzsscompress2", VT_VOID, withLevel(kEncodeParams)},
    {L"LzssCompressXor", L"lzsscompress_xor", VT_VOID, kEncodeParams},
    {L"LzssCompressXor2", L"lzsscompress2_xor", VT_VOID, withLevel(kEncodeParams)},
    {L"LzssCompressBound", L"lzsscompressbound", VT_I4, {{L"SrcLen", Type::Long, false}}},
    {L"encodepakfile", L"encodepakfileW", VT_I4, {{L"FileName", Type::WString, false}}},
    {L"encodepakfile2",
     L"encodepakfile2W",
     VT_I4,
     {{L"FileName", Type::WString, false}, {L"CompLevel", Type::Long, false}}},
    {L"setcopyrightinfo", L"setcopyrightinfo", VT_I4, {{L"CopyrightInfo", Type::String, false}}},
};

// A record member's name and its byte offset inside ENUMPAKFILE.
struct Field {
    const wchar_t* name;
    LONG offset;
};
// Four 4-byte longs at 0, 4, 8 and 12, then FileName at 16, where the fixed name array begins.
const Field kRecordFields[] = {
    {L"Type", 0}, {L"Offset", 4}, {L"CompressedSize", 8}, {L"Size", 12}, {L"FileName", 16}};
// Length of the FileName array in UTF-16 units.
constexpr ULONG kNameUnits = 260;
// 16 bytes of longs plus 260 units of 2 bytes each: 16 + 520 = 536.
constexpr ULONG kRecordSize = 536;

// What one DLL's type library must declare. libid, helpString and dllName are compared as they
// stand; functions is a prefix count into kFunctions.
struct Build {
    const char* label;
    const wchar_t* path;
    const wchar_t* dllName;
    GUID libid;
    const wchar_t* helpString;
    size_t functions;  // how many of kFunctions, from the first
};

// The full build declares all 14 entries of kFunctions.
const Build kFull = {"vilmpak",
                     VILM_WIDEN(VILMPAK_DLL),
                     L"vilmpak.dll",
                     {0x30000000, 0x0000, 0x0313, {0, 0, 0, 0, 0, 0, 0, 1}},
                     L"VilmPak 1.9 Type Library",
                     kFunctions.size()};
// The unpack-only DLL has no EnumFileFromPak2W export, so its library stops
// before EnumFileFromPak.
const Build kUnpackOnly = {"vilmpak1",
                           VILM_WIDEN(VILMPAK1_DLL),
                           L"vilmpak1.dll",
                           {0x30000000, 0x0000, 0x0313, {0, 0, 0, 0, 0, 0, 0, 2}},
                           L"VilmPak 1.9 Uncompress Type Library",
                           5};

// Google Test calls this to name a Build parameter in its messages, so failures print the label
// rather than a raw byte dump of the struct.
void PrintTo(const Build& build, std::ostream* os) { *os << build.label; }

// ---------------------------------------------------------------------------
// Small owners for COM objects and strings.

template <class T>
class Com {
  public:
    // Owns one interface pointer and releases it exactly once; copying is deleted so two owners
    // can never release the same reference.
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Releasing in the destructor ties the COM reference to the owner's scope.
    ~Com() { reset(); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // Releases any held pointer before handing out its address, so reusing an owner as an out
    // parameter does not leak the earlier object.
    T** put() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // explicit, so the owner cannot slip into arithmetic or integer comparisons.
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// Owns one BSTR; put() frees the old string before it is used as an out parameter again.
struct Bstr {
    BSTR s = nullptr;
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // SysFreeString accepts a null BSTR, so an owner that was never filled is fine here.
    ~Bstr() { SysFreeString(s); }
    BSTR* put() {
        SysFreeString(s);
        s = nullptr;
        return &s;
    }
    // Takes the length from SysStringLen, so embedded zero units are kept; a null BSTR gives an
    // empty string.
    std::wstring str() const { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }
};

// 40 units hold the 38-character braced GUID form plus its terminator. Comparing GUIDs as text
// gives readable failure messages.
std::wstring guidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Three bytes per UTF-16 unit is always enough: a BMP character needs at most 3 bytes, and a
// surrogate pair of two units needs 4. A failed conversion returns 0, which leaves an empty
// string.
std::string utf8(const std::wstring& s) {
    std::string out(s.size() * 3, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0],
                                static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// Formats an HRESULT as eight uppercase hex digits for failure messages, e.g. 0x80004005.
std::string hex(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Renders a declared type in the same words as describe(Type), so the test compares two strings.
// VT_PTR recurses, e.g. VT_PTR to VT_VOID gives "void*" and VT_PTR to VT_I4 gives "long*"; any
// other VARTYPE prints as its number so a mismatch stays visible.
std::wstring describe(const TYPEDESC& t) {
    switch (t.vt) {
        case VT_I4:
            return L"long";
        case VT_VOID:
            return L"void";
        case VT_UI2:
            return L"unsigned short";
        case VT_LPWSTR:
            return L"LPWSTR";
        case VT_LPSTR:
            return L"LPSTR";
        case VT_PTR:
            return describe(*t.lptdesc) + L"*";
        default:
            return L"VARTYPE " + std::to_wstring(t.vt);
    }
}

// The expected side of the comparison with describe(const TYPEDESC&).
std::wstring describe(Type type) {
    switch (type) {
        case Type::Long:
            return L"long";
        case Type::VoidPtr:
            return L"void*";
        case Type::LongPtr:
            return L"long*";
        case Type::WString:
            return L"LPWSTR";
        case Type::String:
            return L"LPSTR";
    }
    // Reached only for a value outside the enumerators.
    return L"?";
}

// ---------------------------------------------------------------------------
// The host: a DLL, its type library and calls by declaration.

// An argument as a host holds it before it looks at the declaration: a
// number, a buffer, or a string in UTF-16 or in bytes.
struct Arg {
    // The constructors are implicit, so a brace list such as {data, n, out, &len} picks each kind
    // from its C++ type. A const wchar_t* or const char* matches its own constructor exactly, so
    // strings do not fall into Buffer; an int32_t* becomes a Buffer through void*.
    enum Kind { Number, Buffer, WideString, ByteString } kind;
    int32_t value = 0;
    void* address = nullptr;
    Arg(int32_t v) : kind(Number), value(v) {}
    Arg(const void* p) : kind(Buffer), address(const_cast<void*>(p)) {}
    Arg(const wchar_t* p) : kind(WideString), address(const_cast<wchar_t*>(p)) {}
    Arg(const char* p) : kind(ByteString), address(const_cast<char*>(p)) {}
};

// Holds one DLL, its type library, and the module and record type infos. open() must succeed
// before any accessor or call() is used.
class Host {
  public:
    explicit Host(const Build& build) : build_(build) {}
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    // Releases every type info and the library before FreeLibrary, so no COM object outlives the
    // module its functions are bound to.
    ~Host() {
        module_.reset();
        record_.reset();
        lib_.reset();
        if (dll_) FreeLibrary(dll_);
    }

    // Loads the DLL first, so that the module's library name ("vilmpak.dll")
    // resolves to this very file, then reads the type library from it.
    ::testing::AssertionResult open() {
        // On failure, GetLastError is read right away, before any other call can overwrite it.
        dll_ = LoadLibraryW(build_.path);
        if (!dll_) {
            return ::testing::AssertionFailure()
                   << "cannot load " << build_.label << ", error " << GetLastError();
        }
        // Zero-filled with one spare unit and a length of MAX_PATH, so the path stays terminated
        // even if it is truncated.
        wchar_t file[MAX_PATH + 1] = {};
        GetModuleFileNameW(dll_, file, MAX_PATH);
        // REGKIND_NONE reads the library without writing anything to the registry.
        HRESULT hr = LoadTypeLibEx(file, REGKIND_NONE, lib_.put());
        if (FAILED(hr)) return ::testing::AssertionFailure() << "LoadTypeLibEx: " << hex(hr);
        // Both type infos are required; every later test reads either the module or the record.
        if (!find(L"VilmPakExports", TKIND_MODULE, module_) ||
            !find(L"ENUMPAKFILE", TKIND_RECORD, record_)) {
            return ::testing::AssertionFailure()
                   << "the type library lacks VilmPakExports or ENUMPAKFILE";
        }
        return ::testing::AssertionSuccess();
    }

    HMODULE dll() const { return dll_; }
    ITypeLib* lib() const { return lib_.get(); }
    ITypeInfo* module() const { return module_.get(); }
    ITypeInfo* record() const { return record_.get(); }

    // Calls a module function as DispCallFunc-based hosts do. Each argument
    // is marshalled by the type of its declared parameter; a mismatch between
    // what a host would pass and what is declared fails the test.
    int32_t call(const wchar_t* name, const std::vector<Arg>& args) {
        // Lookup is by member name, not index. On any failure the test is marked and 0 is
        // returned, so one bad call does not stop the rest of the test.
        FUNCDESC* fd = findFunction(name);
        if (!fd) {
            ADD_FAILURE() << "no module function " << utf8(name);
            return 0;
        }
        int32_t result = invoke(name, fd, args);
        // findFunction hands over ownership of the FUNCDESC, so it is released here once invoke is
        // done with it.
        module_->ReleaseFuncDesc(fd);
        return result;
    }

  private:
    // Returns the first type info whose documented name and kind both match. Entries whose name or
    // kind cannot be read are skipped rather than ending the search.
    bool find(const wchar_t* name, TYPEKIND kind, Com<ITypeInfo>& out) {
        for (UINT i = 0; i < lib_->GetTypeInfoCount(); ++i) {
            Bstr found;
            TYPEKIND k;
            if (FAILED(lib_->GetDocumentation(static_cast<INT>(i), found.put(), nullptr, nullptr,
                                              nullptr)) ||
                FAILED(lib_->GetTypeInfoType(i, &k)))
                continue;
            // The result reflects whether GetTypeInfo succeeded, not just whether a name matched.
            if (found.str() == name && k == kind) return SUCCEEDED(lib_->GetTypeInfo(i, out.put()));
        }
        return false;
    }

    // The function count is copied before ReleaseTypeAttr, because the attribute block is invalid
    // after release. Every non-matching FUNCDESC is released inside the loop; only the match is
    // returned, and the caller must release it.
    FUNCDESC* findFunction(const wchar_t* name) {
        TYPEATTR* attr = nullptr;
        if (FAILED(module_->GetTypeAttr(&attr))) return nullptr;
        WORD count = attr->cFuncs;
        module_->ReleaseTypeAttr(attr);
        for (UINT i = 0; i < count; ++i) {
            FUNCDESC* fd = nullptr;
            if (FAILED(module_->GetFuncDesc(i, &fd))) continue;
            Bstr found;
            module_->GetDocumentation(fd->memid, found.put(), nullptr, nullptr, nullptr);
            if (found.str() == name) return fd;
            module_->ReleaseFuncDesc(fd);
        }
        return nullptr;
    }

    // Builds one VARIANT per argument from the declared parameter type, resolves the function's
    // address through the type library, and calls it with DispCallFunc.
    int32_t invoke(const wchar_t* name, const FUNCDESC* fd, const std::vector<Arg>& args) {
        const std::string label = utf8(name);
        // The argument count must equal the declared count exactly, because the table makes no
        // parameter optional.
        if (static_cast<size_t>(fd->cParams) != args.size()) {
            ADD_FAILURE() << label << " declares " << fd->cParams << " parameters";
            return 0;
        }
        // All three vectors are sized once before the loop, so pointers into values stay valid
        // until DispCallFunc runs.
        std::vector<VARIANT> values(args.size());
        std::vector<VARIANTARG*> pointers(args.size());
        std::vector<VARTYPE> types(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            const TYPEDESC& t = fd->lprgelemdescParam[i].tdesc;
            VariantInit(&values[i]);
            VARTYPE by = VT_EMPTY;
            const Arg::Kind kind = args[i].kind;
            // A declared long takes the number by value.
            if (t.vt == VT_I4 && kind == Arg::Number) {
                V_VT(&values[i]) = VT_I4;
                V_I4(&values[i]) = args[i].value;
            } else if (t.vt == VT_PTR && kind == Arg::Buffer) {
                by = t.lptdesc->vt == VT_VOID ? static_cast<VARTYPE>(VT_UI1) : t.lptdesc->vt;
            } else if (t.vt == VT_LPWSTR && kind == Arg::WideString) {
                by = VT_UI2;
            } else if (t.vt == VT_LPSTR && kind == Arg::ByteString) {
                by = VT_I1;
            } else {
                // Any pairing not listed above, e.g. a number passed where a string is declared,
                // fails the test instead of being converted.
                ADD_FAILURE() << label << " parameter " << i << " is declared as VARTYPE " << t.vt
                              << ", which does not take argument kind " << kind;
                return 0;
            }
            // by stays VT_EMPTY only in the by-value long branch, which has already filled its
            // VARIANT.
            if (by != VT_EMPTY) {
                V_VT(&values[i]) = static_cast<VARTYPE>(VT_BYREF | by);
                V_BYREF(&values[i]) = args[i].address;
            }
            types[i] = V_VT(&values[i]);
            pointers[i] = &values[i];
        }
        void* address = nullptr;
        // The type library resolves the address through the DLL entry it declares. Because the DLL
        // is already loaded, this is the same module that open() loaded.
        HRESULT hr = module_->AddressOfMember(fd->memid, INVOKE_FUNC, &address);
        if (FAILED(hr) || !address) {
            ADD_FAILURE() << label << ": AddressOfMember " << hex(hr);
            return 0;
        }
        VARIANT result;
        VariantInit(&result);
        // A null instance means the address is called as a plain function. The calling convention
        // and the return VARTYPE both come from the declaration, not from the caller.
        hr = DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(address), fd->callconv,
                          fd->elemdescFunc.tdesc.vt, static_cast<UINT>(args.size()), types.data(),
                          pointers.data(), &result);
        if (FAILED(hr)) {
            ADD_FAILURE() << label << ": DispCallFunc " << hex(hr);
            return 0;
        }
        // Functions declared void leave a result that is not VT_I4, so they return 0; callers of
        // those functions read their output through pointer arguments instead.
        return V_VT(&result) == VT_I4 ? V_I4(&result) : 0;
    }

    // A reference, so the Build must outlive the Host. kFull and kUnpackOnly are namespace-scope
    // constants, and GetParam returns a reference into the test parameters.
    const Build& build_;
    HMODULE dll_ = nullptr;
    Com<ITypeLib> lib_;
    Com<ITypeInfo> module_;
    Com<ITypeInfo> record_;
};

// ---------------------------------------------------------------------------
// The declarations, for each DLL.

class TypeLibraryOf : public ::testing::TestWithParam<Build> {};

// Checks the identity of the library itself: its resource, GUID, version 1.9, locale, platform,
// name and help string.
TEST_P(TypeLibraryOf, LibraryAttributesAndResource) {
    const Build& build = GetParam();
    Host host(build);
    ASSERT_TRUE(host.open());

    // Resource type "TYPELIB", id 1, Chinese (PRC).
    EXPECT_NE(nullptr, FindResourceExW(host.dll(), L"TYPELIB", MAKEINTRESOURCEW(1),
                                       MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)));

    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, host.lib()->GetLibAttr(&attr));
    EXPECT_EQ(guidText(build.libid), guidText(attr->guid));
    EXPECT_EQ(1, attr->wMajorVerNum);
    EXPECT_EQ(9, attr->wMinorVerNum);
    EXPECT_EQ(0x0409u, attr->lcid);
    EXPECT_EQ(SYS_WIN32, attr->syskind);
    // Attributes are released only after the last field is read.
    host.lib()->ReleaseTLibAttr(attr);

    Bstr name, help;
    ASSERT_EQ(S_OK, host.lib()->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr));
    EXPECT_EQ(L"VilmPakLib", name.str());
    EXPECT_EQ(build.helpString, help.str());
    // Exactly two type infos: the VilmPakExports module and the ENUMPAKFILE record.
    EXPECT_EQ(2u, host.lib()->GetTypeInfoCount());
}

// Checks the record a host lays over the enumeration callback's second argument: its total size,
// alignment, and each field's name, offset and type.
TEST_P(TypeLibraryOf, RecordLayout) {
    Host host(GetParam());
    ASSERT_TRUE(host.open());
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, host.record()->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_RECORD, attr->typekind);
    EXPECT_EQ(kRecordSize, attr->cbSizeInstance);
    EXPECT_EQ(4, attr->cbAlignment);
    // The table has five entries, so any extra or missing field stops the test before the
    // per-field loop.
    ASSERT_EQ(std::size(kRecordFields), attr->cVars);
    host.record()->ReleaseTypeAttr(attr);

    for (UINT i = 0; i < std::size(kRecordFields); ++i) {
        const Field& want = kRecordFields[i];
        SCOPED_TRACE(testing::Message() << "field " << i);
        VARDESC* vd = nullptr;
        ASSERT_EQ(S_OK, host.record()->GetVarDesc(i, &vd));
        Bstr name;
        host.record()->GetDocumentation(vd->memid, name.put(), nullptr, nullptr, nullptr);
        EXPECT_EQ(want.name, name.str());
        EXPECT_EQ(VAR_PERINSTANCE, vd->varkind);
        EXPECT_EQ(want.offset, vd->oInst);
        const TYPEDESC& t = vd->elemdescVar.tdesc;
        // Every field except the last is a 4-byte long.
        if (i + 1 < std::size(kRecordFields)) {
            EXPECT_EQ(VT_I4, t.vt);
        } else {
            // 260 UTF-16 units, fixed in the record.
            ASSERT_EQ(VT_CARRAY, t.vt);
            EXPECT_EQ(1, t.lpadesc->cDims);
            EXPECT_EQ(kNameUnits, t.lpadesc->rgbounds[0].cElements);
            EXPECT_EQ(0, t.lpadesc->rgbounds[0].lLbound);
            EXPECT_EQ(VT_UI2, t.lpadesc->tdescElem.vt);
        }
        host.record()->ReleaseVarDesc(vd);
    }
}

// For each function the DLL declares, checks its kind, calling convention, return type, names,
// parameter types and flags, and that it binds by name to the export of the same DLL.
TEST_P(TypeLibraryOf, ModuleFunctionsBindToOwnDllByName) {
    const Build& build = GetParam();
    Host host(build);
    ASSERT_TRUE(host.open());
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, host.module()->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_MODULE, attr->typekind);
    // The module must declare exactly the expected prefix of kFunctions: all 14 for vilmpak, the
    // first 5 for vilmpak1.
    ASSERT_EQ(build.functions, attr->cFuncs);
    host.module()->ReleaseTypeAttr(attr);

    for (UINT i = 0; i < build.functions; ++i) {
        const Function& want = kFunctions[i];
        SCOPED_TRACE(testing::Message() << "function " << i << " " << utf8(want.name));
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(S_OK, host.module()->GetFuncDesc(i, &fd));
        EXPECT_EQ(FUNC_STATIC, fd->funckind);
        EXPECT_EQ(INVOKE_FUNC, fd->invkind);
        EXPECT_EQ(CC_STDCALL, fd->callconv);
        EXPECT_EQ(0, fd->cParamsOpt);
        EXPECT_EQ(want.result, fd->elemdescFunc.tdesc.vt);

        // Function name, then parameter names.
        BSTR names[8] = {};
        UINT count = 0;
        EXPECT_EQ(S_OK, host.module()->GetNames(fd->memid, names, 8, &count));
        std::vector<std::wstring> got, expected{want.name};
        for (UINT k = 0; k < count; ++k) {
            got.emplace_back(names[k], SysStringLen(names[k]));
            SysFreeString(names[k]);
        }
        for (const Param& p : want.params) expected.emplace_back(p.name);
        EXPECT_EQ(expected, got);

        // Checked with ASSERT so the loop below never reads past the declared parameters.
        ASSERT_EQ(want.params.size(), static_cast<size_t>(fd->cParams));
        for (size_t k = 0; k < want.params.size(); ++k) {
            const Param& p = want.params[k];
            const ELEMDESC& e = fd->lprgelemdescParam[k];
            SCOPED_TRACE(testing::Message() << "parameter " << k);
            EXPECT_EQ(describe(p.type), describe(e.tdesc));
            // A parameter marked in/out must carry both flags; any other parameter must carry FIN
            // alone.
            EXPECT_EQ(p.inOut ? PARAMFLAG_FIN | PARAMFLAG_FOUT : PARAMFLAG_FIN,
                      e.paramdesc.wParamFlags);
        }

        // Bound by name to an export of this very DLL.
        // (The ordinal means nothing for a function bound by name.)
        Bstr dll, entry;
        WORD ordinal = 0;
        EXPECT_EQ(S_OK, host.module()->GetDllEntry(fd->memid, INVOKE_FUNC, dll.put(), entry.put(),
                                                   &ordinal));
        EXPECT_EQ(build.dllName, dll.str());
        EXPECT_EQ(want.entry, entry.str());
        void* address = nullptr;
        // Compared with GetProcAddress on the export name in 8-bit form, which is how exports are
        // looked up. Equality proves the type library binds to this DLL's own export.
        EXPECT_EQ(S_OK, host.module()->AddressOfMember(fd->memid, INVOKE_FUNC, &address));
        const std::string entryName = utf8(want.entry);
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(host.dll(), entryName.c_str())), address);
        EXPECT_NE(nullptr, address);
        host.module()->ReleaseFuncDesc(fd);
    }
}

// The third argument names each instance after the build label, e.g.
// Dlls/TypeLibraryOf.RecordLayout/vilmpak.
INSTANTIATE_TEST_SUITE_P(Dlls, TypeLibraryOf, ::testing::Values(kFull, kUnpackOnly),
                         [](const ::testing::TestParamInfo<Build>& p) {
                             return std::string(p.param.label);
                         });

// ---------------------------------------------------------------------------
// Work done through the declarations.

Bytes noise(size_t n, uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 23);
    }
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Appends whole copies of s until there are at least n bytes, then trims to n, e.g. "ab" with n =
// 5 gives "ababa".
Bytes repeated(const std::string& s, size_t n) {
    Bytes out;
    while (out.size() < n) out.insert(out.end(), s.begin(), s.end());
    out.resize(n);
    return out;
}

// For each input and each codec pair, compresses with the short form and with levels 0 and 1 of
// the "2" form, then decompresses and compares the result with the input.
TEST(TypeLibraryCalls, CodecRoundTrip) {
    Host host(kFull);
    ASSERT_TRUE(host.open());
    struct Case {
        const char* label;
        Bytes input;
    };
    const Case cases[] = {
        {"one byte", text("a")},
        {"text", repeated("the quick brown fox jumps over the lazy dog. ", 700)},
        {"run", Bytes(500, 'x')},
        {"noise", noise(300, 7)},
    };
    struct Codec {
        const wchar_t* compress;
        const wchar_t* compressWithLevel;
        const wchar_t* decompress;
    };
    const Codec codecs[] = {{L"LzssCompress", L"LzssCompress2", L"LzssDecompress"},
                            {L"LzssCompressXor", L"LzssCompressXor2", L"LzssDecompressXor"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int32_t n = static_cast<int32_t>(c.input.size());
        const int32_t bound = host.call(L"LzssCompressBound", {n});
        // Expected bound is n plus one byte per started group of eight: for n = 300 that is 300 +
        // 38 = 338, and for one byte it is 1 + 1 = 2.
        EXPECT_EQ(n + (n + 7) / 8, bound);
        std::vector<Bytes> streams;
        for (const Codec& codec : codecs) {
            // Level 0 through the "2" form gives what the short form gives;
            // both levels decode back to the input.
            Bytes shortForm(static_cast<size_t>(bound));
            // Starting at -1 lets ASSERT_GE prove that the call actually wrote a length back.
            int32_t shortLen = -1;
            // &shortLen is an int32_t*, so it becomes a Buffer argument and matches the declared
            // long* as VT_BYREF|VT_I4.
            host.call(codec.compress, {c.input.data(), n, shortForm.data(), &shortLen});
            ASSERT_GE(shortLen, 0);
            shortForm.resize(static_cast<size_t>(shortLen));
            streams.push_back(shortForm);
            for (int32_t level : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "level " << level);
                Bytes stream(static_cast<size_t>(bound));
                int32_t len = -1;
                host.call(codec.compressWithLevel, {c.input.data(), n, stream.data(), &len, level});
                ASSERT_GE(len, 0);
                ASSERT_LE(len, bound);
                stream.resize(static_cast<size_t>(len));
                if (level == 0) {
                    EXPECT_EQ(shortForm, stream);
                }
                // The output buffer is 16 bytes longer and filled with 0xEE, but OutLen passes
                // only n; the return value must equal n before the buffer is trimmed and compared.
                Bytes out(c.input.size() + 16, 0xEE);
                EXPECT_EQ(n, host.call(codec.decompress, {stream.data(), len, out.data(), n}));
                out.resize(c.input.size());
                EXPECT_EQ(c.input, out);
            }
        }
        // The masked stream is not the plain one.
        EXPECT_NE(streams[0], streams[1]);
    }
}

// A folder under the system's temporary folder, removed at the end.
class ScratchDir {
  public:
    // The name includes the process id so that concurrent test processes do not share a folder.
    // Leftovers from an earlier run are removed first; remove_all uses an error_code so a missing
    // folder does not throw, while create_directories still throws if it fails.
    ScratchDir() {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"vilm_tlhost_" + std::to_wstring(GetCurrentProcessId()));
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::create_directories(root_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& path() const { return root_; }

  private:
    fs::path root_;
};

// A tree: relative name -> contents, or no contents for a directory.
using Tree = std::map<std::wstring, std::pair<bool, Bytes>>;

// Every directory is listed explicitly, including the empty src/sub/deeper; the tree also holds an
// empty file and a name outside ASCII. Map order puts each directory before its children, because
// a name sorts before any longer name it prefixes.
Tree sampleTree() {
    return {
        {L"src", {false, {}}},
        {L"src/a.txt", {true, repeated("alpha beta alpha beta ", 90)}},
        {L"src/empty.dat", {true, {}}},
        {L"src/sub", {false, {}}},
        {L"src/sub/b.bin", {true, repeated("0123456789abcdef", 3000)}},
        {L"src/sub/deeper", {false, {}}},
        {L"src/sub/noise.bin", {true, noise(700, 3)}},
        {L"src/\u540d\u5b57.txt", {true, text("name")}},
    };
}

// Walks the map in order, so each parent directory is created before any file inside it.
// make_preferred converts the / separators into the platform's separator.
void writeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [name, item] : tree) {
        fs::path p = root / fs::path(name).make_preferred();
        if (!item.first) {
            fs::create_directories(p);
            continue;
        }
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(item.second.data()),
                  static_cast<std::streamsize>(item.second.size()));
    }
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Relative names use generic / separators so they match the keys of sampleTree. Names ending in
// .pak are skipped, so an archive sitting in the folder is not part of the compared tree.
Tree readTree(const fs::path& root) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::wstring name = fs::relative(e.path(), root).generic_wstring();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, L".pak") == 0) continue;
        tree[name] = e.is_directory() ? std::make_pair(false, Bytes{})
                                      : std::make_pair(true, readFile(e.path()));
    }
    return tree;
}

// Field offsets of ENUMPAKFILE as the type library gives them: a host reads
// the callback's record by these.
struct RecordLayout {
    // Field name to byte offset, as the record's VARDESCs report them.
    std::map<std::wstring, LONG> offsets;
    // Stays 0 unless a VT_CARRAY field is found.
    ULONG nameUnits = 0;
};

// Returns an empty layout if the attributes cannot be read. Fields whose VARDESC fails are
// skipped, and nameUnits comes from the first bound of the fixed array.
RecordLayout layoutOf(ITypeInfo* record) {
    RecordLayout layout;
    TYPEATTR* attr = nullptr;
    if (FAILED(record->GetTypeAttr(&attr))) return layout;
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC* vd = nullptr;
        if (FAILED(record->GetVarDesc(i, &vd))) continue;
        Bstr name;
        record->GetDocumentation(vd->memid, name.put(), nullptr, nullptr, nullptr);
        layout.offsets[name.str()] = vd->oInst;
        if (vd->elemdescVar.tdesc.vt == VT_CARRAY)
            layout.nameUnits = vd->elemdescVar.tdesc.lpadesc->rgbounds[0].cElements;
        record->ReleaseVarDesc(vd);
    }
    record->ReleaseTypeAttr(attr);
    return layout;
}

struct Listed {
    std::wstring name;
    int32_t type, offset, compressedSize, size;
};

// Everything the callback needs, reached through its param argument. samePointer starts true and
// can only turn false.
struct Listing {
    RecordLayout layout;
    const wchar_t* pakFileName = nullptr;
    bool samePointer = true;
    std::vector<Listed> entries;
};

// memcpy reads the field without an unaligned or type-punned access; layout.offsets.at throws if
// the record has no field of that name.
int32_t readField(const unsigned char* record, const RecordLayout& layout, const wchar_t* name) {
    int32_t value = 0;
    std::memcpy(&value, record + layout.offsets.at(name), sizeof value);
    return value;
}

// The callback handed to EnumFileFromPak. param carries the Listing's address, squeezed into 32
// bits by asLong. The name is bounded by nameUnits with wcsnlen, so an unterminated name stays
// inside the record. The return value is 100 plus the number of entries seen so far, so the test
// can check which value the call passes back.
int32_t __stdcall collectEntry(const wchar_t* pakFileName, const unsigned char* record,
                               int32_t param) {
    auto* listing = reinterpret_cast<Listing*>(static_cast<intptr_t>(param));
    const RecordLayout& layout = listing->layout;
    listing->samePointer = listing->samePointer && pakFileName == listing->pakFileName;
    const auto* name = reinterpret_cast<const wchar_t*>(record + layout.offsets.at(L"FileName"));
    listing->entries.push_back(
        {std::wstring(name, wcsnlen(name, layout.nameUnits)), readField(record, layout, L"Type"),
         readField(record, layout, L"Offset"), readField(record, layout, L"CompressedSize"),
         readField(record, layout, L"Size")});
    return 100 + static_cast<int32_t>(listing->entries.size());
}

// Pointers travel as the declared 32-bit long.
int32_t asLong(const void* p) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(p)); }
// A separate overload is needed because a function pointer does not convert implicitly to const
// void*.
int32_t asLong(decltype(&collectEntry) f) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(f));
}

// Packs a sample tree with the full DLL, lists it through the callback, reads each entry by name
// and by offset with both DLLs, and unpacks a copy with each DLL.
TEST(TypeLibraryCalls, PackListReadAndUnpack) {
    Host full(kFull), unpackOnly(kUnpackOnly);
    ASSERT_TRUE(full.open());
    ASSERT_TRUE(unpackOnly.open());
    ScratchDir scratch;
    const Tree tree = sampleTree();
    writeTree(scratch.path(), tree);

    // Pack at level 1, with a copyright text handed over as a byte string.
    EXPECT_EQ(6, full.call(L"setcopyrightinfo", {"TLHOST"}));
    const std::wstring source = (scratch.path() / L"src").wstring();
    // Packs the src folder at level 1; the archive is expected beside that folder as src.pak, and
    // the call is expected to return 0.
    EXPECT_EQ(0, full.call(L"encodepakfile2", {source.c_str(), 1}));
    const fs::path archive = scratch.path() / L"src.pak";
    const std::wstring pak = archive.wstring();
    const Bytes packed = readFile(archive);
    ASSERT_FALSE(packed.empty());
    // The length is given explicitly because the literal contains an embedded zero byte, which
    // would otherwise end the string early.
    const std::string block("TLHOSTq\0\x07", 9);
    EXPECT_NE(packed.end(), std::search(packed.begin(), packed.end(), block.begin(), block.end()));

    // List: the callback, passed as a long, reads each record by the layout
    // the type library declares.
    Listing listing;
    listing.layout = layoutOf(full.record());
    listing.pakFileName = pak.c_str();
    // The name array length read from the type library must agree with the fixed value checked by
    // RecordLayout.
    ASSERT_EQ(kNameUnits, listing.layout.nameUnits);
    const int32_t last =
        full.call(L"EnumFileFromPak", {pak.c_str(), asLong(&collectEntry), asLong(&listing)});
    // With eight entries in the tree, the callback's last return value is 108, and that is the
    // value the call is expected to give back.
    EXPECT_EQ(100 + static_cast<int32_t>(tree.size()), last);
    EXPECT_TRUE(listing.samePointer) << "the callback gets the caller's path pointer";
    std::vector<std::wstring> names;
    for (const Listed& e : listing.entries) names.push_back(e.name);
    std::vector<std::wstring> expectedNames;
    for (const auto& item : tree) expectedNames.push_back(item.first);
    // Entries come in code-unit order, as the map of the tree holds them.
    ASSERT_EQ(expectedNames, names);

    for (const Listed& e : listing.entries) {
        const auto& [isFile, contents] = tree.at(e.name);
        SCOPED_TRACE(utf8(e.name));
        if (!isFile) {
            // Directories are expected to report type 2 and size 0.
            EXPECT_EQ(2, e.type);
            EXPECT_EQ(0, e.size);
            continue;
        }
        const int32_t size = static_cast<int32_t>(contents.size());
        EXPECT_EQ(size, e.size);
        // A file may report type 1, or type 0 only when its stored size equals its real size.
        EXPECT_TRUE(e.type == 1 || (e.type == 0 && e.compressedSize == size))
            << "method " << e.type << ", stored " << e.compressedSize;

        // Read by name and by offset through both DLLs.
        for (Host* host : {&full, &unpackOnly}) {
            // A null buffer of length 0 asks only for the size. The cast is needed so that the
            // null is taken as a Buffer argument.
            EXPECT_EQ(size, host->call(L"GetFileFromPak", {static_cast<void*>(nullptr), 0,
                                                           pak.c_str(), e.name.c_str()}));
            // Both buffers are one byte longer than the contents and prefilled with 0xEE; BufLen
            // passes that extra byte.
            Bytes byName(contents.size() + 1, 0xEE), byOffset(contents.size() + 1, 0xEE);
            EXPECT_EQ(size, host->call(L"GetFileFromPak",
                                       {byName.data(), size + 1, pak.c_str(), e.name.c_str()}));
            byName.resize(contents.size());
            EXPECT_EQ(contents, byName);
            // The offset read is skipped for empty files.
            if (size == 0) continue;
            EXPECT_EQ(size,
                      host->call(L"GetFileFromPakOffset", {byOffset.data(), size + 1, pak.c_str(),
                                                           e.offset, e.compressedSize, e.type}));
            byOffset.resize(contents.size());
            EXPECT_EQ(contents, byOffset);
        }
    }

    // Unpack a copy of the archive in a folder of its own, with each DLL.
    const std::pair<const char*, Host*> unpackers[] = {{"vilmpak", &full},
                                                       {"vilmpak1", &unpackOnly}};
    for (const auto& [label, host] : unpackers) {
        SCOPED_TRACE(label);
        const fs::path folder = scratch.path() / (std::string("out_") + label);
        fs::create_directories(folder);
        // A copy in a folder of its own keeps the unpacked output apart from the source tree.
        // readTree skips the .pak file, and the unpacked src folder inside it should match the
        // tree's keys.
        fs::copy_file(archive, folder / L"src.pak");
        const std::wstring copy = (folder / L"src.pak").wstring();
        EXPECT_EQ(0, host->call(L"decodepakfile", {copy.c_str()}));
        EXPECT_EQ(tree, readTree(folder));
    }
}

}  // namespace

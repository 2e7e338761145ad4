// Compares the codec with two independent converters over all of Unicode.
// Linux only: it runs python3 through popen, and uses glibc's iconv.
//
// Python's gb18030 codec is the mapping of record, so the codec must match it
// exactly, including which byte sequences are rejected. glibc's iconv follows a
// newer edition; the test checks that it differs only where the editions are
// known to differ (see gb18030.h).

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gb18030.h"
#include "hex.h"

// The interpreter to run; a build may pass the one it found.
#ifndef VILM_PYTHON3
#define VILM_PYTHON3 "python3"
#endif

namespace gb = vilm::gb18030;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes, in this order:
// 1. for every scalar value from U+0000 up: the length of its encoding, then
//    the encoding;
// 2. for every one-byte input, then every two-byte input: the number of
//    characters it decodes to (0 when rejected), then each as UTF-32LE;
// 3. every four-byte sequence of the shape 81..FE 30..39 81..FE 30..39, in
//    byte order, decoded as UTF-32LE, with 0 for a rejected sequence.
const char kScript[] = R"py(
import codecs, sys

out = sys.stdout.buffer
buf = bytearray()
for cp in range(0x110000):
    if 0xD800 <= cp < 0xE000:
        continue
    b = chr(cp).encode("gb18030")
    buf.append(len(b))
    buf += b
out.write(buf)

def decode(seq):
    try:
        s = seq.decode("gb18030")
    except UnicodeDecodeError:
        return b"\0"
    return bytes((len(s),)) + s.encode("utf-32-le")

buf = bytearray()
for a in range(256):
    buf += decode(bytes((a,)))
for a in range(256):
    for b in range(256):
        buf += decode(bytes((a, b)))
out.write(buf)

# Decoding one sequence at a time is slow; decode them all at once and let a
# rejected sequence become U+0000, resuming at the next one.
def next_sequence(e):
    if e.start % 4:
        raise ValueError("rejection inside a sequence at %d" % e.start)
    return ("\0", e.start + 4)
codecs.register_error("next-sequence", next_sequence)
seqs = bytearray()
for b1 in range(0x81, 0xFF):
    for b2 in range(0x30, 0x3A):
        for b3 in range(0x81, 0xFF):
            for b4 in range(0x30, 0x3A):
                seqs += bytes((b1, b2, b3, b4))
out.write(seqs.decode("gb18030", "next-sequence").encode("utf-32-le"))
out.flush()
)py";

constexpr size_t kFourByteShapes = 126 * 10 * 126 * 10;

using vilm::testing::hex;

std::string codePoint(uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

bool isScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Returns the script's output, or an empty vector after reporting a failure.
const Bytes& pythonOutput() {
    static const Bytes output = [] {
        const std::string command =
            std::string(VILM_PYTHON3) + " - <<'VILM_PY_END'\n" + kScript + "VILM_PY_END\n";
        Bytes data;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot start " << VILM_PYTHON3;
            return data;
        }
        uint8_t chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            data.insert(data.end(), chunk, chunk + n);
        }
        if (pclose(pipe) != 0) {
            ADD_FAILURE() << VILM_PYTHON3 << " failed; its gb18030 codec is the reference";
            data.clear();
        }
        return data;
    }();
    return output;
}

// Reads the script's output front to back; every read is bounds-checked.
class Reader {
  public:
    explicit Reader(const Bytes& data) : data_(data) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == data_.size(); }

    uint8_t byte() {
        if (pos_ >= data_.size()) return fail();
        return data_[pos_++];
    }

    const uint8_t* bytes(size_t n) {
        if (data_.size() - pos_ < n) {
            fail();
            return nullptr;
        }
        const uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }

    uint32_t u32() {
        const uint8_t* p = bytes(4);
        if (p == nullptr) return 0;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

  private:
    uint8_t fail() {
        ok_ = false;
        pos_ = data_.size();
        return 0;
    }

    const Bytes& data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Reports the first few mismatches in full and the rest only as a count.
class Mismatches {
  public:
    void add(const std::string& what) {
        if (++count_ <= 10) ADD_FAILURE() << what;
    }
    ~Mismatches() {
        if (count_ > 10) ADD_FAILURE() << count_ << " mismatches in all";
    }

  private:
    int count_ = 0;
};

// What the codec makes of 'len' bytes: the code points, or none when rejected.
std::vector<uint32_t> decodeToCodePoints(const uint8_t* src, int32_t len) {
    char16_t units[8];
    const int32_t n = gb::decode(src, len, units, 8);
    std::vector<uint32_t> cps;
    for (int32_t i = 0; i < n; ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < n) {
            cps.push_back(0x10000 + ((units[i] - 0xD800u) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            cps.push_back(units[i]);
        }
    }
    return cps;
}

Bytes encodeCodePoint(uint32_t cp) {
    char16_t units[2];
    int32_t n = 1;
    if (cp < 0x10000) {
        units[0] = static_cast<char16_t>(cp);
    } else {
        units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        n = 2;
    }
    uint8_t out[8];
    const int32_t len = gb::encode(units, n, out, 8);
    return Bytes(out, out + len);
}

std::string describe(const std::vector<uint32_t>& cps) {
    if (cps.empty()) return "rejected";
    std::string s;
    for (uint32_t cp : cps) s += (s.empty() ? "" : " ") + codePoint(cp);
    return s;
}

// One conversion at a time through glibc; convert() is false when iconv refuses
// the input.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    bool convert(const uint8_t* in, size_t len, Bytes* out) {
        char buf[16];
        char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in));
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &inPtr, &len, &outPtr, &outLeft) == static_cast<size_t>(-1) || len != 0) {
            return false;
        }
        out->assign(buf, outPtr);
        return true;
    }

  private:
    iconv_t cd_;
};

}  // namespace

TEST(Gb18030Reference, EveryCodePointMatchesPython) {
    const Bytes& data = pythonOutput();
    ASSERT_FALSE(data.empty());
    Reader in(data);
    Mismatches bad;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (!isScalar(cp)) continue;
        const uint8_t len = in.byte();
        const uint8_t* expected = in.bytes(len);
        ASSERT_TRUE(in.ok()) << "python output ends at " << codePoint(cp);

        const Bytes ours = encodeCodePoint(cp);
        if (ours != Bytes(expected, expected + len)) {
            bad.add(codePoint(cp) + ": python " + hex(expected, len) + ", codec " +
                    hex(ours.data(), ours.size()));
        }
        const std::vector<uint32_t> back = decodeToCodePoints(expected, len);
        if (back != std::vector<uint32_t>{cp}) {
            bad.add(hex(expected, len) + ": python " + codePoint(cp) + ", codec " + describe(back));
        }
    }
}

// Short inputs and every four-byte shape: the codec accepts exactly what
// Python accepts, with the same result.
TEST(Gb18030Reference, EveryShortInputMatchesPython) {
    const Bytes& data = pythonOutput();
    ASSERT_FALSE(data.empty());
    Reader in(data);
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (isScalar(cp)) in.bytes(in.byte());
    }
    Mismatches bad;

    auto compare = [&](const uint8_t* seq, int32_t len) {
        const uint8_t count = in.byte();
        std::vector<uint32_t> expected;
        for (uint8_t i = 0; i < count; ++i) expected.push_back(in.u32());
        const std::vector<uint32_t> ours = decodeToCodePoints(seq, len);
        if (ours != expected) {
            bad.add(hex(seq, static_cast<size_t>(len)) + ": python " + describe(expected) +
                    ", codec " + describe(ours));
        }
    };
    for (int a = 0; a < 256; ++a) {
        const uint8_t seq[1] = {static_cast<uint8_t>(a)};
        compare(seq, 1);
    }
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const uint8_t seq[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            compare(seq, 2);
        }
    }
    ASSERT_TRUE(in.ok());

    size_t seen = 0;
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
        for (int b2 = 0x30; b2 <= 0x39; ++b2) {
            for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
                for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                    const uint8_t seq[4] = {static_cast<uint8_t>(b1), static_cast<uint8_t>(b2),
                                            static_cast<uint8_t>(b3), static_cast<uint8_t>(b4)};
                    const uint32_t cp = in.u32();
                    ASSERT_TRUE(in.ok()) << "python output ends at " << hex(seq, 4);
                    ++seen;
                    const std::vector<uint32_t> expected =
                        cp == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{cp};
                    const std::vector<uint32_t> ours = decodeToCodePoints(seq, 4);
                    if (ours != expected) {
                        bad.add(hex(seq, 4) + ": python " + describe(expected) + ", codec " +
                                describe(ours));
                    }
                }
            }
        }
    }
    EXPECT_EQ(seen, kFourByteShapes);
    EXPECT_TRUE(in.atEnd()) << "python wrote more than expected";
}

// glibc follows a newer edition. Wherever it agrees with the codec in both
// directions nothing is to be said; every code point where it does not must be
// one of the private-use code points the old edition gives to two-byte
// sequences, or a character the newer edition moved onto such a sequence.
TEST(Gb18030Reference, IconvDiffersOnlyWhereEditionsDiffer) {
    Iconv toGb("GB18030", "UTF-32LE");
    Iconv fromGb("UTF-32LE", "GB18030");
    ASSERT_TRUE(toGb.valid() && fromGb.valid()) << "glibc lacks the GB18030 converter";

    int differing = 0;
    Mismatches unexplained;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (!isScalar(cp)) continue;
        const Bytes ours = encodeCodePoint(cp);
        const uint8_t utf32[4] = {static_cast<uint8_t>(cp), static_cast<uint8_t>(cp >> 8),
                                  static_cast<uint8_t>(cp >> 16), 0};
        Bytes theirs;
        const bool encoded = toGb.convert(utf32, 4, &theirs);
        Bytes back;
        const bool decoded = fromGb.convert(ours.data(), ours.size(), &back);
        const Bytes same(utf32, utf32 + 4);
        if (encoded && theirs == ours && decoded && back == same) continue;

        ++differing;
        const bool privateUse = cp >= 0xE000 && cp <= 0xF8FF && ours.size() == 2;
        bool movedOntoPrivateUse = false;
        if (encoded && theirs.size() == 2) {
            const std::vector<uint32_t> old =
                decodeToCodePoints(theirs.data(), static_cast<int32_t>(theirs.size()));
            movedOntoPrivateUse = old.size() == 1 && old[0] >= 0xE000 && old[0] <= 0xF8FF;
        }
        if (!privateUse && !movedOntoPrivateUse) {
            unexplained.add(codePoint(cp) + ": codec " + hex(ours.data(), ours.size()) +
                            ", iconv " + (encoded ? hex(theirs.data(), theirs.size()) : "refuses"));
        }
    }
    std::printf("gb18030: iconv differs from the codec on %d code points\n", differing);
    RecordProperty("iconv_differing_code_points", differing);
    // 50 with the editions known today; a jump means a real divergence.
    EXPECT_LE(differing, 64);
}

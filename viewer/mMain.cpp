#include "mMain.h"

#include <memory>
#include <new>

#include "app_error.h"
#include "extract.h"
#include "names.h"
#include "texts.h"

namespace vilm::viewer {

namespace {

constexpr int32_t kTypeDirectory = 2;

std::u16string_view nameOf(const EntryRecord& rec) {
    std::u16string_view name(rec.name.wide, kNameCapacity);
    return name.substr(0, name.find(u'\0'));
}

}  // namespace

int32_t AddPakItem::visit(const EntryRecord& rec) {
    grid_.addRow(nameOf(rec), rec.type, rec.offset, rec.compressedSize, rec.size);
    return 1;
}

int32_t enumerateInto(Grid& grid, const std::u16string& path) {
    AddPakItem add(grid);
    return enumpakentries(path.c_str(), add);
}

std::u16string finishListing(Grid& grid, int32_t result) {
    // The clearing left the header and one empty row; entries follow it.
    const int32_t added = grid.rowCount() - 2;
    if (added > 0) grid.removeRow(1);
    if (result != 1) return listErrorText(result);
    return listDoneText(added > 0 ? added : 0);
}

const char16_t* unpackWhole(const std::u16string& path) {
    SilentReporter silent;
    uint32_t failures = 0;
    const int32_t r = decodepakfileinto(path, outputprefix(path), silent, &failures);
    return r == kExtractDone && failures == 0 ? kOk : kFail;
}

Archive* Unpacker::archive(const std::u16string& path) {
    if (!archiveTried_ || path != archivePath_) {
        archivePath_ = path;
        archiveTried_ = true;
        archiveOpen_ = archive_.open(path) == Archive::Status::ok;
    }
    return archiveOpen_ ? &archive_ : nullptr;
}

void Unpacker::makeFolder(const std::u16string& name) {
    if (!isSafeEntryName(name, aliasing_)) {
        ++failures_;
        return;
    }
    try {
        disk_.makePath(name);
    } catch (const AppError&) {
        ++failures_;
    }
}

template <typename Read>
void Unpacker::fetch(const std::u16string& name, const Entry& entry, uint32_t size, Read read) {
    const Archive* a = archive(archivePath_);
    if (!a || a->check(entry) != Problem::none) {
        ++failures_;
        return;
    }
    // A 32-bit process may not find the memory even for a size the archive
    // can back: that entry fails, the run goes on.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer) {
        ++failures_;
        return;
    }
    // Fewer bytes than the entry holds (a short stream, a file cut short)
    // would be a damaged file: it is not written.
    const int32_t got = read(buffer.get(), size);
    if (got <= 0 || static_cast<uint32_t>(got) != size ||
        disk_.writeBytes(name, buffer.get(), size) != 0) {
        ++failures_;
    }
}

void Unpacker::unpackRow(const std::u16string& archivePath, const std::u16string& name,
                         std::u16string_view typeText, std::u16string_view sizeText) {
    if (textToNumber(typeText) == kTypeDirectory) {
        makeFolder(name);
        return;
    }
    const int64_t size = textToNumber(sizeText);
    if (size == 0) return;  // an empty entry gives no file
    if (size < 0 || !isSafeEntryName(name, aliasing_)) {
        ++failures_;
        return;
    }
    // The entry the by-name read will find: the first of that name.
    char gbName[kNameCapacity];
    const Archive* a = archive(archivePath);
    const Entry* entry = nullptr;
    if (a && gb18030convert(CONV_WIDE_TO_GB, name.c_str(), -1, gbName, kNameCapacity) != 0) {
        entry = a->find(gbName);
    }
    // Not in this archive, or a buffer of the row's size too small for it:
    // the read would deliver nothing.
    if (!entry || entry->method == kTypeDirectory || size < entry->unpackedSize) {
        ++failures_;
        return;
    }
    if (entry->unpackedSize == 0) return;
    fetch(name, *entry, entry->unpackedSize, [&](uint8_t* buffer, uint32_t n) {
        return getfilefrompakW(buffer, n, archivePath.c_str(), name.c_str());
    });
}

void Unpacker::unpackRecord(const std::u16string& archivePath, const EntryRecord& rec) {
    const std::u16string name(nameOf(rec));
    if (rec.type == kTypeDirectory) {
        makeFolder(name);
        return;
    }
    if (rec.size == 0) return;  // an empty entry gives no file
    if (rec.size < 0 || !isSafeEntryName(name, aliasing_)) {
        ++failures_;
        return;
    }
    archive(archivePath);
    Entry entry;
    entry.offset = static_cast<uint32_t>(rec.offset);
    entry.storedSize = static_cast<uint32_t>(rec.compressedSize);
    entry.unpackedSize = static_cast<uint32_t>(rec.size);
    entry.method = static_cast<uint8_t>(rec.type);
    fetch(name, entry, entry.unpackedSize, [&](uint8_t* buffer, uint32_t n) {
        return getfilefrompakoffset(buffer, n, archivePath.c_str(), entry.offset, entry.storedSize,
                                    rec.type);
    });
}

void unpackRows(const Grid& grid, const std::function<std::u16string()>& inFile, Unpacker& unpacker,
                const Progress& progress) {
    const int32_t n = grid.rowCount() - 1;
    for (int32_t i = 1; i <= n && i < grid.rowCount(); ++i) {
        if (!progress(unpackRowText(i, grid.rowCount() - 1, grid.cellText(i, 0)))) return;
        if (i >= grid.rowCount()) return;
        unpacker.unpackRow(inFile(), grid.cellText(i, 0), grid.cellText(i, 1), grid.cellText(i, 4));
    }
}

namespace {

// Leaves the enumeration, which goes on whatever a callback returns; the
// archive is closed on the way out.
struct RunEnded {};

class UnpakPakItem final : public EntryVisitor {
  public:
    UnpakPakItem(const std::u16string& pakFileName, Unpacker& unpacker, const Progress& progress)
        : pakFileName_(pakFileName), unpacker_(unpacker), progress_(progress) {}

    int32_t visit(const EntryRecord& rec) override {
        if (!progress_(unpackEntryText(nameOf(rec)))) throw RunEnded{};
        unpacker_.unpackRecord(pakFileName_, rec);
        return 1;
    }

  private:
    const std::u16string& pakFileName_;
    Unpacker& unpacker_;
    const Progress& progress_;
};

}  // namespace

void unpackEntries(const std::u16string& path, Unpacker& unpacker, const Progress& progress) {
    UnpakPakItem unpak(path, unpacker, progress);
    try {
        enumpakentries(path.c_str(), unpak);
    } catch (const RunEnded&) {
    }
}

}  // namespace vilm::viewer

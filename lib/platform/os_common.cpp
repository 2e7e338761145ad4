// The replaceable file system pointer, shared by both OS layers.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <random>

#include "os.h"

namespace vilm::os {

std::string uniqueSuffix() {
    // Seeded once from the system's randomness and the clock (either may be
    // weak somewhere), then stepped by a counter: two calls of one process
    // never repeat, two processes almost never meet, and a name that is
    // taken all the same is simply tried again by the exclusive creation.
    static const uint64_t seed = [] {
        uint64_t s = static_cast<uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            s ^= (uint64_t{device()} << 32) ^ device();
        } catch (...) {
        }
        return s;
    }();
    static std::atomic<uint64_t> counter{0};
    uint64_t x = seed + 0x9E3779B97F4A7C15u * ++counter;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 29;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(x & 0xFFFFFFFFu));
    return text;
}

namespace {

// The temporary of a file system that has no better one: a named file,
// created with createNew() and renamed with replaceFile().
class NamedTemporary final : public TemporaryFile {
  public:
    NamedTemporary(FileSystem& fs, std::unique_ptr<File> file, Path name, Path target)
        : fs_(fs), file_(std::move(file)), name_(std::move(name)), target_(std::move(target)) {}
    ~NamedTemporary() override {
        if (placed_) return;
        // Closed and released first: Windows removes no file that is open.
        file_->close();
        file_.reset();
        fs_.removeFile(name_);
    }
    bool read(void* buf, size_t n, size_t* got) noexcept override {
        return file_->read(buf, n, got);
    }
    bool write(const void* buf, size_t n) noexcept override { return file_->write(buf, n); }
    bool seek(int64_t offset) noexcept override { return file_->seek(offset); }
    int64_t size() noexcept override { return file_->size(); }
    bool truncate(int64_t length) noexcept override { return file_->truncate(length); }
    bool flush() noexcept override { return file_->flush(); }
    bool close() noexcept override { return closed_ = file_->close(); }
    bool identity(uint64_t id[2]) noexcept override { return file_->identity(id); }
    bool replaceTarget() noexcept override {
        placed_ = closed_ && !placed_ && fs_.replaceFile(name_, target_);
        return placed_;
    }

  private:
    FileSystem& fs_;
    std::unique_ptr<File> file_;
    Path name_;
    Path target_;
    bool closed_ = false;
    bool placed_ = false;
};

}  // namespace

std::unique_ptr<TemporaryFile> createNamedTemporary(FileSystem& fs, const Path& stem,
                                                    const Path& target) noexcept {
    try {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix = uniqueSuffix();
            Path name = stem + u".";
            for (char c : suffix) name += static_cast<char16_t>(c);
            name += u".tmp~";
            auto file = fs.createNew(name);
            if (!file) {
                if (fs.exists(name)) continue;
                return nullptr;
            }
            return std::make_unique<NamedTemporary>(fs, std::move(file), std::move(name), target);
        }
    } catch (...) {
    }
    return nullptr;
}

std::unique_ptr<TemporaryFile> FileSystem::createTemporary(const Path& target) noexcept {
    return createNamedTemporary(*this, target, target);
}

std::unique_ptr<TemporaryFile> FileSystem::createTemporaryBelow(const Path& base,
                                                                const Path& relative,
                                                                BelowFailure* why,
                                                                Target* target) noexcept {
    *why = BelowFailure::failed;
    *target = Target();
    try {
        const Path path = base + relative;
        target->exists = exists(path);
        auto file = createTemporary(path);
        if (file) *why = BelowFailure::none;
        return file;
    } catch (...) {
        return nullptr;
    }
}

FileSystem& systemFileSystem() noexcept;  // defined by the OS layer

namespace {
FileSystem* current = nullptr;
}

FileSystem& fileSystem() noexcept { return current != nullptr ? *current : systemFileSystem(); }

FileSystem* setFileSystem(FileSystem* replacement) noexcept {
    FileSystem* previous = current != nullptr ? current : &systemFileSystem();
    current = replacement;
    return previous;
}

bool systemAskYesNo(const std::u16string& caption, const std::u16string& text);  // OS layer

namespace {
QuestionHandler questionHandler = nullptr;
}

bool askYesNo(const std::u16string& caption, const std::u16string& text) {
    return questionHandler != nullptr ? questionHandler(caption, text)
                                      : systemAskYesNo(caption, text);
}

QuestionHandler setQuestionHandler(QuestionHandler handler) noexcept {
    QuestionHandler previous = questionHandler;
    questionHandler = handler;
    return previous;
}

}  // namespace vilm::os

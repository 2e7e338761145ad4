// The seam between the library and the operating system. Everything that
// touches files, the console or the command line goes through here; the rest
// of the library includes no OS header. os_posix.cpp and os_win32.cpp
// implement it, and the build picks one. Tests can put their own FileSystem
// in place of the system's to simulate failures (a full disk, a file that
// vanishes) that a real file system will not produce on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vilm::os {

// Paths are UTF-16 everywhere outside the archive. The POSIX layer hands
// them to the system as UTF-8.
using Path = std::u16string;

class File {
  public:
    virtual ~File() = default;
    // Reads up to n bytes; *got < n means end of file or an error.
    virtual bool read(void* buf, size_t n, size_t* got) noexcept = 0;
    // Writes all n bytes or returns false.
    virtual bool write(const void* buf, size_t n) noexcept = 0;
    // Moves to an absolute offset from the start.
    virtual bool seek(int64_t offset) noexcept = 0;
    // Size in bytes, or -1 when the system cannot tell.
    virtual int64_t size() noexcept = 0;
    // Sets the file's length to `length` bytes (cutting or extending it);
    // false when it cannot. The position is unspecified afterwards.
    virtual bool truncate(int64_t /*length*/) noexcept { return false; }
    // Writes what is buffered through to the disk, so the data survives a
    // crash of the system once this returns true.
    virtual bool flush() noexcept { return true; }
    // Closes the file. False when data still buffered could not be written
    // (a full disk shows here, not in write()): the file's content is then
    // not what was written. Any further call fails. The destructor closes a
    // file that is still open and ignores the result, so every writer whose
    // output matters calls close() itself.
    virtual bool close() noexcept { return true; }
    // An identity that every name of the same file shares (device and file
    // number), so two names can be told apart from two names of one file.
    // False when the system cannot tell.
    virtual bool identity(uint64_t /*id*/[2]) noexcept { return false; }
};

// A new file that takes the place of its target only once it is complete.
// It is created exclusively, under a name nobody else uses, in the target's
// folder (never through a link planted there), so two writers of one target
// never share it. Destroyed before replaceTarget() succeeded, it is removed.
// A process killed (or ending) while writing leaves nothing behind either:
// on Linux the file has no name at all until close(), on Windows it is
// marked for deletion until replaceTarget().
class TemporaryFile : public File {
  public:
    // Puts the closed file in place of the target, replacing a file of that
    // name in one step. Call flush() and close() first, and only when both
    // succeeded: content that is not on the disk must never replace the
    // target. False when the file is not closed or cannot take the target's
    // name; the target is then as it was.
    virtual bool replaceTarget() noexcept = 0;
};

// Why a file or folder below an output folder could not be made.
enum class BelowFailure {
    none,
    failed,  // the system refused (no such folder, no rights, a full disk ...)
    link,    // a link (or junction) stands on the way or at the name itself
    other,   // the name is taken by something that is not a file / folder
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Opens an existing file for reading; nullptr on failure.
    virtual std::unique_ptr<File> openRead(const Path& path) noexcept = 0;
    // Creates or truncates a file for writing; nullptr on failure.
    virtual std::unique_ptr<File> create(const Path& path) noexcept = 0;
    // Creates one directory; false when it cannot (it may already exist).
    virtual bool makeDirectory(const Path& path) noexcept = 0;
    // Removes a file; false when it cannot.
    virtual bool removeFile(const Path& path) noexcept = 0;
    // Entries of a directory ("." and ".." left out) in the order the system
    // gives them. False when `path` cannot be listed.
    struct Entry {
        Path name;
        bool isDirectory = false;  // after following links
        // Neither a file nor a folder after following links: a FIFO, socket
        // or device, which reading could block on or never finish.
        bool isSpecial = false;
        bool validName = true;  // false: the system's name has no UTF-16 form
        std::string rawName;    // the system's bytes, for messages about invalid names
    };
    virtual bool listDirectory(const Path& path, std::vector<Entry>& entries) = 0;
    // True when something (file, directory, anything) has this name.
    virtual bool exists(const Path& path) noexcept = 0;
    // True when `path` is a directory (after following links). File systems
    // that do not say are asked whether it can be listed.
    virtual bool isDirectory(const Path& path) noexcept {
        std::vector<Entry> entries;
        try {
            return listDirectory(path, entries);
        } catch (...) {
            return false;
        }
    }
    // Renames `from` to `to`, replacing a file of that name in one step.
    virtual bool replaceFile(const Path& from, const Path& to) noexcept = 0;
    // An identity of the directory `path` (after following links) that two
    // names of the same directory share. False when it cannot be had.
    virtual bool directoryIdentity(const Path& path, uint64_t identity[2]) noexcept = 0;

    // Creates a temporary for `target` (see TemporaryFile); nullptr when it
    // cannot. The default makes it through createNew() under a fresh name
    // and replaces with replaceFile(); the systems' own do better.
    virtual std::unique_ptr<TemporaryFile> createTemporary(const Path& target) noexcept;

    // Creates a file that must not exist yet, never through a link; nullptr
    // when something has the name or it cannot be made. The default asks
    // exists() first, which test file systems are content with.
    virtual std::unique_ptr<File> createNew(const Path& path) noexcept {
        return exists(path) ? nullptr : create(path);
    }

    // Opens the file `base` + `relative` for writing, creating it when it is
    // missing, without following any link below `base`: every folder on the
    // way in `relative` ('/' or '\\' separated) must be a real folder and
    // the name itself a plain file or nothing. `base` (the output folder,
    // empty for the current one, ending in a separator otherwise) is taken
    // as the caller named it. The content is kept: the caller truncates once
    // it knows the file may be replaced. nullptr and *why on failure.
    // The default joins the two and calls create() (test file systems).
    virtual std::unique_ptr<File> openBelow(const Path& base, const Path& relative,
                                            BelowFailure* why) noexcept {
        auto f = create(base + relative);
        *why = f ? BelowFailure::none : BelowFailure::failed;
        return f;
    }

    // What has the name a temporary is made for, as createTemporaryBelow()
    // found it.
    struct Target {
        bool exists = false;      // a file has the name
        bool identified = false;  // and `identity` is that file's (File::identity)
        uint64_t identity[2] = {0, 0};
    };

    // Creates a temporary (see TemporaryFile) for the file `base` +
    // `relative`, with the rule of openBelow() for links: every folder on
    // the way must be a real folder and the name a plain file or nothing. It
    // is created exclusively in the name's folder, and replaceTarget()
    // renames it over the name in that same folder: whatever has the name by
    // then (a link included) is replaced, never followed or written to, so a
    // hard link there keeps its other names' content.
    //   *target : what has the name now (a caller tells the file it reads
    //             from by its identity).
    //   @return : the temporary; nullptr and *why (link, other for a folder
    //             or a special file at the name, failed) when it cannot be
    //             made.
    // The default (test file systems) asks exists() and makes
    // createTemporary(base + relative).
    virtual std::unique_ptr<TemporaryFile> createTemporaryBelow(const Path& base,
                                                                const Path& relative,
                                                                BelowFailure* why,
                                                                Target* target) noexcept;

    // Creates the folder `base` + `relative` with the same rule for links;
    // an existing real folder is success. The default calls makeDirectory()
    // and then asks isDirectory().
    virtual BelowFailure makeDirectoryBelow(const Path& base, const Path& relative) noexcept {
        const Path path = base + relative;
        return makeDirectory(path) || isDirectory(path) ? BelowFailure::none : BelowFailure::failed;
    }

    // The absolute form of `path` as the system resolves it (POSIX: links
    // and "." / ".." resolved; Windows: the full path name). False when it
    // cannot be had.
    virtual bool absolutePath(const Path& path, Path& out) noexcept {
        (void)path;
        (void)out;
        return false;
    }
};

// A temporary for `target` as FileSystem::createTemporary() makes it by
// default: created with fs.createNew() under the name
// stem + "." + eight hex digits + ".tmp~" (the default's stem is the target
// itself), and put in place with fs.replaceFile(). nullptr when it cannot.
std::unique_ptr<TemporaryFile> createNamedTemporary(FileSystem& fs, const Path& stem,
                                                    const Path& target) noexcept;

// Eight hex digits that differ from call to call and from process to
// process, for names of temporary files.
std::string uniqueSuffix();

// The file system in use: the system's unless a test replaced it.
FileSystem& fileSystem() noexcept;
// Puts `replacement` in place (nullptr restores the system's) and returns the
// one it replaces. Not thread-safe: tests swap it before they start work.
FileSystem* setFileSystem(FileSystem* replacement) noexcept;

// True where the file system silently aliases some names (Windows: device
// names such as NUL, trailing dots and spaces, ':' streams), so entry names
// must be checked against those shapes too.
bool aliasingFileNames() noexcept;

// Converts entry names with the system's own GB18030 support where there is
// one, strictly (input that does not convert fails the call). Returns false
// when the system has none (then the caller converts); otherwise *result is
// the system's answer (0 on failure).
bool systemGb18030(bool toWide, const void* src, int32_t srcLen, void* dst, int32_t dstCap,
                   int32_t* result) noexcept;

// Whether the system has the GB18030 code page installed. The console tools
// warn when it is missing; names still convert through the library's codec.
bool gb18030Installed() noexcept;

// Marks the calling thread's last error as "invalid parameter".
void setInvalidParameterError() noexcept;

// Widens a string in the system's ANSI code page (UTF-8 on POSIX) into at
// most `capacity` UTF-16 units including the terminator. False when it does
// not convert or does not fit.
bool ansiToWide(const char* text, size_t capacity, Path& out);

// Narrows a zero-terminated UTF-16 string into the system's ANSI code page
// (UTF-8 on POSIX), writing at most `capacity` bytes including the
// terminator. Exact only: a character the code page lacks is neither mapped
// to a look-alike (best fit) nor replaced by the default character. False
// when it does not convert exactly or does not fit; `buffer` then holds the
// empty string (when capacity is not 0).
bool wideToAnsi(const char16_t* text, char* buffer, size_t capacity) noexcept;

// Longest path, in UTF-16 units, that the system accepts; longer ones are
// reported, never cut.
size_t maxPathUnits() noexcept;

// Asks a yes/no question (No is the default). On Windows a message box; on
// POSIX a question on the controlling terminal, and No without one, which is
// then said on standard error. Tests replace it with setQuestionHandler.
using QuestionHandler = bool (*)(const std::u16string& caption, const std::u16string& text);
bool askYesNo(const std::u16string& caption, const std::u16string& text);
QuestionHandler setQuestionHandler(QuestionHandler handler) noexcept;

// The module whose resources loadString reads: a DLL sets itself when it is
// loaded; by default the program's own module.
void setResourceModule(void* module) noexcept;

// A string of the running module's string table; `fallback` where the
// module has none (POSIX builds carry no resources).
std::u16string loadString(unsigned id, const std::u16string& fallback);

// Sets the C runtime's locale for all categories to the user's default, so
// wide console output uses the user's code page.
void initLocale();

// The program's arguments as UTF-16 (argv[0] included). On POSIX an argument
// that is not valid UTF-8 comes back empty.
std::vector<Path> arguments(int argc, char** argv);

// Writes text to standard output or standard error in the console's encoding.
void printOut(const std::u16string& text);
void printErr(const std::u16string& text);

enum class StandardStream { out, err };

// True when the stream goes to a terminal (a console on Windows), where a
// person reads it as it comes; false when it is redirected to a file or a
// pipe.
bool isTerminal(StandardStream stream) noexcept;

// Columns of the terminal behind the stream; 0 when it is none or the system
// cannot tell.
int terminalColumns(StandardStream stream) noexcept;

// Writes bytes to standard output exactly as given: binary mode on Windows,
// so no line end is translated and no byte ends the stream. False when they
// could not all be written (a closed pipe, a full disk).
bool writeOut(const void* data, size_t n) noexcept;

}  // namespace vilm::os

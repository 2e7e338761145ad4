/*
 * Turns the library's progress and failure events into console lines. ConsoleReporter prints the
 * file count when a create starts and one line as each entry starts. When an entry finishes it
 * prints one message for its problem, and nothing when there is none. Archive-wide failures get
 * one message each. Every name and path goes through text::printable before it is printed.
 * decodepakfileW extracts an archive into outputprefix(archive) with a fresh ConsoleReporter.
 */
#include "console_report.h"

#include <string>

#include "printable.h"
#include "utf.h"

namespace vilm {
namespace {

using utf::decimal;

// Every name and path in a message: control characters escaped, so a name
// can neither drive the terminal nor fake a line of output.
std::u16string str(std::u16string_view s) { return text::printable(s); }

// Index over count: for example, index 3 of count 10 gives "3/10".
std::u16string numbered(const EntryEvent& e) { return decimal(e.index) + u"/" + decimal(e.count); }

}  // namespace

void ConsoleReporter::start(Operation op, uint32_t count) {
    // Only creation announces a count; every other operation prints nothing here.
    if (op == Operation::create) os::printOut(u"File Count=" + decimal(count) + u"\n");
}

void ConsoleReporter::entryStarted(const EntryEvent& e) {
    // Extraction lines show index/count. Packing lines show only the index and tell directories
    // from files.
    if (e.operation == Operation::extract) {
        os::printOut(u"Unpacking file " + numbered(e) + u": " + str(e.name) + u"\n");
    } else {
        os::printOut((e.isDirectory ? u"Packing dir " : u"Packing file ") + decimal(e.index) +
                     u": " + str(e.name) + u"\n");
    }
}

void ConsoleReporter::entryFinished(const EntryEvent& e) {
    // Both strings are escaped before the switch, so this also happens for Problem::none, which
    // then returns with no output.
    const std::u16string name = str(e.name);
    const std::u16string path = str(e.path);
    // The switch has no default, so a value outside the listed cases prints nothing.
    switch (e.problem) {
        case Problem::none:
            return;
        case Problem::nameNotConvertible:
            // Shows the entry's number instead of its name, because the name is the thing that
            // could not be converted.
            return os::printErr(u"Error: name of entry " + numbered(e) +
                                u" cannot be converted!\n");
        case Problem::unsafeName:
            return os::printErr(u"Error: file " + name + u" has an unsafe name, skipped!\n");
        case Problem::pathTooLong:
            // One problem, two wordings: when creating, the entry is left out of the archive; when
            // extracting, the message reports the output path that was too long.
            if (e.operation == Operation::create) {
                return os::printErr(u"Error: path too long, left out: " + path + u"\n");
            }
            return os::printErr(u"Error: output path too long: " + path + u"\n");
        case Problem::sizeMismatch:
            return os::printErr(u"Error: file " + name + u" size not match!\n");
        case Problem::damaged:
            return os::printErr(u"Error: file " + name + u" is damaged!\n");
        case Problem::unsupportedMethod:
            // Shows the method number read for the entry.
            return os::printErr(u"Error: compression method " + decimal(e.method) +
                                u" not supported!\n");
        case Problem::cannotWrite:
            return os::printErr(u"Error: can't write file " + path + u"!\n");
        case Problem::throughLink:
            return os::printErr(u"Error: can't write file " + path + u" through a link!\n");
        case Problem::isArchive:
            return os::printErr(u"Error: file " + name +
                                u" would overwrite the pak file itself, skipped!\n");
        case Problem::overlapping:
            return os::printErr(u"Error: file " + name +
                                u" overlaps the data of an earlier file, skipped!\n");
        case Problem::cannotMakeFolder:
            return os::printErr(u"Error: can't create directory " + path + u"!\n");
        case Problem::cannotOpen:
            // This line has always stood on standard output.
            return os::printOut(u"Error opening file: " + name + u"\n");
        case Problem::cannotRead:
            return os::printErr(u"Error reading file, left out: " + path + u"\n");
        case Problem::fileTooLarge:
            return os::printErr(u"Error: file too large for a pak file, left out: " + name + u"\n");
        case Problem::outOfMemory:
            return os::printErr(u"Error: not enough memory to pack, left out: " + name + u"\n");
        case Problem::nameDoesNotFit:
            return os::printErr(
                u"Error: name does not fit a pak file (over 255 GB18030 bytes or not "
                u"convertible), left out: " +
                name + u"\n");
        case Problem::invalidSystemName:
            return os::printErr(u"Error: file name is not valid UTF-8, left out: " + path + u"\n");
        case Problem::cannotList:
            return os::printErr(u"Error: can't read directory " + path + u"!\n");
        case Problem::linkLoop:
            return os::printErr(u"Error: directory link leads back into the tree, not followed: " +
                                path + u"\n");
        case Problem::notAFile:
            return os::printErr(u"Error: not a regular file or directory, left out: " + path +
                                u"\n");
    }
}

// Only some messages include the escaped path. directoryDamaged builds index/count itself from the
// event, in the same form as numbered.
void ConsoleReporter::archiveFailed(const ArchiveEvent& e) {
    const std::u16string path = str(e.path);
    switch (e.problem) {
        case ArchiveProblem::cannotOpen:
            return os::printErr(u"Can't open pak file!\n");
        case ArchiveProblem::badVersion:
            return os::printErr(u"Pak file version incorrect!\n");
        case ArchiveProblem::directoryDamaged:
            return os::printErr(u"Error: pak directory is damaged at entry " + decimal(e.index) +
                                u"/" + decimal(e.count) + u"!\n");
        case ArchiveProblem::badSourceName:
            return os::printErr(u"Error: can't pack a directory of that name: " + path + u"\n");
        case ArchiveProblem::cannotCreate:
            return os::printErr(u"Error: can't create pak file " + path + u"!\n");
        case ArchiveProblem::archiveTooLarge:
            return os::printErr(u"Error: the pak file would exceed 2 GiB, not written: " + path +
                                u"\n");
        case ArchiveProblem::cannotWriteArchive:
            return os::printErr(u"Error: can't write pak file " + path + u"!\n");
        case ArchiveProblem::cannotReplace:
            return os::printErr(u"Error: can't replace pak file " + path + u"!\n");
        case ArchiveProblem::busy:
            return os::printErr(u"Error: another pak file is being packed, not started: " + path +
                                u"\n");
    }
}

// Returns whatever decodepakfileinto returns, and failures is passed straight through to it.
int32_t decodepakfileW(const os::Path& archive, uint32_t* failures) {
    ConsoleReporter console;
    return decodepakfileinto(archive, outputprefix(archive), console, failures);
}

}  // namespace vilm

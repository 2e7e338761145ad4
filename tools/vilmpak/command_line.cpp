/*
 * Builds a CLI11 application with five subcommands, parses the UTF-8 arguments into plain strings,
 * then converts them into the UTF-16 Options and picks the function to run. Help, version and
 * usage errors are printed here and end with Command::status set and run left null, so the caller
 * runs a command only after a successful parse. The first argument is checked by hand against the
 * subcommand names and the global flags before CLI11 sees the arguments, which are then handed to
 * it in reverse order.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "output.h"
#include "vilm_version.h"

namespace vilm::cli {
namespace {

// The values as CLI11 fills them, in UTF-8.
struct Values {
    // Shared by all subcommands: only one subcommand is parsed per run, so each field is filled by
    // at most that one.
    std::string archive, directory, entry;
    // method and level stay text with these defaults until after parsing, when they are mapped to
    // numbers.
    std::string method = "1", level = "0";
    std::vector<std::string> patterns;
};

// The same -v and -q flags for extract, create and test, written straight into Options.
void addVerbosity(CLI::App& command, Options& o) {
    command.add_flag("-v,--verbose", o.verbose, "Name each entry on standard output");
    command.add_flag("-q,--quiet", o.quiet, "No progress line, no notices: errors only");
}

// One of a few words, checked as text so that "3abc" is refused as not one
// of them rather than as a number CLI11 cannot convert. The words are in the
// option's type name already.
CLI::Validator oneOf(std::vector<std::string> words) {
    // description("") keeps the validator from adding its own text to the option's help line.
    return CLI::IsMember(std::move(words)).description("");
}

CLI::Option* addArchive(CLI::App& command, Values& v, const std::string& what) {
    // required() makes a missing archive a CLI11 parse error, which ends in kExitUsage; the empty
    // type_name drops the placeholder after ARCHIVE in the help.
    return command.add_option("ARCHIVE", v.archive, what)->required()->type_name("");
}

}  // namespace

Command parseCommandLine(const std::vector<std::string>& args) {
    Command result;
    Options& o = result.options;
    Values v;
    CLI::App app("Lists, unpacks, packs and checks PAK archives (.pak, .kzn).", "vilmpak");
    app.set_version_flag("--version", std::string("vilmpak ") + VILM_VERSION_TEXT,
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    // Exactly one subcommand: none, or a second one, is a parse error.
    app.require_subcommand(1);
    const std::string exitStatus =
        "Exit status: 0 all done, 1 wrong command line, 2 something failed.";
    app.footer("Run 'vilmpak COMMAND --help' for the options of one command.\n" + exitStatus);

    CLI::App* list = app.add_subcommand("list", "List the entries of an archive");
    addArchive(*list, v, "The archive to list");
    list->add_flag("--json", o.json, "A JSON array of the entries, for scripts");

    CLI::App* extract =
        app.add_subcommand("extract", "Unpack an archive, or the entries that match patterns");
    addArchive(*extract, v, "The archive to unpack");
    extract->add_option("PATTERN", v.patterns, "Only entries that match: *, ?, [...]")
        ->type_name("");
    extract
        ->add_option("-C,--directory", v.directory, "Unpack into DIR (default: the current folder)")
        ->type_name("DIR");
    extract->add_flag("-k,--keep-old-files", o.keep, "Keep existing files, do not replace");
    addVerbosity(*extract, o);

    CLI::App* create =
        app.add_subcommand("create", "Pack a folder into an archive (as kzpak -c, never asks)");
    addArchive(*create, v, "The archive to write");
    create->add_option("DIR", v.directory, "The folder; names begin with its name")
        ->required()
        ->type_name("");
    create->add_option("-m,--method", v.method, "1 LZSS (the default), 3 LZSS with XOR masking")
        ->check(oneOf({"1", "3"}))
        ->type_name("1|3");
    create->add_option("-l,--level", v.level, "0 fast (the default), 1 slower, a little smaller")
        ->check(oneOf({"0", "1"}))
        ->type_name("0|1");
    create->add_flag("-f,--force", o.force, "Replace an existing archive");
    addVerbosity(*create, o);

    CLI::App* test =
        app.add_subcommand("test", "Unpack every entry in memory, report damaged ones");
    addArchive(*test, v, "The archive to check");
    addVerbosity(*test, o);

    CLI::App* cat = app.add_subcommand("cat", "Write one entry's bytes to standard output");
    addArchive(*cat, v, "The archive to read");
    cat->add_option("NAME", v.entry, "The entry (ASCII letters in any case)")
        ->required()
        ->type_name("");

    // commands holds const pointers for the name check below; the footer loop takes its own list
    // because footer() needs a mutable App.
    const CLI::App* const commands[] = {list, extract, create, test, cat};
    for (CLI::App* command : {list, extract, create, test, cat}) command->footer(exitStatus);

    std::ostringstream out, err;
    try {
        // No arguments at all show the help, then exit with kExitUsage in the handler below.
        if (args.empty()) throw CLI::CallForHelp();
        // CLI11 would take an unknown command or option before the command
        // for a missing command.
        bool known = args[0] == "-h" || args[0] == "--help" || args[0] == "--version";
        // Only the first argument is checked: "vilmpak -v list x" is refused as "-v: no such
        // option", and "vilmpak lst x" as "lst: no such command".
        for (const CLI::App* command : commands) known = known || command->get_name() == args[0];
        if (!known) {
            complain(fromUtf8(args[0]) +
                     (args[0][0] == '-' ? u": no such option" : u": no such command") +
                     u"; run vilmpak --help");
            result.status = kExitUsage;
            return result;
        }
        // CLI11's vector form of parse() takes the arguments last first, so the list is reversed
        // before it is passed.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // app.exit() writes into out the help of whichever command asked for it; a line end is
        // added when the help has none.
        app.exit(e, out, err);
        std::string help = out.str();
        if (!help.empty() && help.back() != '\n') help += '\n';
        os::printOut(fromUtf8(help));
        // A bare "vilmpak" is a usage error that shows the help.
        result.status = args.empty() ? kExitUsage : kExitOk;
        return result;
    } catch (const CLI::ParseError& e) {
        // --version also arrives here: app.exit() returns 0 and puts the version in out, while a
        // real error returns non-zero and puts its message in err.
        const int code = app.exit(e, out, err);
        os::printOut(fromUtf8(out.str()));
        if (!err.str().empty()) os::printErr(u"vilmpak: " + fromUtf8(err.str()));
        result.status = code == 0 ? kExitOk : kExitUsage;
        return result;
    }

    o.archive = fromUtf8(v.archive);
    o.directory = fromUtf8(v.directory);
    o.entry = fromUtf8(v.entry);
    // The validators only let "1"/"3" and "0"/"1" through, so anything else here can only be the
    // default.
    o.method = v.method == "3" ? 3 : 1;
    o.level = v.level == "1" ? 1 : 0;
    for (const std::string& p : v.patterns) o.patterns.push_back(fromUtf8(p));
    // Exactly one subcommand was parsed, so only one of these assignments takes effect.
    if (list->parsed()) result.run = listArchive;
    if (extract->parsed()) result.run = extractArchive;
    if (create->parsed()) result.run = createArchive;
    if (test->parsed()) result.run = testArchive;
    if (cat->parsed()) result.run = catEntry;
    return result;
}

}  // namespace vilm::cli

#include "CommandLine.h"

#include "TableTool.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace tools {
namespace {

// The largest size_t, an upper limit that no number of arguments exceeds.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

struct CommandSpec {
    std::string_view name;
    std::string_view helpArguments;  // as the usage text shows them after the name
    std::string_view usageArguments; // as a usage error shows them after the name
    std::size_t minArguments = 0;
    std::size_t maxArguments = 0;
    std::vector<std::string_view> required; // options it cannot do without
    bool namesItsBooks = false;             // takes no --dir or --database
    std::vector<std::string_view> description;
    CommandHandler handler = nullptr;
};

struct OptionSpec {
    std::string_view name;
    bool takesValue = true;
    std::vector<std::string_view> commands; // empty: every command on one phone book
    // Options with the same text here are named together in one message, so the wording has to
    // match to the letter.
    std::string_view onlyFor;               // the commands, as the "only for" message names them
    std::vector<std::string_view> help;     // lines under the first of its commands
};

const std::vector<CommandSpec>& commands()
{
    static const std::vector<CommandSpec> table = {
        {"create",
         "",
         "",
         0,
         0,
         {},
         false,
         {"make an empty phone book (mode 0600), and its directory",
          "(mode 0700) when there is none; never overwrites one"},
         &TableTool::create},
        {"list",
         "",
         "",
         0,
         0,
         {},
         false,
         {"print every entry in first-name order: AD, SOYAD, TELEFON1,",
          "TELEFON2 separated by tabs (\\t \\n \\r \\\\ and other",
          "control characters as \\xHH escaped)"},
         &TableTool::list},
        {"find",
         " FIELD TEXT",
         " FIELD TEXT",
         2,
         2,
         {},
         false,
         {"print the first entry, in first-name order, whose FIELD",
          "begins with TEXT, letter case ignored; FIELD TELEFON",
          "prints every entry whose TELEFON1 or TELEFON2 is the",
          "number TEXT, however either is written"},
         &TableTool::find},
        {"check",
         "",
         "",
         0,
         0,
         {},
         false,
         {"check the phone book without changing it: a file's",
          "integrity, layout, sort and number keys (prints \"ok\"",
          "and the collator version); on a server, its fields and", "NFC names"},
         &TableTool::check},
        {"generate",
         " N",
         " [--seed S] N",
         1,
         1,
         {},
         false,
         {"make a phone book of N made-up Turkish entries"},
         &TableTool::generate},
        {"import",
         " FILE...",
         " [OPTIONS] FILE...",
         1,
         kAny,
         {},
         false,
         {"add the entries of vCard, CSV or Paradox (.db) files,",
          "all or nothing; the format is told from the content;",
          "at most 1 GiB of files and 10000000 entries at a time"},
         &TableTool::import},
        {"export",
         " --format vcard|csv [FILE]",
         " --format vcard|csv [FILE]",
         0,
         1,
         {},
         false,
         {"write every entry to FILE (mode 0600, whole or not at", "all), or to standard output"},
         &TableTool::exportTo},
        {"sync",
         " [--url URL] [--user NAME]",
         " [--url URL] [--user NAME] [--dry-run] [--allow-deletions] [--undo] [--list | --forget]",
         0,
         0,
         {},
         false,
         {"sync the phone book both ways with a CardDAV address book",
          "(set in ~/.config/Pelinta/carddav); the password comes",
          "from the Secret Service, ~/.netrc (mode 0600) or the terminal"},
         &TableTool::sync},
        {"copy",
         " --from SOURCE --to TARGET",
         " --from SOURCE --to TARGET",
         0,
         0,
         {"--from", "--to"},
         true,
         {"copy every entry of one phone book into another, each a",
          "directory or a connection string; all or nothing, and never",
          "into a phone book that has entries"},
         &TableTool::copy},
    };
    return table;
}

const std::vector<OptionSpec>& options()
{
    static const std::vector<OptionSpec> table = {
        {"--dir", true, {}, "", {}},
        {"--database", true, {}, "", {}},
        {"--seed",
         true,
         {"generate"},
         "generate",
         {"(--seed S picks another set; the same S gives the same set)"}},
        {"--from", true, {"copy"}, "copy", {}},
        {"--to", true, {"copy"}, "copy", {}},
        {"--format",
         true,
         {"import", "export"},
         "import and export",
         {"--format vcard|csv|paradox   read every file as this format"}},
        {"--encoding",
         true,
         {"import"},
         "import",
         {"--encoding utf-8|windows-1254  the text of CSV files"}},
        {"--on-duplicate",
         true,
         {"import"},
         "import",
         {"--on-duplicate skip|replace|number  a first name already in",
          "the book is skipped (default), replaced, or numbered \" (2)\""}},
        {"--vcard-version",
         true,
         {"export"},
         "export --format vcard",
         {"--vcard-version 4.0|3.0 (4.0 by default)"}},
        {"--number-types",
         true,
         {"export"},
         "export --format vcard",
         {"--number-types KIND1,KIND2  the kind of line TELEFON1 and",
          "TELEFON2 are, for address books that keep only numbers of a",
          "kind (abook): home, work, cell, fax or voice (the default)"}},
        {"--url",
         true,
         {"sync"},
         "sync",
         {"--url URL  the address book collection's URL, or the server's",
          "(https://dav.example.org/) to find the user's address book"}},
        {"--user", true, {"sync"}, "sync", {"--user NAME  the user name on its server"}},
        {"--dry-run",
         false,
         {"sync"},
         "sync",
         {"--dry-run  print what the sync would do, one line an action,", "and change nothing"}},
        {"--allow-deletions",
         false,
         {"sync"},
         "sync",
         {"--allow-deletions  carry out a sync that removes all synced",
          "entries or cards, or many"}},
        {"--undo",
         false,
         {"sync"},
         "sync",
         {"--undo  put back what the last sync removed or overwrote",
          "(syncs of the last 30 days)"}},
        {"--list",
         false,
         {"sync"},
         "sync",
         {"--list  print the user's address books on the URL's server", "and sync nothing"}},
        {"--forget",
         false,
         {"sync"},
         "sync",
         {"--forget  unbind the phone book from its address book; the",
          "entries stay, the next sync pairs them as a first sync does"}},
        {"--raw",
         false,
         {"export"},
         "export --format csv",
         {"--raw  CSV values as stored: without the apostrophe before",
          "those a spreadsheet would take for formulas"}},
    };
    return table;
}

// Matches the whole name, letter case included; abbreviations are not accepted. Null when there is
// no such command.
const CommandSpec* commandNamed(std::string_view name)
{
    for (const CommandSpec& command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

const OptionSpec* optionNamed(std::string_view name)
{
    for (const OptionSpec& option : options()) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

bool takes(const OptionSpec& option, const CommandSpec& command)
{
    if (option.commands.empty())
        return !command.namesItsBooks;
    return std::find(option.commands.begin(), option.commands.end(), command.name) !=
           option.commands.end();
}

// Why the command refuses the option.
std::string refusal(const OptionSpec& option, const CommandSpec& command)
{
    if (option.commands.empty())
        return std::string(command.name) +
               " takes no --dir or --database; it names its books with" +
               std::string(command.usageArguments);
    return CommandLine::onlyFor(option.name);
}

// The usage text's lines for one command: its name and arguments, its description beside them
// (or below, when they are too wide), and the help of the options listed under it.
std::string helpOf(const CommandSpec& command)
{
    // The column, counted after the two leading spaces, where descriptions start. "find FIELD
    // TEXT" has 15 characters and gets 5 spaces. The 32 of "export --format vcard|csv [FILE]" do
    // not fit, so its description starts on the next line. A shape of exactly 20 moves down too,
    // as no space would be left between the two.
    constexpr std::size_t kColumn = 20;
    const std::string indent(kColumn + 2, ' ');
    std::string shape = std::string(command.name) + std::string(command.helpArguments);
    std::string text = "  " + shape;
    if (shape.size() < kColumn)
        text += std::string(kColumn - shape.size(), ' ');
    else
        text += "\n" + indent;
    // The first description line goes on where the text stands already; the later ones need the
    // indent.
    bool first = true;
    for (std::string_view line : command.description) {
        text += (first ? "" : indent) + std::string(line) + "\n";
        first = false;
    }
    for (const OptionSpec& option : options()) {
        // Only the first command counts, so help for an option of two commands is printed once:
        // --format appears under import and not under export.
        if (option.commands.empty() || option.commands.front() != command.name)
            continue;
        for (std::string_view line : option.help)
            text += indent + std::string(line) + "\n";
    }
    return text;
}

} // namespace

// Reads from left to right and sorts each argument into words or options, which may be mixed
// freely. Whether an option suits the command is left to checkCommand, as the command may come
// after it.
CommandLine::CommandLine(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Whatever follows "--" is a word, even with leading dashes, so a file named "--raw" can
        // be given.
        if (argument == "--") {
            m_words.insert(m_words.end(), arguments.begin() + static_cast<long>(i) + 1,
                           arguments.end());
            return;
        }
        // Nothing after the request for help is read, so later mistakes do not hide the help; an
        // earlier one has already thrown. The words may be empty at this point, and checkCommand
        // would then throw.
        if (argument == "--help" || argument == "-h") {
            m_helpAsked = true;
            return;
        }
        // A single dash does not make an option: "-" and "-x" are words, and only "-h" is caught
        // above.
        if (!argument.starts_with("--")) {
            m_words.push_back(argument);
            continue;
        }
        // Splits at the first "=", so "--database=host=db" gives the value "host=db". Without one,
        // find returns npos and substr takes the whole argument as the name.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const OptionSpec* option = optionNamed(name);
        // An option without a value, such as --raw, is refused when written as "--raw=1".
        if (!option || (!option->takesValue && equals != std::string::npos))
            throw UsageError("unknown option '" + argument + "'");
        // "--seed=7" and "--seed 7" both give "7", the second by moving i past the value. The next
        // argument is taken whatever it looks like, so "--dir --help" names a directory. An option
        // that takes no value is stored with an empty one.
        std::string value;
        if (option->takesValue && equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (option->takesValue && i + 1 >= arguments.size())
            throw UsageError("option " + name + " needs a value");
        else if (option->takesValue)
            value = arguments[++i];
        // An option given twice keeps its last value.
        m_options[name] = std::move(value);
    }
}

// True also for an option with an empty value, which makes this the way to ask for --raw.
bool CommandLine::given(std::string_view option) const
{
    return m_options.find(option) != m_options.end();
}

// Empty both when the option is absent and when its value is empty; given tells the two apart.
std::string CommandLine::value(std::string_view option) const
{
    auto found = m_options.find(option);
    return found == m_options.end() ? std::string() : found->second;
}

void CommandLine::checkCommand() const
{
    if (m_words.empty())
        throw UsageError("no command given");
    const std::string& name = m_words.front();
    const CommandSpec* command = commandNamed(name);
    if (!command)
        throw UsageError("unknown command '" + name + "'");
    for (const OptionSpec& option : options()) {
        if (given(option.name) && !takes(option, *command))
            throw UsageError(refusal(option, *command));
    }
    const std::size_t arguments = m_words.size() - 1;
    if (arguments < command->minArguments || arguments > command->maxArguments)
        throw UsageError(usageOf(name));
    for (std::string_view option : command->required) {
        if (value(option).empty())
            throw UsageError(usageOf(name));
    }
}

CommandHandler CommandLine::handler() const
{
    return commandNamed(m_words.front())->handler;
}

// Names each option that shares the given one's onlyFor text: for --encoding it returns
// "--encoding and --on-duplicate are only for import", for --seed "--seed is only for generate".
// The name has to be in the option table, as the pointer is used without a check.
std::string CommandLine::onlyFor(std::string_view name)
{
    const OptionSpec* option = optionNamed(name);
    std::vector<std::string_view> names;
    for (const OptionSpec& other : options()) {
        if (other.onlyFor == option->onlyFor)
            names.push_back(other.name);
    }
    std::string text;
    // Nothing before the first name, " and " before the last, commas between: three names would
    // read "a, b and c".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
    return text + (names.size() == 1 ? " is" : " are") + " only for " +
           std::string(option->onlyFor);
}

// Returns a single line for the error message, such as "usage: pelinta-table [--dir DIR |
// --database CONNINFO] generate [--seed S] N". The name has to be that of a known command;
// checkCommand makes sure of that before it calls this.
std::string CommandLine::usageOf(std::string_view name)
{
    const CommandSpec* command = commandNamed(name);
    std::string prefix = command->namesItsBooks
                             ? "usage: pelinta-table "
                             : "usage: pelinta-table [--dir DIR | --database CONNINFO] ";
    return prefix + std::string(command->name) + std::string(command->usageArguments);
}

std::string CommandLine::usage()
{
    std::string text =
        "Usage: pelinta-table [--dir DIR | --database CONNINFO] COMMAND [ARGS]\n"
        "\n"
        "Works on the phone book DIR/telefon.db, or with --database on the table telefon\n"
        "of the PostgreSQL server that the libpq connection string CONNINFO names.\n"
        "Without either, on the phone book that Pelinta uses: the server named by\n"
        "$PELINTA_DATABASE or the first line of ~/.config/Pelinta/database, else the file\n"
        "in $XDG_DATA_HOME/Pelinta (~/.local/share/Pelinta).\n"
        "\n"
        "Commands:\n";
    for (const CommandSpec& command : commands())
        text += helpOf(command);
    return text + "\nExit status: 0 done, 1 nothing found or problems found, 2 error.\n";
}

} // namespace tools

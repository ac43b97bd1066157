#pragma once

// The command lines of `ostrel`, `wendlow` and `lexnorm`: a program of sub-commands, and each
// sub-command's options, read by one parser (CLI11, kept inside CommandLine.cpp so that only one
// translation unit pays for its headers).
//
// What every command line does the same way:
// - `--help` (or `-h`) prints the command's usage lines and its options on standard output, exit 0;
//   `PROGRAM --help` lists the sub-commands, `PROGRAM --version` prints "PROGRAM VERSION".
// - A usage error prints "PREFIX: PROBLEM" and the usage lines of that sub-command only on standard
//   error, exit 2 (a failure of the work itself is the command's to report, exit 1).
// - Options come in any order around the positional arguments; "--" ends the options, so a text that
//   starts with a dash can be given after it. `--name=value` is the same as `--name value`.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cmdline {

// What parsing decided: none to run the command, or the exit status to end with (0 after --help,
// 2 after a usage error).
using Outcome = std::optional<int>;

inline constexpr int usageStatus = 2;

// One sub-command's options and positional arguments.
class Command {
public:
    // `prefix` starts every error line ("ostrel", "ostrel speak"); `usage` is the command's usage
    // lines, each ending in a line feed, as printed after an error and by --help.
    Command(std::string prefix, std::string usage);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // A switch; `names` as "--json" or "-o,--output".
    Command& flag(const std::string& names, bool& value, const std::string& help);
    // A switch that may be given again, counted.
    Command& count(const std::string& names, int& value, const std::string& help);

    // An option with a value. Without one: "NAME needs NEEDS" ("--model-dir needs a folder").
    Command& text(const std::string& names, std::optional<std::string>& value, const std::string& needs,
                  const std::string& help);
    Command& text(const std::string& names, std::string& value, const std::string& needs, const std::string& help);
    Command& path(const std::string& names, std::optional<std::filesystem::path>& value, const std::string& needs,
                  const std::string& help);
    // An option whose value `read` takes: it returns false for a value it refuses, which is the usage
    // error `refusal` ("--speed needs a positive number"), where "{value}" stands for the value given.
    // Given twice, the last value is read.
    Command& value(const std::string& names, std::function<bool(const std::string&)> read, const std::string& refusal,
                   const std::string& needs, const std::string& help);

    // An option that may be given several times; every value kept in order.
    Command& texts(const std::string& names, std::vector<std::string>& values, const std::string& needs,
                   const std::string& help);

    // The positional arguments, in order, at most `most` of them; one more is the usage error
    // `tooMany`. Every argument after "--" is positional.
    Command& positionals(const std::string& name, std::vector<std::string>& values, std::size_t most,
                         const std::string& tooMany, const std::string& help);

    // How an option the command does not know is reported: "unknown option " by default, then the
    // option as given.
    Command& unknownOption(const std::string& text);

    // Reads `args` (the arguments after the sub-command's name).
    Outcome parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

    // "PREFIX: PROBLEM" and the usage lines on `err`; returns the usage exit status.
    int usageError(std::ostream& err, const std::string& problem) const;

    // The --help text: the usage lines and a line per option.
    std::string helpText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A program of sub-commands: `PROGRAM [GLOBAL OPTIONS] COMMAND [ARGUMENTS]`.
class Program {
public:
    // `summary` is the line printed under the usage by --help.
    Program(std::string name, std::string version, std::string summary);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // A sub-command and its usage lines (each ending in a line feed), printed by `PROGRAM --help`,
    // `PROGRAM COMMAND --help` (for commands that do not read their own options through `Command`)
    // and with a usage error of that command.
    Program& command(const std::string& name, const std::string& summary, const std::string& usage);

    // An option that may stand before the sub-command, handed to it as given (so that
    // `wendlow --model-dir DIR dictate FILE` reads as `wendlow dictate FILE --model-dir DIR`).
    Program& passedOption(const std::string& name, const std::string& needs, const std::string& help);
    // The program run with no sub-command runs `command` (the desktop application, for one).
    Program& defaultCommand(const std::string& command);

    struct Dispatch {
        Outcome status;                 // set: end with it
        std::string command;            // else: the sub-command to run ...
        std::vector<std::string> args;  // ... with these arguments (passed options first)
    };
    Dispatch parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

    // The usage lines of one sub-command ("" for a name that is none).
    std::string usage(const std::string& command) const;
    // Every sub-command's usage lines, in the order they were added.
    std::string usage() const;
    // What `PROGRAM COMMAND --help` prints for a command that reads its options by hand: its summary
    // and usage lines.
    std::string help(const std::string& command) const;
    // "PROGRAM: PROBLEM" and the usage lines of `command` (all of them when it is empty) on `err`;
    // returns the usage exit status.
    int usageError(std::ostream& err, const std::string& problem, const std::string& command = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when `args` ask for help: "--help" or "-h" before any "--".
bool asksForHelp(const std::vector<std::string>& args);

}  // namespace cmdline

#include "CommandLine.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <ostream>
#include <sstream>

namespace cmdline {

namespace {

// What --help shows after an option that takes a value.
std::string valueLabel(const std::string& needs) {
    if (needs.find("folder") != std::string::npos) return "DIR";
    if (needs.find("file") != std::string::npos) return "FILE";
    if (needs.find("number") != std::string::npos) return "N";
    if (needs.find(" id") != std::string::npos) return "ID";
    return "VALUE";
}

}  // namespace

bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Command

struct Command::Impl {
    std::string prefix;
    std::string usage;
    std::string unknownOption = "unknown option ";

    enum class Kind { flag, value, positional };
    struct Entry {
        std::string names;
        Kind kind;
        std::string needs;  // what the missing value is ("a folder"), for the error
        std::string help;
        std::size_t most = 0;  // positionals: how many
        std::string tooMany;   // positionals: the error for one more
        std::vector<std::string> got;
        int times = 0;
        // Takes the values read; returns a problem ("" when none).
        std::function<std::string(const Entry&)> apply;

        Entry(std::string n, Kind k, std::string nd, std::string h, std::size_t m = 0, std::string tm = {})
            : names(std::move(n)), kind(k), needs(std::move(nd)), help(std::move(h)), most(m), tooMany(std::move(tm)) {}
    };
    std::vector<Entry> entries;

    // Takes the last value given: an option given twice counts the second time, as on most command lines.
    template <class T>
    void addLast(const std::string& names, T& value, const std::string& needs, const std::string& help) {
        Entry e{names, Kind::value, needs, help};
        e.apply = [&value](const Entry& self) {
            if (!self.got.empty()) value = self.got.back();
            return std::string();
        };
        add(std::move(e));
    }

    Entry& add(Entry e) {
        entries.push_back(std::move(e));
        return entries.back();
    }
    const Entry* named(const std::string& name) const {
        for (const auto& e : entries) {
            std::stringstream in(e.names);
            for (std::string n; std::getline(in, n, ',');)
                if (n == name) return &e;
        }
        return nullptr;
    }
};

Command::Command(std::string prefix, std::string usage) : impl_(std::make_unique<Impl>()) {
    impl_->prefix = std::move(prefix);
    impl_->usage = std::move(usage);
}

Command::~Command() = default;

Command& Command::flag(const std::string& names, bool& value, const std::string& help) {
    Impl::Entry e{names, Impl::Kind::flag, {}, help};
    e.apply = [&value](const Impl::Entry& self) {
        if (self.times > 0) value = true;
        return std::string();
    };
    impl_->add(std::move(e));
    return *this;
}

Command& Command::count(const std::string& names, int& value, const std::string& help) {
    Impl::Entry e{names, Impl::Kind::flag, {}, help};
    e.apply = [&value](const Impl::Entry& self) {
        value += self.times;
        return std::string();
    };
    impl_->add(std::move(e));
    return *this;
}

Command& Command::text(const std::string& names, std::optional<std::string>& value, const std::string& needs,
                       const std::string& help) {
    impl_->addLast(names, value, needs, help);
    return *this;
}

Command& Command::text(const std::string& names, std::string& value, const std::string& needs,
                       const std::string& help) {
    impl_->addLast(names, value, needs, help);
    return *this;
}

Command& Command::path(const std::string& names, std::optional<std::filesystem::path>& value,
                       const std::string& needs, const std::string& help) {
    impl_->addLast(names, value, needs, help);
    return *this;
}

Command& Command::value(const std::string& names, std::function<bool(const std::string&)> read,
                        const std::string& refusal, const std::string& needs, const std::string& help) {
    Impl::Entry e{names, Impl::Kind::value, needs, help};
    e.apply = [read = std::move(read), refusal](const Impl::Entry& self) {
        if (self.got.empty() || read(self.got.back())) return std::string();
        std::string problem = refusal;
        if (const auto at = problem.find("{value}"); at != std::string::npos) problem.replace(at, 7, self.got.back());
        return problem;
    };
    impl_->add(std::move(e));
    return *this;
}

Command& Command::texts(const std::string& names, std::vector<std::string>& values, const std::string& needs,
                        const std::string& help) {
    Impl::Entry e{names, Impl::Kind::value, needs, help};
    e.apply = [&values](const Impl::Entry& self) {
        values.insert(values.end(), self.got.begin(), self.got.end());
        return std::string();
    };
    impl_->add(std::move(e));
    return *this;
}

Command& Command::positionals(const std::string& name, std::vector<std::string>& values, std::size_t most,
                              const std::string& tooMany, const std::string& help) {
    Impl::Entry e{name, Impl::Kind::positional, {}, help, most, tooMany};
    e.apply = [&values](const Impl::Entry& self) {
        values = self.got;
        return std::string();
    };
    impl_->add(std::move(e));
    return *this;
}

Command& Command::unknownOption(const std::string& text) {
    impl_->unknownOption = text;
    return *this;
}

int Command::usageError(std::ostream& err, const std::string& problem) const {
    if (!problem.empty()) err << impl_->prefix << ": " << problem << "\n";
    err << impl_->usage;
    return usageStatus;
}

std::string Command::helpText() const {
    std::string text = impl_->usage;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& e : impl_->entries) {
        if (e.kind == Impl::Kind::positional) continue;
        std::string names = e.names;
        std::replace(names.begin(), names.end(), ',', ' ');
        if (e.kind == Impl::Kind::value) names += " " + valueLabel(e.needs);
        rows.emplace_back(names, e.help);
    }
    rows.emplace_back("-h --help", "print this help");
    std::size_t width = 0;
    for (const auto& [names, help] : rows) width = std::max(width, names.size());
    text += "\noptions:\n";
    for (const auto& [names, help] : rows)
        text += "  " + names + std::string(width - names.size() + 2, ' ') + help + "\n";
    return text;
}

Outcome Command::parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (asksForHelp(args)) {
        out << helpText();
        return 0;
    }
    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    for (auto& e : impl_->entries) {
        e.got.clear();
        e.times = 0;
        switch (e.kind) {
            case Impl::Kind::flag:
                app.add_flag_function(e.names, [&e](std::int64_t n) { e.times = static_cast<int>(n); });
                break;
            case Impl::Kind::value:
                app.add_option(e.names, e.got)
                    ->expected(1)
                    ->allow_extra_args(false)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
                break;
            case Impl::Kind::positional:
                app.add_option(e.names, e.got);
                break;
        }
    }
    // CLI11 reads the arguments from the back of the list.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // "NAME: 1 required TEXT missing": the option given last, without its value.
        const std::string what = e.what();
        const std::string name = what.substr(0, what.find(':'));
        const Impl::Entry* entry = impl_->named(name);
        if (!entry) entry = impl_->named("--" + name);
        const std::string given = [&] {
            for (auto it = args.rbegin(); it != args.rend(); ++it)
                if (entry && impl_->named(*it) == entry) return *it;
            return name;
        }();
        return usageError(err, entry ? given + " needs " + entry->needs : what);
    } catch (const CLI::ParseError& e) {
        return usageError(err, e.what());
    }
    for (const auto& extra : app.remaining()) {
        if (extra == "--") continue;
        return usageError(err, impl_->unknownOption + extra);
    }
    for (const auto& e : impl_->entries) {
        if (e.kind == Impl::Kind::positional && e.got.size() > e.most) return usageError(err, e.tooMany);
    }
    for (const auto& e : impl_->entries) {
        if (auto problem = e.apply(e); !problem.empty()) return usageError(err, problem);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Program

struct Program::Impl {
    std::string name, version, summary;
    struct Sub {
        std::string name, summary, usage;
    };
    std::vector<Sub> commands;
    struct Passed {
        std::string name, needs, help;
    };
    std::vector<Passed> passed;
    std::string defaultCommand;

    const Sub* command(const std::string& n) const {
        for (const auto& c : commands)
            if (c.name == n) return &c;
        return nullptr;
    }
    const Passed* passedOption(const std::string& n) const {
        for (const auto& p : passed)
            if (p.name == n) return &p;
        return nullptr;
    }
    std::string help() const {
        std::string text = "usage: " + name;
        if (!passed.empty()) text += " [OPTIONS]";
        text += defaultCommand.empty() ? " COMMAND [ARGUMENTS]\n" : " [COMMAND [ARGUMENTS]]\n";
        text += "\n" + summary + "\n";
        // Each command with its summary and its usage lines under it.
        for (const auto& c : commands) {
            text += "\n" + c.name + ": " + c.summary + "\n";
            std::stringstream lines(c.usage);
            for (std::string line; std::getline(lines, line);) {
                const std::size_t start = line.rfind("usage: ", 0) == 0 ? 7 : line.find_first_not_of(' ');
                if (start != std::string::npos) text += "  " + line.substr(start) + "\n";
            }
        }
        std::size_t width = 0;
        text += "\noptions:\n";
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& p : passed) rows.emplace_back(p.name + " " + valueLabel(p.needs), p.help);
        rows.emplace_back("-h --help", "print this help; " + name + " COMMAND --help tells of one command");
        rows.emplace_back("--version", "print the version");
        for (const auto& [n, h] : rows) width = std::max(width, n.size());
        for (const auto& [n, h] : rows) text += "  " + n + std::string(width - n.size() + 2, ' ') + h + "\n";
        return text;
    }
};

Program::Program(std::string name, std::string version, std::string summary) : impl_(std::make_unique<Impl>()) {
    impl_->name = std::move(name);
    impl_->version = std::move(version);
    impl_->summary = std::move(summary);
}

Program::~Program() = default;

Program& Program::command(const std::string& name, const std::string& summary, const std::string& usage) {
    impl_->commands.push_back({name, summary, usage});
    return *this;
}

Program& Program::passedOption(const std::string& name, const std::string& needs, const std::string& help) {
    impl_->passed.push_back({name, needs, help});
    return *this;
}

Program& Program::defaultCommand(const std::string& command) {
    impl_->defaultCommand = command;
    return *this;
}

std::string Program::usage(const std::string& command) const {
    const auto* c = impl_->command(command);
    return c ? c->usage : std::string();
}

std::string Program::usage() const {
    std::string all;
    for (const auto& c : impl_->commands) all += c.usage;
    return all;
}

std::string Program::help(const std::string& command) const {
    const auto* c = impl_->command(command);
    return c ? c->usage + "\n" + c->summary + "\n" : std::string();
}

int Program::usageError(std::ostream& err, const std::string& problem, const std::string& command) const {
    if (!problem.empty()) err << impl_->name << ": " << problem << "\n";
    if (command.empty() || !impl_->command(command)) {
        err << impl_->help();
    } else {
        err << usage(command);
    }
    return usageStatus;
}

Program::Dispatch Program::parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The arguments up to the sub-command's name are the program's own; the value of a passed option
    // is never taken for the name.
    std::size_t at = 0;
    for (; at < args.size(); ++at) {
        const std::string& a = args[at];
        if (a == "--" || impl_->command(a)) break;
        if (impl_->passedOption(a)) {
            // Its value, when there is one; without one the option is the last argument.
            if (at + 1 < args.size()) ++at;
            continue;
        }
        if (a.empty() || a[0] != '-') break;
    }
    const std::vector<std::string> own(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
    const bool hasCommand = at < args.size() && impl_->command(args[at]);
    Dispatch d;
    if (!hasCommand && !impl_->defaultCommand.empty()) {
        // Whatever the program is given without a sub-command is its default command's (the desktop
        // application takes its URLs and the toolkit's own options): only help and version are read here.
        if (std::find(args.begin(), args.end(), "--version") != args.end() && args.size() == 1) {
            out << impl_->name << " " << impl_->version << "\n";
            d.status = 0;
        } else if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            out << impl_->help();
            d.status = 0;
        } else {
            d.command = impl_->defaultCommand;
            d.args = args;
        }
        return d;
    }

    CLI::App app;
    app.set_help_flag();
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    std::vector<std::vector<std::string>> passedValues(impl_->passed.size());
    for (std::size_t i = 0; i < impl_->passed.size(); ++i)
        app.add_option(impl_->passed[i].name, passedValues[i])
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<std::string> reversed(own.rbegin(), own.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string what = e.what();
        const std::string name = what.substr(0, what.find(':'));
        const auto* p = impl_->passedOption(name);
        d.status = usageError(err, p ? name + " needs " + p->needs : what, hasCommand ? args[at] : std::string());
        return d;
    } catch (const CLI::ExtrasError&) {
        for (const auto& a : own) {
            if (a != "-h" && a != "--help" && a != "--version" && !impl_->passedOption(a)) {
                d.status = usageError(err, "unknown option " + a, hasCommand ? args[at] : std::string());
                return d;
            }
        }
        d.status = usageError(err, "unknown option");
        return d;
    } catch (const CLI::ParseError& e) {
        d.status = usageError(err, e.what());
        return d;
    }
    if (version) {
        out << impl_->name << " " << impl_->version << "\n";
        d.status = 0;
        return d;
    }
    if (help && !hasCommand) {
        out << impl_->help();
        d.status = 0;
        return d;
    }
    if (!hasCommand) {
        if (at < args.size() && args[at] != "--") {
            d.status = usageError(err, "unknown command " + args[at]);
        } else {
            err << impl_->help();
            d.status = usageStatus;
        }
        return d;
    }
    d.command = args[at];
    for (std::size_t i = 0; i < impl_->passed.size(); ++i) {
        for (const auto& v : passedValues[i]) {
            d.args.push_back(impl_->passed[i].name);
            d.args.push_back(v);
        }
    }
    if (help) d.args.push_back("--help");
    d.args.insert(d.args.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    return d;
}

}  // namespace cmdline

// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// `dirir --man-page`: the manual page dirir(1) in roff, made from the command
// tree itself, so every command and option is in it as --help shows it.
// Hidden from --help; the build writes dirir.1 with it.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "command.h"
#include "speak.h"

namespace dirir::tool {
namespace {

// Text safe in roff: backslashes and minus signs escaped, no line that
// starts with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    // The caller places the text at the start of an output line, so the first character needs the
    // guard as well.
    bool lineStart = true;
    for (char c : text) {
        // The zero-width \& keeps roff from reading the line as a request: ".5 s" becomes "\&.5
        // s".
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // Pass plain text only, and once: a second pass would turn "\-" into "\e\-" and print the
        // backslash.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Help options are said once, at the top.
bool Shown(const CLI::Option& o) {
    // An empty group is how CLI11 hides an option, so --man-page stays out too.
    if (o.get_group().empty()) return false;
    for (const std::string& l : o.get_lnames())
        if (l == "help" || l == "help-all") return false;
    return true;
}

// Returns finished roff: the names are escaped piece by piece, while the font switches around them
// must stay raw.
std::string OptionLine(const CLI::Option& o) {
    std::string names;
    if (o.get_positional()) return "\\fI" + Roff(o.get_name(true)) + "\\fR";
    // Short names come first, so -b,--rate becomes "\fB\-b\fR, \fB\-\-rate\fR".
    for (const std::string& s : o.get_snames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-" + Roff(s) + "\\fR");
    for (const std::string& l : o.get_lnames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-\\-" + Roff(l) + "\\fR");
    if (o.get_type_size() != 0 && !o.get_type_name().empty())
        names += " \\fI" + Roff(o.get_type_name()) + "\\fR";
    return names;
}

// The footer without the exit status line every command repeats.
std::string Footer(const CLI::App& command) {
    // Lines are compared whole, so kExitStatusText has to stay a single line to be dropped. A
    // group made by Subcommand has only that line as footer, which leaves an empty string and no
    // example block.
    std::istringstream in(command.get_footer());
    std::string line, out;
    while (std::getline(in, line))
        if (line != kExitStatusText) out += line + "\n";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Prints one command, then calls itself for its subcommands, so a group stands right before its
// own commands. path carries the words so far, for example "dirir sim" and then "dirir sim base".
void Command(const CLI::App& command, const std::string& path) {
    std::string usage = path;
    bool hasOptions = false;
    // Counts only what will be listed: a command with nothing but --help gets no [OPTIONS].
    for (const CLI::Option* o : command.get_options())
        if (!o->get_positional() && Shown(*o)) hasOptions = true;
    if (hasOptions) usage += " [OPTIONS]";
    // Brackets mark an optional argument, so an optional LINE before a required FILE reads "[LINE]
    // FILE".
    for (const CLI::Option* o : command.get_options())
        if (o->get_positional())
            usage += o->get_required() ? " " + o->get_name(true) : " [" + o->get_name(true) + "]";
    if (!command.get_subcommands({}).empty()) usage += " COMMAND";
    // The quotes keep the usage line, spaces and all, as one argument of .SS.
    std::printf(".SS \"%s\"\n%s\n", Roff(usage).c_str(), Roff(command.get_description()).c_str());
    for (const CLI::Option* o : command.get_options()) {
        if (!Shown(*o)) continue;
        std::string text = o->get_description();
        const std::string fallback = o->get_default_str();
        // A rate of 9600 gives "line rate in bit/s (default: 9600)". The suffix is added before
        // Roff, so a minus sign in a default is escaped too.
        if (!fallback.empty() && !o->get_positional() && o->get_type_size() != 0)
            text += " (default: " + fallback + ")";
        // .TP takes the next line as the tag and what follows as the indented body, so OptionLine
        // must return a single line.
        std::printf(".TP\n%s\n%s\n", OptionLine(*o).c_str(), Roff(text).c_str());
    }
    const std::string footer = Footer(command);
    // No-fill mode keeps the example's line breaks and indentation, which filled text would lose.
    if (!footer.empty()) std::printf(".PP\n.nf\n%s\n.fi\n", Roff(footer).c_str());
    for (const CLI::App* sub : command.get_subcommands({}))
        Command(*sub, path + " " + sub->get_name());
}

void Print(const CLI::App& app) {
    std::printf(".TH DIRIR 1 \"\" \"dirir 2.36\" \"User Commands\"\n");
    std::printf(".SH NAME\ndirir \\- %s\n", Roff("drive terminal lines, radio links, XMODEM and "
                                                 "data files with DIRir32")
                                                .c_str());
    std::printf(".SH SYNOPSIS\n.B dirir\n[\\fB\\-v\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n");
    std::printf(
        ".SH DESCRIPTION\nEvery command prints plain sentences; with \\fB\\-v\\fR it also shows "
        "the library's calls and their raw results. Nothing opens a default device: a "
        "command that needs a line is given one.\n");
    std::printf(".SH OPTIONS\n");
    // Tests only for hidden options instead of using Shown, so --help and --help-all get their one
    // entry here.
    for (const CLI::Option* o : app.get_options())
        if (!o->get_group().empty())
            std::printf(".TP\n%s\n%s\n", OptionLine(*o).c_str(),
                        Roff(o->get_description()).c_str());
    std::printf(".SH COMMANDS\n");
    for (const CLI::App* sub : app.get_subcommands({})) Command(*sub, "dirir " + sub->get_name());
    std::printf(".SH \"EXIT STATUS\"\n%s\n", Roff(kExitStatusText).c_str());
    std::printf(
        ".SH \"SEE ALSO\"\nThe library's reference pages in section 3, for example "
        ".BR QVnetmOpen (3).\n");
}

CommandRegistration registration([](CLI::App& app) {
    app.add_flag_callback(
           "--man-page",
           [&app] {
               // Every setup has run before the parse starts, so the page also covers commands
               // registered after this one.
               Print(app);
               // CLI11 runs this before it checks that a command was given, so --man-page works
               // alone.
               std::exit(kExitOk);
           },
           "print the manual page in roff")
        ->group("");
});

}  // namespace
}  // namespace dirir::tool

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

class Prompts;
class TPBShareMap;

// The program's command line as the system gave it: which arguments are Qt's to take, and
// the page. "--" ends the options: whatever follows is a page name, even one that starts
// with a dash, and Qt never sees it (it would take "-reverse" or "-style" as its own).
struct CommandLine
{
    CommandLine(int argc, char *argv[]);

    // The arguments as bytes (QCoreApplication::arguments() decodes them, and a name that
    // is not valid text would not survive that), the program first, Qt's own options
    // removed once Qt's application object has taken them (`qtArgc` left of them).
    QList<QByteArray> arguments(int qtArgc) const;
    // Some argument before "--" looks like an option of Qt's.
    bool hasQtOptions() const;

    int argc;
    char **argv;
    // How many arguments Qt may see (those before "--"), and where the ones after it start.
    int qtArgc;
    int afterOptions;
};

// Every start comes here before it builds a window: one that finds a window already
// open hands its page to that window and ends. This decides whether it can, hands the
// page over, and shows what the user still has to be told afterwards.
namespace SecondStart {

// The page a command line names: the first argument after the program that is not empty.
QByteArray fileNameOf(const QList<QByteArray> &arguments);

// The name under which the running window can open this start's page: relative names
// made absolute against this start's folder, the page a name of this process's own
// (/dev/stdin, /dev/fd/N, /proc/self/…) stands for when it is a regular file. Nothing for
// a page that the running window cannot open under any name (a pipe, a terminal, a socket,
// a device), or that it names in this process only (a file deleted since this start opened
// it, a link into /proc/self): this start must read it itself, and only once. Raises an
// error when a relative name cannot be made absolute (this start's folder is gone).
std::optional<QByteArray> nameToHandOver(const QByteArray &fileName);

// What the user is told when the handoff fails with `error`.
QString failureText(const std::exception &error);

// What became of a start that tried to hand its page over.
struct Outcome
{
    // The page was handed over and this start has done all it had to: it ends with this.
    std::optional<int> exitCode;
    // The handoff failed with this message: the start shows its page in a window of its
    // own and says so.
    std::optional<QString> failure;
    // The shared list as this start opened it, for its own window to keep.
    std::unique_ptr<TPBShareMap> shareMap;
};

// Finds out whether a window runs, before any application object, and hands the page to
// it. A start without Qt's options does so with no more than Qt's core; one with them
// lets Qt's window-system application object take them first (the display, platform or
// style they name hold for all this start shows). The window system is reached only
// where this start needs it: for its launch's activation token, to end its launch, and
// for a box it shows through `prompts`. No application object of its own is left behind;
// one the program already has is used and kept.
Outcome tryHandOver(const CommandLine &commandLine, Prompts &prompts);

} // namespace SecondStart

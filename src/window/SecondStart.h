#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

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

// A start that finds a window already open hands its page to that window and ends. This
// is everything such a start does: deciding whether it can, handing the page over, and
// the boxes it shows afterwards. Both roads to it use these: a start without Qt's options
// hands over before it builds any window (run), one with them from its window's start-up.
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

// Hands `name` (from nameToHandOver) to the window that holds `shareMap`, with this
// launch's `activationToken`. Returns whether the list changed; raises the list's error
// when the holder does not take it.
bool handOff(TPBShareMap &shareMap, const QByteArray &name, const QByteArray &activationToken);

// What the user is told when the handoff fails with `error`.
QString failureText(const std::exception &error);

// What became of a start that tried to hand its page over before building a window.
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

// A start without Qt's options: finds out whether a window runs, before any application
// object, and hands the page to it with no more than Qt's core, building a window system
// connection only for a message it has to show. No application object is left behind.
Outcome tryHandOver(const CommandLine &commandLine);

} // namespace SecondStart

#pragma once

// Printing lives in a module of the program's own (vorlin-print.so), opened the first time
// the user prints: Qt Print Support, the print dialog, the print job and with them CUPS
// are then loaded only by the starts that print, not by every start.
//
// The window speaks to the module through the classes below only, which name no class of
// Qt Print Support; a QPrinter is handed through as a reference and never made here.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Prompts;
class QPrinter;
class QWidget;

namespace vorlin {

// What the Print command prints, gathered from the window.
struct PrintOrder
{
    // The window the print dialog and the printout belong to.
    QWidget *window = nullptr;
    // The dialogs' seam: the print dialog is asked for through it.
    Prompts *prompts = nullptr;
    // Each line of the printout as it goes on paper (margin included), taken once the
    // printer is chosen.
    std::function<QStringList()> lines;
    QFont font;
    QColor colour;
    // The PDF file proposed when there is no printer to choose, as bytes.
    QByteArray proposedPdfName;
};

// One window's printing: keeps the print dialog's choices from one print to the next.
class PrintSession
{
public:
    virtual ~PrintSession() = default;
    // Asks for the printer and prints. Returns the message for the user when printing
    // failed, and nothing when it printed or the user cancelled.
    virtual std::optional<std::string> print(const PrintOrder &order) = 0;
};

class PrintModule
{
public:
    // A new session for a window.
    virtual std::unique_ptr<PrintSession> newSession() = 0;
    // Qt's print dialog on `printer`; false when the user cancels.
    virtual bool runPrintDialog(QWidget *parent, QPrinter &printer) = 0;

protected:
    ~PrintModule() = default;
};

// The module, opened on the first call and kept for the rest of the run. Throws
// vorlin::Error, naming the file and the reason, when it is missing, cannot be loaded or
// belongs to another build of the program.
PrintModule &printModule();

// Where the module is: installed beside the program (PROGRAM_DIR/../lib/.../vorlin), unless
// a program that is not installed with it (a test) named another file before its first
// print. Once the module is open, it stays the one used.
QByteArray printModuleFile();
void setPrintModuleFile(const QString &file);

} // namespace vorlin

// The module's one entry point: its PrintModule, or nullptr when `build` (what the program
// asking was built with) is not the module's own.
using VorlinPrintModuleEntry = vorlin::PrintModule *(*)(const char *build);
#define VORLIN_PRINT_MODULE_ENTRY "vorlin_print_module"
// What the two sides must share: the program's version, the Qt it was built with, and a
// digest of the headers whose classes cross between them (this one and Prompts.h), taken
// when the build is configured. A module left from another build (an update installed
// while the program ran) is refused rather than called with classes it does not know.
#define VORLIN_PRINT_MODULE_BUILD                                                                  \
    VORLIN_VERSION "/" QT_VERSION_STR "/" VORLIN_PRINT_INTERFACE_DIGEST

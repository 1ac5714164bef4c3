#pragma once

// Printing lives in a module of the program's own (vorlin-print.so), opened the first time
// the user prints: Qt Print Support, the print dialog, the print job and with them CUPS
// are then loaded only by the starts that print, not by every start.
//
// The window and the module speak to each other through the classes below only, which name
// no class of Qt Print Support; a QPrinter is handed through as a reference and never made
// on the window's side. The module asks the window nothing but through what an order hands
// it.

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

class QPrinter;
class QWidget;

// The version of the classes below: raised whenever one of them changes, so that a module
// and a program of different builds refuse each other instead of calling what the other
// does not have.
#define VORLIN_PRINT_INTERFACE_VERSION "2"

namespace vorlin {

// What the Print command prints, gathered from the window.
struct PrintOrder
{
    // The window the print dialog and the printout belong to.
    QWidget *window = nullptr;
    // Shows the print dialog that `printDialog` runs on `printer`, as the window shows its
    // dialogs (and tests answer them); false when the user cancels.
    std::function<bool(QPrinter &printer, const std::function<bool()> &printDialog)> setUpPrinter;
    // Asks whether to replace the file of that readable name, which the print dialog could
    // not ask about; true to replace it.
    std::function<bool(const QString &fileName)> askToReplace;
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

protected:
    ~PrintModule() = default;
};

} // namespace vorlin

// The module's one entry point: its PrintModule, or nullptr when `build` (what the program
// asking was built with) is not the module's own.
using VorlinPrintModuleEntry = vorlin::PrintModule *(*)(const char *build);
#define VORLIN_PRINT_MODULE_ENTRY "vorlin_print_module"
// What the two sides must share: the program's version, the Qt it was built with, and the
// version of the classes that cross between them. A module left from another build (an
// update installed while the program ran) is refused rather than called with classes it
// does not know.
#define VORLIN_PRINT_MODULE_BUILD                                                                  \
    VORLIN_VERSION "/" QT_VERSION_STR "/" VORLIN_PRINT_INTERFACE_VERSION

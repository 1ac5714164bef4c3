#pragma once

#include <QFont>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

// Every modal interaction of the main window goes through this interface, so that the
// commands can be driven by a script in tests while the real program shows Qt's dialogs.
//
// Placement: a box whose top-left corner is given is put there, except that a negative
// coordinate is not applied and the box stays centred on the screen along that axis.
class Prompts
{
public:
    enum class Answer
    {
        Yes,
        No,
        Cancel
    };

    virtual ~Prompts() = default;

    // Question icon, caption "Confirm", Yes (default), No, Cancel (Escape).
    virtual Answer askToSave(QWidget *parent, const QString &message, QPoint topLeft) = 0;
    // No icon, OK only.
    virtual void showMessage(QWidget *parent, const QString &caption, const QString &message,
                             QPoint topLeft) = 0;
    // A platform error: stop icon, OK only, centred.
    virtual void showError(QWidget *parent, const QString &caption, const QString &message) = 0;
    // The file-open dialog, started in `folder`; `filter` is in the "description|pattern|..."
    // form. Nothing when the user cancels. The chosen file need not exist.
    virtual std::optional<QString> openFileName(QWidget *parent, const QString &filter,
                                                const QString &folder) = 0;
    // The file-save dialog: asks before replacing a file and adds no extension.
    virtual std::optional<QString> saveFileName(QWidget *parent, const QString &title,
                                                const QString &filter,
                                                const QString &proposedName) = 0;
    virtual std::optional<QFont> chooseFont(QWidget *parent, const QFont &initial) = 0;
    // The print dialog on `printer`, which `printDialog` runs (the printing module's own);
    // false when the user cancels.
    virtual bool setUpPrinter(QWidget *parent, QPrinter &printer,
                              const std::function<bool()> &printDialog) = 0;
    // Shows one of the program's own dialogs modally and returns when it has closed.
    virtual void showModal(QDialog &dialog) = 0;
    // The text holds characters its character set cannot store: question icon, "Save as
    // UTF-8" (default) and "Back to the text" (Escape). True to save the text as UTF-8.
    virtual bool askToSaveAsUtf8(QWidget *parent, const QString &caption, const QString &message,
                                 QPoint topLeft) = 0;
    // A file named `fileName` exists already, and the dialog that chose it could not ask:
    // warning icon, the caption given, "… already exists. Do you want to replace it?", Yes
    // and No (default, and Escape), as Qt's file dialog asks. True to replace it.
    virtual bool askToReplace(QWidget *parent, const QString &caption, const QString &fileName) = 0;

    // Text that a window which has ended left unsaved: question icon, "Show the text"
    // (default), "Keep for later" (Escape: offered again at the next start), "Discard".
    enum class Recovery
    {
        Show,
        Later,
        Discard
    };
    virtual Recovery askToRecover(QWidget *parent, const QString &caption, const QString &message,
                                  QPoint topLeft) = 0;
};

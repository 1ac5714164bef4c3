// The File commands (Open, Save As, Exit), their toolbar buttons, and the close guard
// that runs before the window closes or the session ends.

#include "base/Error.h"
#include "files/AcceptedName.h"
#include "files/AtomicFile.h"
#include "settings/ExtensionRule.h"
#include "window/ByteTextEdit.h"
#include "window/Prompts.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSessionManager>
#include <QToolButton>

void TMainForm::connectFileCommands()
{
    connectCommand(Open1, &TMainForm::Open1Click);
    connectCommand(Save1, &TMainForm::Save1Click);
    connectCommand(Exit1, &TMainForm::Exit1Click);
    // Any change of the text after the session was allowed to end makes closing ask again.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { m_sessionCommitted = false; });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, &TMainForm::commitData);
        // The session manager's end of the program arrives as a Quit event (XSMP Die);
        // the window has to know that its close is that end.
        app->installEventFilter(this);
    }
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_quitting)
        return QMainWindow::eventFilter(watched, event);
    // The Quit is carried out here, with the window knowing it for exactly as long as it
    // takes (a box shown meanwhile runs the event loop, so no later reset would do).
    m_quitting = true;
    const auto done = qScopeGuard([this] { m_quitting = false; });
    QCoreApplication::sendEvent(watched, event);
    return true;
}

bool TMainForm::saveBeforeDropping(Dropping road, const QString &message)
{
    if (!hasUnsavedWork(road))
        return true;
    return askToSaveFirst(message);
}

// The save prompt. Yes goes on only once the text has been written: a Save As that was
// cancelled keeps the text exactly as Cancel does, and one that fails raises its error,
// which ends the asking command too.
bool TMainForm::askToSaveFirst(const QString &message)
{
    switch (m_prompts.askToSave(this, message, messagePosition(150, 50))) {
    case Prompts::Answer::Yes:
        // Performs the menu item's click, but lets the outcome reach the asking command:
        // triggering the action would show an error and carry on. With no text to save
        // (the item is disabled) nothing can be lost.
        return !Save1->isEnabled() || saveAs();
    case Prompts::Answer::No:
        return true;
    case Prompts::Answer::Cancel:
        break;
    }
    return false;
}

void TMainForm::Open1Click()
{
    if (!saveBeforeDropping(Dropping::ByOpen, QStringLiteral("Save current file?")))
        return;
    const std::optional<QString> picked = m_prompts.openFileName(this, OpenFilter, openFolder());
    const QByteArray name = picked ? QFile::encodeName(*picked) : QByteArray();
    if (picked) {
        // The picked name is shown before the page loads, and stays shown when reading it
        // fails, while the current file is still the one before.
        showLoadingFile(name);
        loadDocumentNamed(name);
    }
    replaceDocument(name);
}

QString TMainForm::openFolder()
{
    // The folder of the page shown, else the one the page shown last came from in this
    // run, else the one the program started in: never where a file dialog of some other
    // program was last, where Qt's dialog would start on its own.
    const QByteArray current = currentFileName();
    if (!current.isEmpty())
        m_openedFrom = QFileInfo(QFile::decodeName(vorlin::absoluteName(current))).absolutePath();
    return m_openedFrom.isEmpty() ? QDir::currentPath() : m_openedFrom;
}

void TMainForm::Save1Click()
{
    saveAs();
}

bool TMainForm::saveAs()
{
    // What is written is the text shown when Save As began, whatever happens while its
    // dialog is open; characters its character set cannot store are asked about first.
    const std::optional<std::string> text = textToSave();
    if (!text)
        return false;
    const std::optional<QByteArray> name = chooseSaveName();
    if (!name)
        return false;
    saveText(*name, *text);
    documentSaved();
    return true;
}

std::optional<QByteArray> TMainForm::chooseSaveName()
{
    const QString title = QStringLiteral("Save As Text File");
    const QString filter = QStringLiteral("Text file (*.txt)|*.txt");
    // The proposal is made from the name's bytes (one byte, one character, so that none
    // is lost); the dialog shows it readably, and when it comes back unchanged the file
    // is written under the very bytes proposed.
    QByteArray proposed =
        CurrentFile.size() > 4
            ? vorlin::changeFileExt(
                  QString::fromLatin1(vorlin::savableSourceName(currentFileName())),
                  QStringLiteral(".txt"))
                  .toLatin1()
            : QByteArray();
    // Qt's dialogs take a name that starts with ':' for one of the program's resources.
    if (proposed.startsWith(':'))
        proposed = vorlin::absoluteName(proposed);
    QString shown = QFile::decodeName(proposed);
    for (;;) {
        const std::optional<QString> chosen = m_prompts.saveFileName(this, title, filter, shown);
        if (!chosen)
            return std::nullopt;
        if (chosen->size() < 4)
            return QByteArray();
        const QByteArray name = vorlin::acceptedName(proposed, *chosen);
        // The dialog asked before replacing the file it knows by its readable name; a
        // file whose name's bytes it could not show is asked about here.
        if (!vorlin::replacesUnasked(name, *chosen) ||
            m_prompts.askToReplace(this, title, QFileInfo(*chosen).fileName()))
            return name;
        shown = *chosen;
    }
}

void TMainForm::saveText(const QByteArray &name, const std::string &bytes)
{
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // A failure leaves the old file's text as it was; a file replaced keeps what it is
    // (owner, mode, access rules, attributes, its other names) and takes only the text.
    const vorlin::WriteResult result =
        name.isEmpty() ? vorlin::WriteResult::CannotCreate : vorlin::replaceFile(name, view);
    if (result == vorlin::WriteResult::CannotCreate)
        throw vorlin::Error("Cannot create file " + name.toStdString());
    if (result == vorlin::WriteResult::WriteFailed)
        throw vorlin::Error("Stream write error");
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::MyCloseQuery(bool &CanClose)
{
    if (!saveBeforeDropping(Dropping::ByClosing, QStringLiteral("Save current  text file?"))) {
        CanClose = false;
        return;
    }
    // Settings that cannot be written are reported, and the window closes all the same:
    // the user is never kept in a window that cannot close.
    try {
        writeSettings();
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

void TMainForm::SpeedButton1Click()
{
    Open1->trigger();
}

void TMainForm::SpeedButton2Click()
{
    Save1->trigger();
}

void TMainForm::SpeedButton4Click()
{
    Exit1->trigger();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Ended from outside where nothing may be asked: the unsaved text stays in its copy.
    if (endsUnasked()) {
        endUnasked();
        event->accept();
        return;
    }
    bool canClose = true;
    bool finished = false;
    runGuarded([&] {
        MyCloseQuery(canClose);
        finished = true;
    });
    // A failed Save As from the save prompt keeps the window open, as a Cancel does.
    if (finished && canClose) {
        // The user was asked, or nothing was unsaved: no copy is left behind.
        dropCopy();
        event->accept();
    } else {
        event->ignore();
    }
}

bool TMainForm::commitSession(bool mayInteract)
{
    if (!mayInteract) {
        // This end was not agreed to, whatever an earlier one was.
        m_sessionCommitted = false;
        // Nothing may be asked: the settings are written and unsaved text is kept in its
        // copy before the session manager hears that the program is done; a failure can
        // only be logged.
        endUnasked();
        return true;
    }
    bool canClose = true;
    bool finished = false;
    runGuarded([&] {
        MyCloseQuery(canClose);
        finished = true;
    });
    if (!finished || !canClose)
        return false;
    // The session may end now: when the session manager ends the program, its close
    // neither asks again nor loses anything the user did not already agree to drop,
    // unless the text changes first. Should the session carry on instead (a checkpoint,
    // a log-out cancelled elsewhere), a close by the user asks as before: Qt tells
    // nothing of a completed checkpoint or a cancelled shutdown, so the agreement is
    // honoured only by the session manager's own end of the program.
    m_sessionCommitted = true;
    return true;
}

void TMainForm::commitData(QSessionManager &manager)
{
    const bool mayInteract = manager.allowsInteraction();
    if (!commitSession(mayInteract))
        manager.cancel();
    else if (mayInteract)
        manager.release();
}

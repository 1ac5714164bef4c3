// The File commands (Open, Save As, Exit), their toolbar buttons, and the close guard
// that runs before the window closes or the session ends.

#include "settings/AtomicFile.h"
#include "settings/ExtensionRule.h"
#include "text/Error.h"
#include "window/ByteTextEdit.h"
#include "window/Prompts.h"
#include "window/Unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QSessionManager>
#include <QToolButton>

void TMainForm::connectFileCommands()
{
    connectCommand(Open1, &TMainForm::Open1Click);
    connectCommand(Save1, &TMainForm::Save1Click);
    connectCommand(Exit1, &TMainForm::Exit1Click);
    // Any change of the text after the session was allowed to end makes closing ask again.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { m_sessionCommitted = false; });
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &TMainForm::commitData);
}

bool TMainForm::saveBeforeDropping(const QString &message)
{
    if (FileSaved || lineCount() <= 0)
        return true;
    return askToSaveFirst(message);
}

bool TMainForm::askToSaveFirst(const QString &message)
{
    switch (m_prompts.askToSave(this, message, messagePosition(150, 50))) {
    case Prompts::Answer::Yes:
        // Performs the menu item's click, but lets a failing save end the asking command:
        // triggering the action would show the error and carry on.
        if (Save1->isEnabled())
            Save1Click();
        // Back to the text from the question about UTF-8 keeps the text, as Cancel does.
        return !m_backToText;
    case Prompts::Answer::No:
        return true;
    case Prompts::Answer::Cancel:
        break;
    }
    return false;
}

void TMainForm::Open1Click()
{
    if (!saveBeforeDropping(QStringLiteral("Save current file?")))
        return;
    const std::optional<QString> picked = m_prompts.openFileName(this, OpenFilter);
    if (picked) {
        StatusBar1Panel->setText(*picked);
        loadDocument(*picked);
    }
    CurrentFile = picked.value_or(QString());
    showCurrentFile();
    FileSaved = false;
}

void TMainForm::Save1Click()
{
    const std::optional<std::string> text = textToSave();
    if (!text)
        return;
    const QString title = QStringLiteral("Save As Text File");
    const QString filter = QStringLiteral("Text file (*.txt)|*.txt");
    // The proposal is made from the name's bytes (one byte, one character, so that none
    // is lost); the dialog shows it readably, and when it comes back unchanged the file
    // is written under the very bytes proposed.
    const QByteArray proposed =
        CurrentFile.size() > 4
            ? vorlin::changeFileExt(QString::fromLatin1(currentFileName()), QStringLiteral(".txt"))
                  .toLatin1()
            : QByteArray();
    const QString shown = QFile::decodeName(proposed);
    const std::optional<QString> chosen = m_prompts.saveFileName(this, title, filter, shown);
    if (!chosen)
        return;
    QByteArray name;
    if (chosen->size() >= 4)
        name = *chosen == shown ? proposed : QFile::encodeName(*chosen);
    saveText(name, *text);
    FileSaved = true;
    Memo1->document()->setModified(false);
}

void TMainForm::saveText(const QByteArray &name, const std::string &bytes)
{
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // The old file is replaced only by a complete new one, so a failure leaves it as it
    // was; only a folder that takes no new file makes a writable file be rewritten in place.
    const vorlin::WriteResult result =
        name.isEmpty() ? vorlin::WriteResult::CannotCreate : vorlin::replaceFile(name, view, true);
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
    if (!m_sessionCommitted && !saveBeforeDropping(QStringLiteral("Save current  text file?"))) {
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
    bool canClose = true;
    bool finished = false;
    runGuarded([&] {
        MyCloseQuery(canClose);
        finished = true;
    });
    // A failed Save As from the save prompt keeps the window open, as a Cancel does.
    if (finished && canClose)
        event->accept();
    else
        event->ignore();
}

bool TMainForm::commitSession(bool mayInteract)
{
    if (!mayInteract) {
        // Nothing may be asked: the settings are written, and a failure can only be logged.
        try {
            writeSettings();
        } catch (const std::exception &e) {
            qWarning("%s", e.what());
        }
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
    // The session may end now: the close that follows neither asks again nor loses
    // anything the user did not already agree to drop, unless the text changes first.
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

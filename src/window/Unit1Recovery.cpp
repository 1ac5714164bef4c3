// The copy of unsaved text that outlives an end nobody was asked about (a signal, a
// session ended without leave to ask, a lost display, a crash), and the offer of the
// copies left by ended windows when a window starts.

#include "files/AcceptedName.h"
#include "recovery/RecoveryCopy.h"
#include "window/AppTitle.h"
#include "window/ByteTextEdit.h"
#include "window/EndSignals.h"
#include "window/Prompts.h"
#include "window/Unit1.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTextCursor>
#include <QTimer>
#include <cstdlib>

namespace {

// The window whose copy is brought up to date when the program is ended by exit() from
// within Qt: the X11 connection broke, and Qt ends the program from its event loop.
TMainForm *windowAtExit = nullptr;

// On one line, each control character (a newline in the name, say) as the visible symbol
// that stands for it.
QString oneLine(QString name)
{
    for (QChar &c : name) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return name;
}

QString leftCopyMessage(const vorlin::recovery::Copy &copy)
{
    const QString when = QLocale().toString(copy.written.toLocalTime(), QLocale::LongFormat);
    const QString page = copy.pageName.isEmpty() ? QStringLiteral("none")
                                                 : oneLine(QFile::decodeName(copy.pageName));
    return QStringLiteral("A Vorlin window that has ended left text that was not saved, on %1.\n"
                          "Its page: %2\n\n"
                          "Show the text now, keep it for the next start, or discard it?")
        .arg(when, page);
}

} // namespace

void TMainForm::createRecovery()
{
    m_ownCopy = std::make_unique<vorlin::recovery::OwnCopy>(vorlin::recovery::folderPath());
    m_copyTimer = new QTimer(this);
    m_copyTimer->setSingleShot(true);
    m_copyTimer->setInterval(CopyDelayMs);
    connect(m_copyTimer, &QTimer::timeout, this, &TMainForm::keepCopySoon);
    // A keystroke only starts the timer again: the copy is made once typing pauses.
    connect(Memo1, &QPlainTextEdit::textChanged, m_copyTimer, qOverload<>(&QTimer::start));
}

void TMainForm::releaseRecovery()
{
    if (windowAtExit == this)
        windowAtExit = nullptr;
}

QString TMainForm::copyFileName() const
{
    return m_ownCopy->fileName();
}

vorlin::recovery::Copy TMainForm::copyOfText() const
{
    vorlin::recovery::Copy copy;
    // The bytes Save As writes; a text with characters its character set cannot store is
    // kept as UTF-8, Save As's own offer, so that none of them becomes a '?'.
    if (Memo1->unstorableCharacters(1).isEmpty()) {
        const std::string bytes = Memo1->bytes();
        copy.text = QByteArray(bytes.data(), qsizetype(bytes.size()));
        copy.charset = Memo1->charset();
    } else {
        const std::string bytes = Memo1->utf8Bytes();
        copy.text = QByteArray(bytes.data(), qsizetype(bytes.size()));
        copy.charset = "UTF-8";
    }
    // Absolute: the next start may run in another folder.
    copy.pageName =
        currentFileName().isEmpty() ? QByteArray() : vorlin::absoluteName(currentFileName());
    copy.cursor = Memo1->textCursor().position();
    return copy;
}

void TMainForm::keepCopySoon()
{
    if (textEdited())
        m_ownCopy->keepSoon(copyOfText());
    else
        m_ownCopy->remove();
}

bool TMainForm::keepCopyNow()
{
    m_copyTimer->stop();
    if (textEdited())
        return m_ownCopy->keepNow(copyOfText());
    m_ownCopy->remove();
    return true;
}

void TMainForm::dropCopy()
{
    m_copyTimer->stop();
    m_ownCopy->remove();
}

void TMainForm::endUnasked()
{
    try {
        writeSettings();
    } catch (const std::exception &e) {
        qWarning("vorlin: %s", e.what());
    }
    keepCopyNow();
}

bool TMainForm::endsUnasked() const
{
    // A signal, or the session manager ending the program without the user's leave.
    return m_endingUnasked || (m_quitting && !m_sessionCommitted);
}

void TMainForm::endOn(EndSignals &endSignals)
{
    connect(&endSignals, &EndSignals::received, this, [this] { endWithoutAsking(); });
}

void TMainForm::endWithoutAsking()
{
    if (m_endingUnasked)
        return;
    m_endingUnasked = true;
    endUnasked();
    // Every event loop ends, a modal dialog's too: main() returns, and the copy stays.
    QCoreApplication::exit(0);
}

void TMainForm::keepCopyAtExit()
{
    // exit() runs this on the thread that called it: Qt calls it from the main thread's
    // event loop, between events, so the text is not in the middle of a change.
    if (windowAtExit && windowAtExit->textEdited())
        windowAtExit->keepCopyNow();
}

void TMainForm::offerLeftCopiesOnce()
{
    if (m_copiesOffered)
        return;
    m_copiesOffered = true;
    // Late, so that Qt's own clean-up at exit is registered before it and runs after it.
    static const bool registered = std::atexit(keepCopyAtExit) == 0;
    if (registered)
        windowAtExit = this;
    // Once the window is on the screen, from the event loop.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { offerLeftCopies(); }); });
}

void TMainForm::offerLeftCopies()
{
    std::vector<vorlin::recovery::LeftCopy> left =
        vorlin::recovery::takeLeftCopies(vorlin::recovery::folderPath());
    for (vorlin::recovery::LeftCopy &copy : left) {
        if (m_endingUnasked)
            return;
        switch (m_prompts.askToRecover(this,
                                       applicationTitle(QCoreApplication::applicationFilePath()),
                                       leftCopyMessage(copy.copy()), messagePosition(150, 50))) {
        case Prompts::Recovery::Show:
            showLeftCopy(copy);
            break;
        case Prompts::Recovery::Discard:
            copy.discard();
            break;
        case Prompts::Recovery::Later:
            break;
        }
    }
}

void TMainForm::showLeftCopy(vorlin::recovery::LeftCopy &left)
{
    // Text shown already (an earlier copy, a page) is not dropped without asking; Cancel
    // keeps this copy for the next start.
    if (!saveBeforeDropping(Dropping::ByOpen, QStringLiteral("Save current file?")))
        return;
    const vorlin::recovery::Copy &copy = left.copy();
    Memo1->setBytes(std::string_view(copy.text.constData(), size_t(copy.text.size())),
                    std::string_view(copy.charset.constData(), size_t(copy.charset.size())));
    // It is unsaved text again: closing asks about it, and this window keeps its copy.
    Memo1->document()->setModified(true);
    replaceDocument(copy.pageName);
    QTextCursor cursor = Memo1->textCursor();
    cursor.setPosition(
        int(std::clamp<qint64>(copy.cursor, 0, Memo1->document()->characterCount() - 1)));
    Memo1->setTextCursor(cursor);
    // This window's own copy is on the disk before the one it replaces goes; where it
    // cannot be written, the old one stays.
    if (keepCopyNow())
        left.discard();
}

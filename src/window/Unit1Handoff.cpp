// The main window's side of the instance handoff: the shared list, the handoff check at
// start-up and taking over a file that a later start hands over.

#include "handoff/TPBShareMap.h"
#include "window/ByteTextEdit.h"
#include "window/GatedPrompts.h"
#include "window/SecondStart.h"
#include "window/StartupNotification.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

void TMainForm::configureShareMap(TPBShareMap &shareMap)
{
    shareMap.setObjectName(QStringLiteral("PBShareMap1"));
    shareMap.setMapName(QStringLiteral("PBShareMap-OIRCHSGOFAA"));
    shareMap.setMaxSize(4096);
    shareMap.setOpenMapWhen(TPBShareMap::omOnCreate);
    shareMap.setAutoSynchronize(true);
}

void TMainForm::createShareMap(TPBShareMap *given)
{
    if (given) {
        PBShareMap1 = given;
        PBShareMap1->setParent(this);
    } else {
        PBShareMap1 = new TPBShareMap(this);
        configureShareMap(*PBShareMap1);
    }
    connect(PBShareMap1, &TPBShareMap::OnUpdate, this,
            [this] { runGuarded([this] { NewFile(); }); });
    m_gatedPrompts->setWhenAllClosed([this] { takeHandoffLater(); });
    PBShareMap1->loaded();
}

void TMainForm::handOff()
{
    if (m_handoffFailure) {
        reportHandoffFailure(*m_handoffFailure);
        return;
    }
    if (!PBShareMap1->openError().isEmpty()) {
        // Nothing is lost: this window simply works on its own.
        reportHandoffFailure(QStringLiteral("Vorlin cannot share its window with later "
                                            "starts (%1), so each start opens its own window")
                                 .arg(PBShareMap1->openError()));
        return;
    }
    if (!PBShareMap1->alreadyRunning())
        return;
    // A page that only this start can read is shown here, in a window of its own.
    std::optional<QByteArray> name;
    try {
        name = SecondStart::nameToHandOver(commandLineFileName());
    } catch (const std::exception &e) {
        reportHandoffFailure(SecondStart::failureText(e));
        return;
    }
    if (!name)
        return;
    const QByteArray token = StartupNotification::handoffToken();
    try {
        // A window that takes no news does not come to the front: this start ends its
        // own launch then.
        if (!SecondStart::handOff(*PBShareMap1, *name, token))
            StartupNotification::complete(token);
    } catch (const std::exception &e) {
        // The file is not lost: this start carries on and shows it in a window of its own.
        reportHandoffFailure(SecondStart::failureText(e));
        return;
    }
    m_terminateRequested = true;
}

void TMainForm::reportHandoffFailure(const QString &message)
{
    qWarning("vorlin: %s", qPrintable(message));
    showError(message);
}

void TMainForm::NewFile()
{
    // Nothing changes the text under an open dialog or box (a Save As would write the
    // new page's text under the old page's name): the start waits until none is open.
    if (m_gatedPrompts->isOpen()) {
        m_handoffWaiting = true;
        return;
    }
    m_handoffWaiting = false;
    takeHandoff();
}

void TMainForm::takeHandoffLater()
{
    // After the command that showed the dialog has finished, from the event loop.
    if (m_handoffWaiting)
        QTimer::singleShot(0, this, [this] { runGuarded([this] { NewFile(); }); });
}

void TMainForm::takeHandoff()
{
    // The latest start wins.
    const QByteArray name = PBShareMap1->read(HandoffKey);
    const QByteArray token = PBShareMap1->takeActivationToken();
    // The same name again changes nothing while the window still shows that file; a
    // start without a file changes nothing while the last one carried out had none.
    if (name == m_handedOver && (name.isEmpty() || name == currentFileName()))
        return;
    bringToFront(token);
    // What the user typed is not dropped without asking. Cancel, or a Save As that did
    // not save, leaves everything as it is, and a later start with the same name asks
    // again.
    if (!saveBeforeDropping(Dropping::ByHandoff, QStringLiteral("Save current file?")))
        return;
    m_handedOver = name;
    const int shownBefore = Memo1->document()->revision();
    loadDocumentNamed(name);
    setCurrentFile(name);
    documentReplaced();
    announcePage(shownBefore);
}

void TMainForm::bringToFront(const QByteArray &activationToken)
{
    QWidget *window = AppHandle ? AppHandle : this;
    // On Wayland a window may take the focus only with the token that the launcher gave
    // the start that asked for it; Qt reads it from the environment when it activates.
    const bool useToken = !activationToken.isEmpty() &&
                          QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (useToken)
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    // A dialog that is open stays above its window and keeps the focus.
    QWidget *focus = QApplication::activeModalWidget();
    if (focus && focus != window)
        focus->raise();
    else
        focus = window;
    focus->activateWindow();
    if (useToken)
        qunsetenv("XDG_ACTIVATION_TOKEN");
    StartupNotification::complete(activationToken);
}

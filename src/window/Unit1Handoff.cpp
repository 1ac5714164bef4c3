// The main window's side of the instance handoff: the shared list, and taking over a
// page that a later start hands over.

#include "handoff/TPBShareMap.h"
#include "window/ByteTextEdit.h"
#include "window/GatedPrompts.h"
#include "window/StartupNotification.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QGuiApplication>

void TMainForm::createShareMap(TPBShareMap *given)
{
    if (given) {
        PBShareMap1 = given;
        PBShareMap1->setParent(this);
    } else {
        PBShareMap1 = new TPBShareMap(this);
        vorlin::handoff::configureShareMap(*PBShareMap1);
    }
    connect(PBShareMap1, &TPBShareMap::OnUpdate, this,
            [this] { runGuarded([this] { NewFile(); }); });
    PBShareMap1->loaded();
}

void TMainForm::reportHandoffTrouble()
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
    }
}

void TMainForm::reportHandoffFailure(const QString &message)
{
    qWarning("vorlin: %s", qPrintable(message));
    showError(message);
}

void TMainForm::NewFile()
{
    // Nothing changes the text under an open dialog or box (a Save As would write the
    // new page's text under the old page's name): the start waits until none is open,
    // once however many starts arrive meanwhile.
    if (m_handoffWaiting)
        return;
    m_handoffWaiting = true;
    m_gatedPrompts->whenNoneOpen([this] {
        m_handoffWaiting = false;
        runGuarded([this] { takeHandoff(); });
    });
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
    replaceDocument(name);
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

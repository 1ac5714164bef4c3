// The main window's side of the instance handoff: the shared list, the handoff check at
// start-up and taking over a file that a later start hands over.

#include "handoff/TPBShareMap.h"
#include "window/StartupNotification.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QtGlobal>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
// The current folder's name as the system gives it, bytes that need not be valid text.
QByteArray currentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

// The second start's current folder is not the running window's, so a relative name is
// made absolute here, where it was typed. Names are bytes throughout: one that is not
// valid text reaches the running window unchanged.
QByteArray handedOverName(const QByteArray &name)
{
    if (name.isEmpty() || name.startsWith('/'))
        return name;
    QByteArray relative = name;
    while (relative.startsWith("./"))
        relative.remove(0, 2);
    QByteArray folder = currentFolder();
    if (folder.isEmpty())
        return name;
    if (!folder.endsWith('/'))
        folder += '/';
    return folder + relative;
}
} // namespace

void TMainForm::configureShareMap(TPBShareMap &shareMap)
{
    shareMap.setObjectName(QStringLiteral("PBShareMap1"));
    shareMap.setMapName(QStringLiteral("PBShareMap-OIRCHSGOFAA"));
    shareMap.setMaxSize(4096);
    shareMap.setOpenMapWhen(TPBShareMap::omOnCreate);
    shareMap.setAutoSynchronize(true);
}

bool TMainForm::handOffFile(TPBShareMap &shareMap, const QByteArray &fileName,
                            const QByteArray &activationToken)
{
    shareMap.setActivationToken(activationToken);
    return shareMap.setIfDifferent(HandoffKey, handedOverName(fileName));
}

QString TMainForm::handoffFailureText(const std::exception &error)
{
    return QStringLiteral("The file could not be handed to the Vorlin window that is already "
                          "open (%1), so it opens in a new window")
        .arg(QString::fromLocal8Bit(error.what()));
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
    const QByteArray token = StartupNotification::handoffToken();
    try {
        // A window that takes no news does not come to the front: this start ends its
        // own launch then.
        if (!handOffFile(*PBShareMap1, commandLineFileName(), token))
            StartupNotification::complete(token);
    } catch (const std::exception &e) {
        // The file is not lost: this start carries on and shows it in a window of its own.
        reportHandoffFailure(handoffFailureText(e));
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
    // A start that arrives while an earlier one waits for the user (the save prompt, the
    // too-big message) is carried out once that one is done.
    if (m_handoffRunning) {
        m_handoffAgain = true;
        return;
    }
    const QScopedValueRollback running(m_handoffRunning, true);
    do {
        m_handoffAgain = false;
        runGuarded([this] { takeHandoff(); });
    } while (m_handoffAgain);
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
    // What the user typed is not dropped without asking. Cancel leaves everything as it
    // is, and a later start with the same name asks again.
    if (textEdited() && !askToSaveFirst(QStringLiteral("Save current file?")))
        return;
    m_handedOver = name;
    loadDocumentNamed(name);
    setCurrentFile(name);
    FileSaved = false;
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

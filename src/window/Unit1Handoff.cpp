// The main window's side of the instance handoff: the shared list, the handoff check at
// start-up and taking over a file that a later start hands over.

#include "handoff/TPBShareMap.h"
#include "window/StartupNotification.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QtGlobal>

namespace {
// The second start's current folder is not the running window's, so a relative name is
// made absolute here, where it was typed.
QString handedOverName(const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    QString relative = name;
    while (relative.startsWith(QLatin1String("./")))
        relative.remove(0, 2);
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + relative;
}
} // namespace

void TMainForm::createShareMap()
{
    PBShareMap1 = new TPBShareMap(this);
    PBShareMap1->setObjectName(QStringLiteral("PBShareMap1"));
    PBShareMap1->setMapName(QStringLiteral("PBShareMap-OIRCHSGOFAA"));
    PBShareMap1->setMaxSize(4096);
    PBShareMap1->setOpenMapWhen(TPBShareMap::omOnCreate);
    PBShareMap1->setAutoSynchronize(true);
    connect(PBShareMap1, &TPBShareMap::OnUpdate, this,
            [this] { runGuarded([this] { NewFile(); }); });
    PBShareMap1->loaded();
}

void TMainForm::handOff()
{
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
    PBShareMap1->setActivationToken(token);
    try {
        // A window that takes no news does not come to the front: this start ends its
        // own launch then.
        if (!PBShareMap1->setIfDifferent(HandoffKey, handedOverName(commandLineFile())))
            StartupNotification::complete(token);
    } catch (const std::exception &e) {
        // The file is not lost: this start carries on and shows it in a window of its own.
        reportHandoffFailure(
            QStringLiteral("The file could not be handed to the Vorlin window that is already "
                           "open (%1), so it opens in a new window")
                .arg(QString::fromLocal8Bit(e.what())));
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
    bringToFront(PBShareMap1->takeActivationToken());
    QString name = PBShareMap1->read(HandoffKey);
    loadDocument(name);
    // A start that handed over another name meanwhile wins.
    name = PBShareMap1->read(HandoffKey);
    CurrentFile = name;
    showCurrentFile();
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

// The About box: its make-up, where it appears, and that OK ends its modal showing.

#include "ScriptedPrompts.h"
#include "common/ChildProcesses.h"
#include "window/QtPrompts.h"
#include "window/Unit1.h"
#include "window/Unit2.h"

#include <QAction>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// Under a window manager the frame comes after the window is mapped; positions count
// only once it is there.
bool underWindowManager()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool framed(const QWidget &window)
{
    return window.frameGeometry() != window.geometry();
}

} // namespace

class AboutBoxTest : public QObject
{
    Q_OBJECT
private slots:
    void madeAsDesigned();
    void textsFitTheirPlaces();
    void placedBesideTheMainWindowEachTime();
    void noMinimiseOrMaximise();
    void placedAndFramedUnderAWindowManager();
    void okEndsTheModalShowing();
};

void AboutBoxTest::madeAsDesigned()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    TForm2 box(form, &form);

    QCOMPARE(box.windowTitle(), QStringLiteral("About Vorlin..."));
    QVERIFY(box.isWindow());
    // A box of one size, which the user cannot change.
    QCOMPARE(box.minimumSize(), box.size());
    QCOMPARE(box.maximumSize(), box.size());
    const Qt::WindowFlags flags = box.windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    for (Qt::WindowType absent : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        QVERIFY(!(flags & absent));
    QCOMPARE(box.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(box.font().pointSize(), 8);

    QCOMPARE(box.Label1->text(), QStringLiteral("VorlinMini 32-bit   HTML Stripper   Version 1.0"));
    QCOMPARE(box.Label1->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(box.Label1->font().pointSize(), 10);
    QVERIFY(box.Label1->font().bold());
    QVERIFY(!box.Label1->wordWrap());

    QVERIFY(!box.Label2->text().isEmpty());
    QVERIFY(box.Label2->wordWrap());

    QCOMPARE(box.Button1->text(), QStringLiteral("OK"));
    // The button and the version line lie inside the box, below the title, side by side.
    QVERIFY(box.rect().contains(box.Button1->geometry()));
    QVERIFY(box.rect().contains(box.Label2->geometry()));
    QVERIFY(box.Label2->y() >= box.Label1->y() + box.Label1->fontMetrics().height());
    QVERIFY(!box.Button1->geometry().intersects(box.Label2->geometry()));
    QVERIFY(box.isHidden());
}

void AboutBoxTest::textsFitTheirPlaces()
{
    // The box cannot grow, so a substitute font that is too wide would cut the texts off.
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    TForm2 box(form, &form);

    const QFontMetrics title(box.Label1->font());
    QVERIFY2(box.Label1->x() + title.horizontalAdvance(box.Label1->text()) <= box.width(),
             qPrintable(QFontInfo(box.Label1->font()).family()));
    QVERIFY(title.height() <= box.Label1->height());

    const QFontMetrics contact(box.Label2->font());
    const QRect needed = contact.boundingRect(QRect(QPoint(0, 0), box.Label2->size()),
                                              Qt::TextWordWrap, box.Label2->text());
    QVERIFY2(needed.width() <= box.Label2->width() && needed.height() <= box.Label2->height(),
             qPrintable(QStringLiteral("%1x%2").arg(needed.width()).arg(needed.height())));
}

void AboutBoxTest::placedBesideTheMainWindowEachTime()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    form.Form2 = new TForm2(form, &form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (underWindowManager())
        QVERIFY(QTest::qWaitFor([&form] { return framed(form); }, 10000));

    QPoint expected;
    QPoint shownAt;
    bool visible = false;
    prompts.onModal = [&](QDialog &dialog) {
        visible = dialog.isVisible();
        if (underWindowManager()) {
            // A wrong place shows in the comparison below.
            (void)QTest::qWaitFor(
                [&] { return framed(dialog) && dialog.frameGeometry().topLeft() == expected; },
                5000);
        }
        shownAt = dialog.frameGeometry().topLeft();
    };
    // The first showing counts most: under a window manager the box's frame is not
    // known until then.
    for (const QPoint mainAt : {QPoint(300, 200), QPoint(40, 420), QPoint(300, 200)}) {
        form.move(mainAt);
        QTRY_COMPARE_WITH_TIMEOUT(QPoint(form.Left(), form.Top()), mainAt, 10000);
        expected = mainAt + QPoint(10, 50);
        visible = false;
        form.About1->trigger();
        QVERIFY(visible);
        QCOMPARE(shownAt, expected);
        QVERIFY(form.Form2->isHidden());
    }
    QCOMPARE(prompts.count(QStringLiteral("modal")), 3);
    QCOMPARE(prompts.last(QStringLiteral("modal"))->caption, QStringLiteral("About Vorlin..."));
}

// What the window manager lets the user do with the box: move it, and neither
// minimise nor maximise it (minimising a modal box would hide the program with it).
void AboutBoxTest::noMinimiseOrMaximise()
{
    if (!underWindowManager())
        QSKIP("needs a window manager: run by placedAndFramedUnderAWindowManager");
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    form.Form2 = new TForm2(form, &form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QByteArray actions;
    bool titled = false;
    prompts.onModal = [&](QDialog &dialog) {
        // The window manager states what it allows once it manages the window.
        const auto allowed = [&] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), QString::number(dialog.winId()),
                         QStringLiteral("_NET_WM_ALLOWED_ACTIONS")});
            xprop.waitForFinished(10000);
            actions = xprop.readAllStandardOutput();
            return actions.contains("_NET_WM_ACTION_MOVE");
        };
        (void)QTest::qWaitFor(allowed, 10000);
        (void)QTest::qWaitFor([&] { return framed(dialog); }, 5000);
        // A title bar, not a thin border only.
        titled = dialog.geometry().top() - dialog.frameGeometry().top() > 5;
    };
    form.About1->trigger();

    QVERIFY2(actions.contains("_NET_WM_ACTION_MOVE"), actions.constData());
    QVERIFY2(!actions.contains("_NET_WM_ACTION_MINIMIZE"), actions.constData());
    QVERIFY2(!actions.contains("_NET_WM_ACTION_MAXIMIZE"), actions.constData());
    QVERIFY2(!actions.contains("_NET_WM_ACTION_RESIZE"), actions.constData());
    QVERIFY(titled);
}

void AboutBoxTest::placedAndFramedUnderAWindowManager()
{
    // The placement and the title bar's buttons on a real X server with a window manager
    // that frames the windows, run by this program in a child process on a private
    // display.
    if (underWindowManager())
        QSKIP("this is the child's own run");
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xvfb.isEmpty() || openbox.isEmpty() || xprop.isEmpty())
        QSKIP("Xvfb, openbox and xprop are needed (scripts/deps.sh installs them)");

    QProcess server;
    QProcess manager;
    const auto stopAll = qScopeGuard([&] {
        stopProcess(manager, 5000);
        stopProcess(server, 5000);
    });
    // Xvfb picks a free display and writes its number to the given descriptor.
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor(
        [&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 30000));
    const QString display = QLatin1Char(':') + QString::fromLatin1(server.readLine()).trimmed();
    QVERIFY2(display.size() > 1, "Xvfb gave no display number");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    manager.setProcessEnvironment(env);
    manager.start(openbox, {});
    QVERIFY(manager.waitForStarted(10000));
    // The window manager is ready once it has announced itself on the root window.
    const auto managerReady = [&] {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return probe.waitForFinished(10000) && probe.readAllStandardOutput().contains("window id");
    };
    QVERIFY(QTest::qWaitFor(managerReady, 30000));

    QProcess child;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // libxkbcommon-x11 hands strndup a length past the end of a terminated string, which
    // is legal; strict string checks would report it as an overflow in the xcb start-up.
    if (env.contains(QStringLiteral("ASAN_OPTIONS"))) {
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":strict_string_checks=0"));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("placedBesideTheMainWindowEachTime"),
                 QStringLiteral("noMinimiseOrMaximise")});
    const auto stopChild = qScopeGuard([&] { stopProcess(child, 5000); });
    QVERIFY(child.waitForStarted(10000));
    const bool finished = child.waitForFinished(120000);
    const QByteArray output = child.readAll();
    QVERIFY2(finished, output.constData());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
}

void AboutBoxTest::okEndsTheModalShowing()
{
    QtPrompts prompts;
    TMainForm form(prompts);
    form.Form2 = new TForm2(form, &form);
    TForm2 *box = form.Form2;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    bool modal = false;
    QTimer::singleShot(0, box, [&] {
        modal = box->isVisible() && box->isModal();
        QTest::mouseClick(box->Button1, Qt::LeftButton);
    });
    // Rescue: a box still open after this long fails the test instead of hanging it.
    bool rescued = false;
    QTimer::singleShot(30000, box, [&] {
        rescued = true;
        box->reject();
    });
    form.About1->trigger();

    QVERIFY(!rescued);
    QVERIFY(modal);
    QCOMPARE(box->result(), int(QDialog::Accepted));
    QVERIFY(box->isHidden());
}

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"

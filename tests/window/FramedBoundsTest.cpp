// The window's bounds under a real window manager, which frames the window only after
// it is shown: the outer frame must be exactly what the settings say, and come back
// unchanged at close, run after run. The save prompt's frame goes to its point likewise.

#include "FormFixture.h"
#include "XServer.h"
#include "window/QtPrompts.h"

#include <QApplication>
#include <QScreen>

class FramedBoundsTest : public QObject
{
    Q_OBJECT
public:
    FramedBoundsTest(const XServer &x, const QString &skipReason) : m_x(x), m_skipReason(skipReason)
    {
    }

private slots:
    void init();
    void boundsAreTheOuterFrame_data();
    void boundsAreTheOuterFrame();
    void savePromptFrameAtItsPoint_data();
    void savePromptFrameAtItsPoint();

private:
    const XServer &m_x;
    QString m_skipReason;
};

void FramedBoundsTest::init()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no X server with a window manager: ") + m_skipReason));
}

void FramedBoundsTest::boundsAreTheOuterFrame_data()
{
    QTest::addColumn<QRect>("bounds");

    QTest::newRow("defaults") << QRect(20, 50, 580, 370);
    QTest::newRow("design size") << QRect(201, 108, 544, 375);
    QTest::newRow("small") << QRect(300, 200, 400, 300);
}

void FramedBoundsTest::boundsAreTheOuterFrame()
{
    QFETCH(QRect, bounds);
    const QByteArray keys = QStringLiteral("Left=%1\r\nTop=%2\r\nWidth=%3\r\nHeight=%4\r\n")
                                .arg(bounds.x())
                                .arg(bounds.y())
                                .arg(bounds.width())
                                .arg(bounds.height())
                                .toLatin1();
    QByteArray ini = "[Vorlin]\r\n" + keys;
    FormFixture f;
    for (int run = 0; run < 3; ++run) {
        QVERIFY(f.start(&ini));
        TMainForm &form = *f.form;
        // Framed: the window manager's decorations surround the text area.
        QTRY_VERIFY_WITH_TIMEOUT(form.frameGeometry().height() > form.geometry().height(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(form.frameGeometry(), bounds, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.frameOf(form.winId()), bounds, 30000);
        QVERIFY(form.close());
        ini = FormFixture::readAll(f.iniPath());
        QVERIFY2(ini.startsWith("[Vorlin]\r\n" + keys), ini.constData());
    }
}

void FramedBoundsTest::savePromptFrameAtItsPoint_data()
{
    QTest::addColumn<QPoint>("asked");
    QTest::addColumn<bool>("withParent");
    // Every other showing, the window manager is busy as the box appears.
    QTest::addColumn<bool>("busyWindowManager");

    QTest::newRow("both applied") << QPoint(160, 185) << true << false;
    QTest::newRow("negative x centred on the screen") << QPoint(-400, 185) << true << false;
    QTest::newRow("negative y centred on the screen") << QPoint(160, -30) << true << false;
    QTest::newRow("no parent, both applied") << QPoint(300, 40) << false << false;
    QTest::newRow("no parent, both negative") << QPoint(-1, -1) << false << false;
    QTest::newRow("busy window manager") << QPoint(160, -30) << true << true;
    QTest::newRow("busy window manager, no parent") << QPoint(-1, 40) << false << true;
}

void FramedBoundsTest::savePromptFrameAtItsPoint()
{
    QFETCH(QPoint, asked);
    QFETCH(bool, withParent);
    QFETCH(bool, busyWindowManager);
    FormFixture f;
    QVERIFY(f.start());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto box = QtPrompts::buildSavePrompt(withParent ? f.form.get() : nullptr,
                                          QStringLiteral("Save current file?"), asked);
    // Whether the window manager frames the box before or after Qt has placed it varies
    // from one showing to the next, so the box is shown many times over.
    for (int showing = 0; showing < 16; ++showing) {
        const bool busy = busyWindowManager && showing % 2 == 0;
        m_x.holdWindowManager(busy);
        box->show();
        m_x.holdWindowManager(false);
        // Where the frame belongs for the frame's size (a box may change its size once
        // shown, and is centred anew).
        const auto expectedFor = [&](const QRect &frame) {
            return QPoint(
                asked.x() >= 0 ? asked.x() : screen.x() + (screen.width() - frame.width()) / 2,
                asked.y() >= 0 ? asked.y() : screen.y() + (screen.height() - frame.height()) / 2);
        };
        QRect frame;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (frame = m_x.frameOf(box->winId()),
             frame.height() > box->geometry().height() && frame.topLeft() == expectedFor(frame)),
            qPrintable(QStringLiteral("showing %1: frame %2,%3 %4x%5 for the box's %6x%7")
                           .arg(showing)
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height())
                           .arg(box->width())
                           .arg(box->height())),
            30000);
        // Qt's own idea of the frame agrees, so that a box placed from it lands there too.
        QTRY_COMPARE_WITH_TIMEOUT(box->frameGeometry(), m_x.frameOf(box->winId()), 30000);
        box->hide();
    }
}

int main(int argc, char *argv[])
{
    XServer x;
    QString skipReason;
    if (x.start()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", x.display());
    } else {
        skipReason = x.error();
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        FramedBoundsTest test(x, skipReason);
        result = QTest::qExec(&test, argc, argv);
    }
    x.stop();
    return result;
}

#include "FramedBoundsTest.moc"

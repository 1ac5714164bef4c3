// The first start opens the shared list before it builds its application object (the
// window's start does that only once it knows no window runs). A later start that comes in
// meanwhile must still be heard: it waits in the socket's queue until the holder serves,
// and the holder's update must reach the window once its event loop runs.
//
// This program therefore opens the holder in main(), before the QCoreApplication exists.

#include "handoff/TPBShareMap.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <future>
#include <memory>

namespace {
std::unique_ptr<TPBShareMap> newMap()
{
    auto map = std::make_unique<TPBShareMap>();
    map->setMapName(QStringLiteral("PBShareMap-before-app"));
    map->setOpenMapWhen(TPBShareMap::omOnCreate);
    map->setTimeouts(3000, 5000, 5000);
    return map;
}
} // namespace

class TestHolderBeforeApp : public QObject
{
    Q_OBJECT
public:
    explicit TestHolderBeforeApp(std::unique_ptr<TPBShareMap> holder) : m_holder(std::move(holder))
    {
    }

private slots:
    void laterStartIsHeardOnceTheHolderServes();

private:
    std::unique_ptr<TPBShareMap> m_holder;
};

void TestHolderBeforeApp::laterStartIsHeardOnceTheHolderServes()
{
    QVERIFY2(m_holder->openError().isEmpty(), qPrintable(m_holder->openError()));
    QVERIFY(m_holder->isHolder());
    QSignalSpy updates(m_holder.get(), &TPBShareMap::OnUpdate);

    // A later start hands its page over while the holder does not serve yet: it waits.
    auto later = std::async(std::launch::async, [] {
        auto map = newMap();
        map->loaded();
        if (!map->alreadyRunning())
            return QStringLiteral("found no holder: %1").arg(map->openError());
        try {
            return map->setIfDifferent(QString(), QByteArray("/w/page.htm"))
                       ? QString()
                       : QStringLiteral("the list did not change");
        } catch (const std::exception &e) {
            return QString::fromLocal8Bit(e.what());
        }
    });
    QCOMPARE(later.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    QCOMPARE(updates.count(), 0);

    // The window has been built: the holder serves, and the update reaches it.
    m_holder->loaded();
    QCOMPARE(later.get(), QString());
    QTRY_COMPARE(updates.count(), 1);
    QCOMPARE(m_holder->read(QString()), QByteArray("/w/page.htm"));
}

int main(int argc, char *argv[])
{
    QTemporaryDir run;
    if (!run.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
    std::unique_ptr<TPBShareMap> holder = newMap();
    holder->loaded();

    QCoreApplication app(argc, argv);
    TestHolderBeforeApp test(std::move(holder));
    return QTest::qExec(&test, argc, argv);
}

#include "HolderBeforeAppTest.moc"

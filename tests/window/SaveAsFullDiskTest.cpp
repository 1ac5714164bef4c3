// Save As over a file on a disk with no room for one file more, driven through the menu as
// the user drives it: the error is shown, and the old file is left exactly as it was.

#include "FormFixture.h"
#include "common/SmallFileSystem.h"
#include "window/ByteTextEdit.h"

#include <QAction>
#include <QDir>

class SaveAsFullDiskTest : public QObject
{
    Q_OBJECT
private slots:
    void saveAsOnFullDiskKeepsOldFile();
};

void SaveAsFullDiskTest::saveAsOnFullDiskKeepsOldFile()
{
    FormFixture f;
    QVERIFY(f.start());
    SmallFileSystem disk;
    if (!disk.mount(f.path(QStringLiteral("disk")), 8))
        QSKIP(qPrintable(disk.error()));
    const QString target = QFile::decodeName(disk.path()) + QStringLiteral("/page.txt");
    QByteArray old = "The old text\r\n";
    old += QByteArray(6000, '\xe9');
    QVERIFY(FormFixture::writeAll(target, old));
    QVERIFY(disk.fillSpace());
    QVERIFY(disk.fillInodes());
    const QDir folder(QFile::decodeName(disk.path()));
    const QStringList before = folder.entryList(QDir::Files);
    f.form->Memo1->setBytes(std::string(12000, 'n'));
    f.prompts.saveFileAnswers.push_back(target);

    f.form->Save1->trigger();

    QCOMPARE(f.prompts.kinds().last(), QStringLiteral("error"));
    QCOMPARE(f.prompts.last(QStringLiteral("error"))->message,
             QStringLiteral("Cannot create file %1.").arg(target));
    QVERIFY(!f.form->FileSaved);
    QCOMPARE(FormFixture::readAll(target), old);
    QCOMPARE(folder.entryList(QDir::Files), before);
}

QTEST_MAIN(SaveAsFullDiskTest)
#include "SaveAsFullDiskTest.moc"

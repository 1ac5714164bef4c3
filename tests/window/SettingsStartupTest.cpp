// The settings applied at start-up and written at close, through the window itself.

#include "FormFixture.h"
#include "window/ByteTextEdit.h"

#include <QAction>
#include <QToolButton>

// Drives a real form from the bytes of a settings file and checks both directions: what the form
// takes from the file at start, and what the file holds after the form closes. The `_data`
// functions supply rows to the test of the same name, which builds a fresh `FormFixture` for each
// row, so rows share no form. The start-up test compares the form's fields and then its shown
// frame, while the closing tests compare the file byte for byte. The last pair feeds in limits of
// the integer range and asks only that the form starts, shows and closes without a prompt.
class SettingsStartupTest : public QObject
{
    Q_OBJECT
private slots:
    void appliedAtStartup_data();
    void appliedAtStartup();
    void writtenAtClose_data();
    void writtenAtClose();
    void boundsDoNotDriftAcrossRuns();
    void extremeValuesStillStart_data();
    void extremeValuesStillStart();
};

void SettingsStartupTest::appliedAtStartup_data()
{
    QTest::addColumn<QByteArray>("ini"); // "-" for no file
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("flat");

    // Left, top, width and height, in the order of the `QRect` constructor. A row that sets one
    // key expects the other three to stay at these values.
    const QRect defaults(20, 50, 580, 370);
    QTest::newRow("no file") << QByteArray("-") << defaults << "Courier New" << 9 << false;
    QTest::newRow("no section") << QByteArray("[Other]\r\nLeft=1\r\n") << defaults << "Courier New"
                                << 9 << false;
    QTest::newRow("every key")
        << QByteArray("[Vorlin]\r\nLeft=100\r\nTop=120\r\nWidth=600\r\nHeight=400\r\n"
                      "Font=DejaVu Sans Mono\r\nSize=12\r\nToolbar=1\r\n")
        << QRect(100, 120, 600, 400) << "DejaVu Sans Mono" << 12 << true;
    // Hexadecimal is accepted: 0x20 is 32, and only the left edge moves.
    QTest::newRow("hex left") << QByteArray("[Vorlin]\r\nLeft=0x20\r\n") << QRect(32, 50, 580, 370)
                              << "Courier New" << 9 << false;
    QTest::newRow("junk left") << QByteArray("[Vorlin]\r\nLeft=abc\r\n") << defaults
                               << "Courier New" << 9 << false;
    // The key is in lower case here, so this row also checks that key names match whatever their
    // case.
    QTest::newRow("negative left, applied as read")
        << QByteArray("[Vorlin]\r\nleft=-40\r\n") << QRect(-40, 50, 580, 370) << "Courier New" << 9
        << false;
    QTest::newRow("toolbar 2 is flat")
        << QByteArray("[Vorlin]\r\nToolbar=2\r\n") << defaults << "Courier New" << 9 << true;
    // An empty value is not the same as a missing key: without the key the font becomes Courier
    // New, with an empty one the form keeps MS Sans Serif.
    QTest::newRow("empty font keeps the window's")
        << QByteArray("[Vorlin]\r\nFont=\r\n") << defaults << "MS Sans Serif" << 9 << false;
    QTest::newRow("font name cut at 31 characters")
        << QByteArray("[Vorlin]\r\nFont=A font with a name of forty characters\r\n") << defaults
        << "A font with a name of forty cha" << 9 << false;
    QTest::newRow("quoted font") << QByteArray("[Vorlin]\r\nFont=\"Liberation Mono\"\r\n")
                                 << defaults << "Liberation Mono" << 9 << false;
    // Two fallbacks are told apart here: a missing Size gives 9, while a size that is refused
    // leaves the 8 the form already had.
    QTest::newRow("size 0 keeps the window's")
        << QByteArray("[Vorlin]\r\nSize=0\r\n") << defaults << "Courier New" << 8 << false;
    QTest::newRow("size -3 keeps the window's")
        << QByteArray("[Vorlin]\r\nSize=-3\r\n") << defaults << "Courier New" << 8 << false;
    // At 72 points to the inch, 720 points are ten inches. This row and the next pin the limit
    // from both sides: 720 is applied, 721 falls back to 8.
    QTest::newRow("largest size shown: ten inches")
        << QByteArray("[Vorlin]\r\nSize=720\r\n") << defaults << "Courier New" << 720 << false;
    QTest::newRow("size beyond ten inches keeps the window's")
        << QByteArray("[Vorlin]\r\nSize=721\r\n") << defaults << "Courier New" << 8 << false;
    QTest::newRow("largest integer size keeps the window's")
        << QByteArray("[Vorlin]\r\nSize=2147483647\r\n") << defaults << "Courier New" << 8 << false;
}

void SettingsStartupTest::appliedAtStartup()
{
    QFETCH(QByteArray, ini);
    QFETCH(QRect, bounds);
    QFETCH(QString, font);
    QFETCH(int, size);
    QFETCH(bool, flat);

    FormFixture f;
    // A null pointer stands for no file at all, which is a different case from a file without the
    // section.
    QVERIFY(f.start(ini == "-" ? nullptr : &ini, false));
    TMainForm &form = *f.form;
    QCOMPARE(form.IniPath, f.iniPath());
    QCOMPARE(QRect(form.Left(), form.Top(), form.Width(), form.Height()), bounds);
    QCOMPARE(form.Memo1->font().family(), font);
    QCOMPARE(form.Memo1->font().pointSize(), size);
    QCOMPARE(form.FlatToolbar, flat);
    QCOMPARE(form.ClassicToolbar1->isChecked(), !flat);
    QCOMPARE(form.SpeedButton1->autoRaise(), flat);

    QVERIFY(f.prompts.asked.empty());
    // Where a window partly off the screen ends up once shown is the platform's affair.
    if (bounds.left() < 0)
        return;
    // Shown, the window's outer frame has exactly those bounds.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The frame can reach its final place some time after the window is exposed, so the comparison
    // is retried.
    QTRY_COMPARE(form.frameGeometry(), bounds);
}

void SettingsStartupTest::writtenAtClose_data()
{
    QTest::addColumn<QByteArray>("before"); // "-" for no file
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no file: created with every key")
        << QByteArray("-")
        << QByteArray("[Vorlin]\r\nLeft=20\r\nTop=50\r\nWidth=580\r\nHeight=370\r\n"
                      "Font=Courier New\r\nSize=9\r\nToolbar=0\r\n");
    // Values come back normalised in their old places: 0x20 as 32, "Top = 60 " without its spaces,
    // Toolbar 2 as 1, the empty font as the one in use. Width, Height and Size were missing and go
    // after the section's last key, before the blank line. Left=1 under [Other] stays, as it
    // belongs to another section.
    QTest::newRow("values read come back, other lines kept")
        << QByteArray("; my settings\r\n[Other]\r\nLeft=1\r\n\r\n[vorlin]\r\nLEFT=0x20\r\n"
                      "Top = 60 \r\n; a comment\r\nToolbar=2\r\nFont=\r\n\r\n[Tail]\r\nx=y\r\n")
        << QByteArray("; my settings\r\n[Other]\r\nLeft=1\r\n\r\n[vorlin]\r\nLEFT=32\r\n"
                      "Top=60\r\n; a comment\r\nToolbar=1\r\nFont=MS Sans Serif\r\nWidth=580\r\n"
                      "Height=370\r\nSize=9\r\n\r\n[Tail]\r\nx=y\r\n");
    QTest::newRow("a size no font shows is not written back")
        << QByteArray("[Vorlin]\r\nSize=2147483647\r\n")
        << QByteArray("[Vorlin]\r\nSize=8\r\nLeft=20\r\nTop=50\r\nWidth=580\r\nHeight=370\r\n"
                      "Font=Courier New\r\nToolbar=0\r\n");
}

void SettingsStartupTest::writtenAtClose()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    FormFixture f;
    QVERIFY(f.start(before == "-" ? nullptr : &before));
    QVERIFY(f.form->close());
    // An exact comparison, so line ends, key order and the spelling of existing keys count too.
    QCOMPARE(FormFixture::readAll(f.iniPath()), after);
}

void SettingsStartupTest::boundsDoNotDriftAcrossRuns()
{
    const QByteArray first = "[Vorlin]\r\nLeft=33\r\nTop=44\r\nWidth=555\r\nHeight=333\r\n";
    FormFixture f;
    QVERIFY(f.start(&first));
    QVERIFY(f.form->close());
    const QByteArray written = FormFixture::readAll(f.iniPath());
    // The four keys given must come back unchanged at the head of the file, with the missing ones
    // added after them.
    QVERIFY(written.startsWith(first));
    // Each run starts from the same bytes and must write them again. A frame offset added on
    // reading or writing would show as a changed Left or Top.
    for (int run = 0; run < 2; ++run) {
        QVERIFY(f.start(&written));
        QVERIFY(f.form->close());
        QCOMPARE(FormFixture::readAll(f.iniPath()), written);
    }
}

void SettingsStartupTest::extremeValuesStillStart_data()
{
    QTest::addColumn<QByteArray>("ini");

    // The largest 32-bit int: adding any positive width or height to it no longer fits in an int.
    QTest::newRow("largest left and top")
        << QByteArray("[Vorlin]\r\nLeft=2147483647\r\nTop=2147483647\r\n");
    QTest::newRow("smallest left and top")
        << QByteArray("[Vorlin]\r\nLeft=-2147483648\r\nTop=-2147483648\r\n");
    // Both values are the same number, once in decimal and once in hexadecimal.
    QTest::newRow("largest size") << QByteArray(
        "[Vorlin]\r\nWidth=2147483647\r\nHeight=0x7FFFFFFF\r\n");
    QTest::newRow("smallest size")
        << QByteArray("[Vorlin]\r\nWidth=-2147483648\r\nHeight=-2147483648\r\n");
    QTest::newRow("huge font size") << QByteArray("[Vorlin]\r\nSize=2147483647\r\n");
}

// Whatever the settings file says, the window starts, shows its text, and closes.
void SettingsStartupTest::extremeValuesStillStart()
{
    QFETCH(QByteArray, ini);

    FormFixture f;
    QVERIFY(f.start(&ini, false));
    f.form->Memo1->setBytes("Some text\r\n");
    f.saveAs();
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QCoreApplication::processEvents();
    QVERIFY(f.form->close());
    // Covers the whole run, from start to close, so a prompt raised at any point fails the row.
    QVERIFY(f.prompts.asked.empty());
}

QTEST_MAIN(SettingsStartupTest)
#include "SettingsStartupTest.moc"

// The printing module is opened on the first Print: one that is missing, is not a module or
// belongs to another build is an error box naming it, the window carries on, and the next
// Print opens the module once it is there.

#include "window/PrintModule.h"

#include "FormFixture.h"
#include "window/ByteTextEdit.h"

#include <QAction>
#include <QObject>
#include <QTest>

class PrintModuleTest : public QObject
{
    Q_OBJECT
private slots:
    void unusableModuleIsReportedOnPrint_data();
    void unusableModuleIsReportedOnPrint();
    void printWorksOnceTheModuleIsThere();

private:
    FormFixture m_f;
};

void PrintModuleTest::unusableModuleIsReportedOnPrint_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/vorlin-print.so")
                             << QStringLiteral("cannot be loaded: ");
    QTest::newRow("not a shared object")
        << QStringLiteral(VORLIN_SOURCE_DIR "/README.md") << QStringLiteral("cannot be loaded: ");
    QTest::newRow("a library without the entry")
        << QStringLiteral(CUPS_STAND_IN) << QStringLiteral("is not a printing module");
    QTest::newRow("another build") << QStringLiteral(PRINT_MODULE_STAND_IN)
                                   << QStringLiteral("belongs to another version of the program");
}

void PrintModuleTest::unusableModuleIsReportedOnPrint()
{
    QFETCH(QString, module);
    QFETCH(QString, reason);
    if (!m_f.form) {
        QVERIFY(m_f.start());
        m_f.form->Memo1->setPlainText(QStringLiteral("Some text"));
        QVERIFY(m_f.form->print1->isEnabled());
    }
    m_f.prompts.asked.clear();
    vorlin::setPrintModuleFile(module);

    m_f.form->print1->trigger();

    QCOMPARE(m_f.prompts.kinds(), QStringList{QStringLiteral("error")});
    const QString message = m_f.prompts.asked.front().message;
    QVERIFY2(message.startsWith(QStringLiteral("Printing is not available: its module ") + module +
                                QLatin1Char(' ') + reason),
             qPrintable(message));
    QVERIFY(m_f.form->isVisible());
}

void PrintModuleTest::printWorksOnceTheModuleIsThere()
{
    QVERIFY(m_f.form);
    m_f.prompts.asked.clear();
    vorlin::setPrintModuleFile(QStringLiteral(VORLIN_PRINT_MODULE_FILE));
    m_f.prompts.printAnswers.push_back(false);

    m_f.form->print1->trigger();

    QCOMPARE(m_f.prompts.kinds(), QStringList{QStringLiteral("print")});
}

QTEST_MAIN(PrintModuleTest)
#include "PrintModuleTest.moc"

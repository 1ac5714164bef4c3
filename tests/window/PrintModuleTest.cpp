// The printing module is opened on the first Print: one that is missing, is not a module or
// belongs to another build is an error box naming it, the window carries on, and the next
// Print opens the module once it is there. (Once open, the module stays the one used: the
// unusable ones come first.)

#include "window/PrintModule.h"

#include "FormFixture.h"
#include "window/ByteTextEdit.h"

#include <QAction>
#include <QObject>
#include <QTest>
#include <dlfcn.h>

class PrintModuleTest : public QObject
{
    Q_OBJECT
private slots:
    void unusableModuleIsReportedOnPrint_data();
    void unusableModuleIsReportedOnPrint();
    void printWorksOnceTheModuleIsThere();
    void moduleAnswersOnlyItsOwnBuild();

private:
    // The window, shown and holding a text, so that Print is enabled.
    bool startWindow();

    FormFixture m_f;
};

bool PrintModuleTest::startWindow()
{
    if (m_f.form)
        return true;
    if (!m_f.start())
        return false;
    m_f.form->Memo1->setPlainText(QStringLiteral("Some text"));
    return m_f.form->print1->isEnabled();
}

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
    QVERIFY(startWindow());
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
    QVERIFY(startWindow());
    m_f.prompts.asked.clear();
    vorlin::setPrintModuleFile(QStringLiteral(VORLIN_PRINT_MODULE_FILE));
    m_f.prompts.printAnswers.push_back(false);

    m_f.form->print1->trigger();

    QCOMPARE(m_f.prompts.kinds(), QStringList{QStringLiteral("print")});
}

// The module's entry point takes the program's own build only: a program of another
// version, another Qt or other classes between the two gets nothing.
void PrintModuleTest::moduleAnswersOnlyItsOwnBuild()
{
    void *handle = dlopen(VORLIN_PRINT_MODULE_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    QVERIFY2(handle, dlerror());
    const auto entry =
        reinterpret_cast<VorlinPrintModuleEntry>(dlsym(handle, VORLIN_PRINT_MODULE_ENTRY));
    QVERIFY(entry);
    QVERIFY(entry(VORLIN_PRINT_MODULE_BUILD));
    for (const char *other : {VORLIN_VERSION "/" QT_VERSION_STR "/1",
                              "0.9/" QT_VERSION_STR "/" VORLIN_PRINT_INTERFACE_VERSION,
                              VORLIN_VERSION "/6.0.0/" VORLIN_PRINT_INTERFACE_VERSION, ""})
        QVERIFY2(!entry(other), other);
    QVERIFY(!entry(nullptr));
}

QTEST_MAIN(PrintModuleTest)
#include "PrintModuleTest.moc"

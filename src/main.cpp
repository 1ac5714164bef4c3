// Vorlin: shows the text of a web page without its tags.

#include "window/QtPrompts.h"
#include "window/Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QtPrompts prompts;
    TMainForm MainForm(prompts);
    MainForm.setCommandLine(QCoreApplication::arguments());
    MainForm.runGuarded([&MainForm] { MainForm.FormCreate(); });
    if (MainForm.terminateRequested())
        return 0;
    MainForm.show();
    return app.exec();
}

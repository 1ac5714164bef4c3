// The floor for start-up timing: the least a Qt Widgets program with a text area, a menu
// bar, a toolbar and a status bar does before its first paint.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."));
    window.menuBar()->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("Cu&t"));
    QToolBar *bar = window.addToolBar(QStringLiteral("tools"));
    bar->addAction(QStringLiteral("Open"));
    auto *edit = new QPlainTextEdit(&window);
    edit->setPlainText(QStringLiteral("text"));
    window.setCentralWidget(edit);
    window.statusBar()->showMessage(QStringLiteral("ready"));
    window.resize(580, 370);
    window.show();
    return app.exec();
}

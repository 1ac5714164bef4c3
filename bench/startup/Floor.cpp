// The floor for start-up timing: the least a Qt Widgets program with a text area, a menu
// bar, a toolbar and a status bar does before its first paint.
//
// Given a text file, it shows that text instead of one word, in the fonts the program
// shows a page in: what showing the page costs any program, beside what the program adds.

#include <QApplication>
#include <QFile>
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
    QString text = QStringLiteral("text");
    if (argc > 1) {
        QFile page(QFile::decodeName(argv[1]));
        if (!page.open(QIODevice::ReadOnly))
            return 2;
        text = QString::fromUtf8(page.readAll());
        window.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    }
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."));
    window.menuBar()->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("Cu&t"));
    QToolBar *bar = window.addToolBar(QStringLiteral("tools"));
    bar->addAction(QStringLiteral("Open"));
    auto *edit = new QPlainTextEdit(&window);
    if (argc > 1) {
        QFont font(QStringLiteral("Courier New"), 9);
        font.setStyleHint(QFont::TypeWriter);
        edit->setFont(font);
    }
    edit->setPlainText(text);
    window.setCentralWidget(edit);
    window.statusBar()->showMessage(QStringLiteral("ready"));
    window.resize(580, 370);
    window.show();
    return app.exec();
}

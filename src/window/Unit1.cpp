#include "window/Unit1.h"

#include "base/Error.h"
#include "recovery/RecoveryCopy.h"
#include "settings/WindowBounds.h"
#include "text/ShownText.h"
#include "text/TextLoader.h"
#include "window/AppTitle.h"
#include "window/ByteTextEdit.h"
#include "window/GatedPrompts.h"
#include "window/PrintModule.h"
#include "window/Prompts.h"
#include "window/SecondStart.h"
#include "window/ToolbarIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

// The first entry lists ".html" pages too, as "*.htm" did where this list comes from.
const QString TMainForm::OpenFilter = QStringLiteral(
    "HTM file    (*.htm)|*.htm;*.html|HTML file  (*.html)|*.html|Text file       (*.txt)|*.txt|"
    "Any file          (*.*)|*.*");

namespace {
// Panel4 only draws a line between buttons: a screen reader hears it as a separator, as
// it hears the menus' separators, rather than as an empty frame.
QAccessibleInterface *separatorPanel(const QString &className, QObject *object)
{
    if (className == QLatin1String("QFrame") && object->objectName() == QLatin1String("Panel4"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Separator);
    return nullptr;
}

constexpr int DesignLeft = 201;
constexpr int DesignTop = 108;
constexpr int DesignWidth = 544;
constexpr int DesignHeight = 375;
constexpr int StatusPanelWidth = 400;
constexpr QSize SpeedButtonSize(25, 22);

// A file name as the status bar shows it: on one line, each control character (a newline
// in the name, say) as the visible symbol that stands for it.
QString shownFileName(const QString &name)
{
    QString shown = name;
    for (QChar &c : shown) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return shown;
}
} // namespace

TMainForm::TMainForm(Prompts &prompts, QWidget *parent) : TMainForm(prompts, nullptr, parent) {}

TMainForm::TMainForm(Prompts &prompts, TPBShareMap *shareMap, QWidget *parent)
    : QMainWindow(parent), m_gatedPrompts(std::make_unique<GatedPrompts>(prompts)),
      m_prompts(*m_gatedPrompts)
{
    setWindowTitle(QStringLiteral("Vorlin"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    createMenus();
    createMenuAccess();
    createPrinting();
    createToolBar();
    createTextArea();
    createStatusBar();
    createEditCommands();
    connectFileCommands();
    createRecovery();
    createShareMap(shareMap);
    setBounds(DesignLeft, DesignTop, DesignWidth, DesignHeight);
}

TMainForm::~TMainForm()
{
    releaseRecovery();
}

void TMainForm::createMenus()
{
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    Open1 = File1->addAction(QStringLiteral("&Open..."));
    Save1 = File1->addAction(QStringLiteral("Save &As..."));
    N1 = File1->addSeparator();
    print1 = File1->addAction(QStringLiteral("&Print..."));
    N2 = File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("E&xit"));
    connect(File1, &QMenu::aboutToShow, this, [this] { runGuarded([this] { File1Click(); }); });

    Edit1 = menuBar()->addMenu(QStringLiteral("&Edit"));
    Cut1 = Edit1->addAction(QStringLiteral("Cu&t"));
    Cut1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy1 = Edit1->addAction(QStringLiteral("&Copy"));
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste1 = Edit1->addAction(QStringLiteral("&Paste"));
    Paste1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    Delete1 = Edit1->addAction(QStringLiteral("&Delete"));
    Delete1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    N3 = Edit1->addSeparator();
    SelectAll1 = Edit1->addAction(QStringLiteral("Select All"));

    Tools1 = menuBar()->addMenu(QStringLiteral("&Options"));
    Font1 = Tools1->addAction(QStringLiteral("&Font..."));
    N4 = Tools1->addSeparator();
    ClassicToolbar1 = Tools1->addAction(QStringLiteral("'Classic'  Toolbar"));
    ClassicToolbar1->setCheckable(true);

    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    About1 = Help1->addAction(QStringLiteral("&About..."));

    // An open menu is announced by its own name, which Qt leaves empty.
    for (QMenu *menu : {File1, Edit1, Tools1, Help1})
        menu->setAccessibleName(QString(menu->title()).remove(QLatin1Char('&')));
}

void TMainForm::connectCommand(QAction *action, void (TMainForm::*handler)())
{
    connect(action, &QAction::triggered, this,
            [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
}

QToolButton *TMainForm::addSpeedButton(const QString &hint, const QIcon &icon,
                                       void (TMainForm::*handler)())
{
    auto *button = new QToolButton(ToolBar1);
    button->setToolTip(hint);
    // The button shows only a picture: without a name a screen reader says just "button".
    button->setAccessibleName(hint);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(SpeedButtonSize);
    button->setFocusPolicy(Qt::NoFocus);
    // The handler performs the menu item's click; a disabled item does nothing.
    connect(button, &QToolButton::clicked, this,
            [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
    ToolBar1->addWidget(button);
    return button;
}

void TMainForm::createToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->toggleViewAction()->setEnabled(false);
    SpeedButton1 = addSpeedButton(QStringLiteral("Open New File"), toolbarIcon(ToolbarGlyph::Open),
                                  &TMainForm::SpeedButton1Click);
    SpeedButton2 = addSpeedButton(QStringLiteral("Save File"), toolbarIcon(ToolbarGlyph::Save),
                                  &TMainForm::SpeedButton2Click);
    SpeedButton2->setEnabled(false);
    SpeedButton3 = addSpeedButton(QStringLiteral("Print File"), toolbarIcon(ToolbarGlyph::Print),
                                  &TMainForm::SpeedButton3Click);
    // Installed once; a second window's call changes nothing.
    QAccessible::installFactory(separatorPanel);
    Panel4 = new QFrame(ToolBar1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    Panel4->setLineWidth(1);
    Panel4->setFixedSize(2, SpeedButtonSize.height());
    ToolBar1->addWidget(Panel4);
    SpeedButton4 = addSpeedButton(QStringLiteral("Close Vorlin"), toolbarIcon(ToolbarGlyph::Close),
                                  &TMainForm::SpeedButton4Click);
    // Qt's own button for the buttons a narrow window cannot show has no name, and screen
    // readers hear it as a check box.
    if (auto *more = ToolBar1->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More Buttons"));
}

void TMainForm::createTextArea()
{
    Memo1 = new ByteTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setBytes("Memo1");
    Memo1->setAccessibleName(QStringLiteral("Page text"));
    describePage();
    setCentralWidget(Memo1);
    connect(Memo1, &QPlainTextEdit::textChanged, this,
            [this] { runGuarded([this] { File1Click(); }); });
    // Opened once the drag is over: the save prompt must not hold up the program that
    // the file was dragged from.
    connect(
        Memo1, &ByteTextEdit::fileDropped, this,
        [this](const QByteArray &name) { runGuarded([this, name] { openDropped(name); }); },
        Qt::QueuedConnection);
}

void TMainForm::createStatusBar()
{
    StatusBar1Panel = new QLabel(this);
    StatusBar1Panel->setFixedWidth(StatusPanelWidth);
    StatusBar1Panel->setTextFormat(Qt::PlainText);
    // Its accessible name is its text, the file name shown, and follows every change.
    StatusBar1Panel->setAccessibleDescription(QStringLiteral("Name of the file shown"));
    statusBar()->addWidget(StatusBar1Panel);
}

void TMainForm::FormCreate()
{
    reportHandoffTrouble();
    AppHandle = window();
    readSettings();
    TooBigMessage = QStringLiteral("Sorry, the file is too big!");
    // The command inverts the style again and applies it: the net effect is the style read.
    FlatToolbar = !FlatToolbar;
    ClassicToolbar1Click();
    takeCommandLineFile();
    loadDocumentNamed(currentFileName());
}

void TMainForm::setCommandLine(const QStringList &arguments)
{
    m_commandLine.clear();
    for (const QString &argument : arguments)
        m_commandLine.append(QFile::encodeName(argument));
}

QByteArray TMainForm::commandLineFileName() const
{
    return SecondStart::fileNameOf(m_commandLine);
}

QString TMainForm::commandLineFile() const
{
    return QFile::decodeName(commandLineFileName());
}

void TMainForm::takeCommandLineFile()
{
    // Current before it is read: a page that cannot be read is still the one named.
    replaceDocument(commandLineFileName());
}

void TMainForm::setCurrentFile(const QByteArray &name)
{
    m_currentFileName = name;
    m_currentFile = QFile::decodeName(name);
    showCurrentFile();
}

void TMainForm::showCurrentFile()
{
    StatusBar1Panel->setText(shownFileName(CurrentFile));
    describePage();
}

void TMainForm::showLoadingFile(const QByteArray &name)
{
    StatusBar1Panel->setText(shownFileName(QFile::decodeName(name)));
}

bool TMainForm::textEdited() const
{
    return Memo1->document()->isModified();
}

bool TMainForm::hasUnsavedWork(Dropping road) const
{
    if (road == Dropping::ByClosing && m_sessionCommitted && m_quitting)
        return false;
    if (textEdited())
        return true;
    // A later start's page replaces an unedited text without asking: the page it shows
    // is still there to be loaded again.
    if (road == Dropping::ByHandoff)
        return false;
    return !FileSaved && lineCount() > 0;
}

void TMainForm::replaceDocument(const QByteArray &name)
{
    setCurrentFile(name);
    m_fileSaved = false;
}

void TMainForm::documentSaved()
{
    m_fileSaved = true;
    Memo1->document()->setModified(false);
    dropCopy();
}

// The whole file's text. Loading does not go through it: the text area takes no more
// than MaxTextLength characters, so the load sequence reads just past that and stops.
std::string TMainForm::GetFile(const QString &fileName)
{
    return vorlin::getFile(QFile::encodeName(fileName).toStdString());
}

vorlin::PageText TMainForm::Strip(const std::string &text)
{
    return vorlin::pageText(text);
}

void TMainForm::loadDocument(const QString &fileName)
{
    loadDocumentNamed(QFile::encodeName(fileName));
}

void TMainForm::loadDocumentNamed(const QByteArray &fileName)
{
    // Only whether the text is longer than the limit matters, so a huge file is refused
    // after reading just past the limit.
    const vorlin::LimitedText loaded =
        vorlin::getFileUpTo(fileName.toStdString(), vorlin::MaxTextLength);
    if (loaded.tooBig) {
        SizeError();
        return;
    }
    const vorlin::PageText page = Strip(loaded.text);
    Memo1->setBytes(page.bytes, page.charset);
    Memo1->document()->setModified(false);
    m_savesAsUtf8 = false;
}

QPoint TMainForm::messagePosition(int dx, int dy) const
{
    return messagePosition(QRect(Left(), Top(), Width(), Height()), dx, dy);
}

QPoint TMainForm::messagePosition(const QRect &bounds, int dx, int dy)
{
    return vorlin::messagePosition(bounds, dx, dy);
}

void TMainForm::SizeError()
{
    m_prompts.showMessage(this, applicationTitle(QCoreApplication::applicationFilePath()),
                          TooBigMessage, messagePosition(50, 30));
}

int TMainForm::lineCount() const
{
    return Memo1->lineCount();
}

void TMainForm::runGuarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
}

void TMainForm::showError(const QString &message)
{
    m_prompts.showError(isVisible() ? this : nullptr,
                        applicationTitle(QCoreApplication::applicationFilePath()),
                        errorBoxText(message));
}

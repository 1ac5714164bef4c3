#pragma once

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <string>

class ByteTextEdit;
class EditShortcuts;
class Prompts;
class TForm2;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPrinter;
class QSessionManager;
class QToolBar;
class QToolButton;
class TPBShareMap;

// The main window: the text area between a toolbar and a status bar, the menus, and the
// state of the document it shows.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(Prompts &prompts, QWidget *parent = nullptr);
    // A start that opened the shared list before building its window gives it here (the
    // window takes it over); nullptr makes the window open its own.
    TMainForm(Prompts &prompts, TPBShareMap *shareMap, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Start-up, run once after construction and before the window is first shown.
    void FormCreate();
    // A start that handed its file to a running window ends instead of showing this one.
    bool terminateRequested() const { return m_terminateRequested; }
    // The handoff was tried before this window was built and failed with `message`: the
    // handoff check reports it and does not try again.
    void setHandoffFailure(const QString &message) { m_handoffFailure = message; }

    // The shared list set up as every start uses it (not yet opened).
    static void configureShareMap(TPBShareMap &shareMap);
    // Hands `fileName` (as given on this start's command line) to the window that holds
    // `shareMap`, with this launch's `activationToken`. Returns whether the list changed;
    // raises the list's error when the holder does not take it.
    static bool handOffFile(TPBShareMap &shareMap, const QByteArray &fileName,
                            const QByteArray &activationToken);
    // What the user is told when the handoff fails with `error`.
    static QString handoffFailureText(const std::exception &error);
    // The window's bounds as setBounds keeps them, and where a message box goes for them.
    static QRect boundsFor(int left, int top, int width, int height);
    static QPoint messagePosition(const QRect &bounds, int dx, int dy);
    // The bounds stored in the settings file at `iniPath` (or their defaults), as set.
    static QRect settingsBounds(const QString &iniPath);

    // The program's arguments as the system gave them, the program itself first (Qt's
    // own options removed); the QStringList form is for names that are valid text.
    void setCommandLine(const QList<QByteArray> &arguments) { m_commandLine = arguments; }
    void setCommandLine(const QStringList &arguments);
    // The file named on the command line: the first argument that is not empty, as bytes,
    // and in the readable form that the status bar shows.
    QByteArray commandLineFileName() const;
    QString commandLineFile() const;

    // CurrentFile is the readable form of a file name; this is the name itself, as bytes,
    // which a name that is not valid in the system's encoding cannot be rebuilt from.
    QByteArray currentFileName() const;
    // CurrentFile := `name`, shown in the status bar.
    void setCurrentFile(const QByteArray &name);
    // The user has changed the text since it was last loaded or saved.
    bool textEdited() const;

    // Reading and stripping; neither uses the window's state.
    static std::string GetFile(const QString &fileName);
    static std::string Strip(const std::string &text);

    // The load sequence: the file's text without its tags replaces the text area's
    // content, or the too-big message is shown and the text area keeps what it held.
    void loadDocument(const QString &fileName);
    void loadDocumentNamed(const QByteArray &fileName);
    void SizeError();
    // Another start has handed over a file: come to the front and show it.
    void NewFile();

    // The window's outer bounds (frame included), in screen pixels.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setBounds(int left, int top, int width, int height);

    // Lines of the text area as shown.
    int lineCount() const;
    void showCurrentFile();

    // Menus and their commands.
    void File1Click();
    void ClassicToolbar1Click();
    void Edit1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void SelectAll1Click();
    void Font1Click();
    void About1Click();
    void print1Click();
    void SpeedButton3Click();

    // Put before every printed line of text: the printout's only left margin.
    static const QString PrintMargin;

    // File commands and closing (Unit1File.cpp).
    void Open1Click();
    void Save1Click();
    void Exit1Click();
    void MyCloseQuery(bool &CanClose);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton4Click();
    // The close guard asked before the session ends; false refuses the end.
    bool commitSession(bool mayInteract);

    // Settings (Unit1Settings.cpp). The settings file is named after the program file,
    // the running program's own unless another is set before FormCreate.
    void setProgramFile(const QString &programFile);
    QString programFile() const;
    void writeSettings();

    // Runs a command from the event loop: an error it raises is shown in the error box
    // and the program carries on.
    void runGuarded(const std::function<void()> &command);
    void showError(const QString &message);

    QMenu *File1 = nullptr;
    QAction *Open1 = nullptr;
    QAction *Save1 = nullptr;
    QAction *N1 = nullptr;
    QAction *print1 = nullptr;
    QAction *N2 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *Edit1 = nullptr;
    QAction *Cut1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Paste1 = nullptr;
    QAction *Delete1 = nullptr;
    QAction *N3 = nullptr;
    QAction *SelectAll1 = nullptr;
    QMenu *Tools1 = nullptr;
    QAction *Font1 = nullptr;
    QAction *N4 = nullptr;
    QAction *ClassicToolbar1 = nullptr;
    QMenu *Help1 = nullptr;
    QAction *About1 = nullptr;

    QToolBar *ToolBar1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QFrame *Panel4 = nullptr;
    QToolButton *SpeedButton4 = nullptr;

    TPBShareMap *PBShareMap1 = nullptr;

    ByteTextEdit *Memo1 = nullptr;
    QLabel *StatusBar1Panel = nullptr;
    // The About box, created hidden once the window is shown; it lives as long as the window.
    TForm2 *Form2 = nullptr;

    QString CurrentFile;
    bool FileSaved = false;
    bool FlatToolbar = false;
    QString IniPath;
    QString TooBigMessage;
    QWidget *AppHandle = nullptr;
    static inline const QString HandoffKey;

    static const QString OpenFilter;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createMenus();
    void createToolBar();
    void createTextArea();
    void createStatusBar();
    void createEditCommands();
    void connectCommand(QAction *action, void (TMainForm::*handler)());
    QToolButton *addSpeedButton(const QString &hint, const QIcon &icon,
                                void (TMainForm::*handler)());
    void readSettings();
    void takeCommandLineFile();
    void createShareMap(TPBShareMap *given);
    void handOff();
    void reportHandoffFailure(const QString &message);
    void bringToFront(const QByteArray &activationToken);
    QPoint messagePosition(int dx, int dy) const;
    void createPrinting();
    QString proposedPdfName() const;
    void connectFileCommands();
    void applyBounds();
    void followFrame();
    bool saveBeforeDropping(const QString &message);
    bool askToSaveFirst(const QString &message);
    void takeHandoff();
    void saveText(const QByteArray &name);
    // A file dropped onto the text area (Unit1Drop.cpp).
    void openDropped(const QByteArray &name);
    void commitData(QSessionManager &manager);

    Prompts &m_prompts;
    QRect m_bounds;
    QMargins m_boundsFrame;
    bool m_boundsPending = false;
    QList<QByteArray> m_commandLine;
    QByteArray m_currentFileName;
    // The name of the last handoff that this window carried out.
    QByteArray m_handedOver;
    bool m_handoffRunning = false;
    bool m_handoffAgain = false;
    bool m_terminateRequested = false;
    std::optional<QString> m_handoffFailure;
    EditShortcuts *m_editShortcuts = nullptr;
    // The printer keeps the print dialog's choices from one print to the next.
    std::shared_ptr<QPrinter> m_printer;
    QString m_proposedPdfName;
    QString m_programFile;
    bool m_sessionCommitted = false;
};

#pragma once

#include "handoff/PageHandoff.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlin {
struct PageText;
}

class ByteTextEdit;
class EditShortcuts;
class EndSignals;
class GatedPrompts;
class Prompts;
class TForm2;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSessionManager;
class QTimer;
class QToolBar;
class QToolButton;
class TPBShareMap;
namespace vorlin {
class PrintSession;
}
namespace vorlin::recovery {
struct Copy;
class LeftCopy;
class OwnCopy;
} // namespace vorlin::recovery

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
    // This start tried to hand its page to a running window before building this one, and
    // failed with `message`: the start-up reports it.
    void setHandoffFailure(const QString &message) { m_handoffFailure = message; }

    // The window's bounds as setBounds keeps them, and where a message box goes for them.
    static QRect boundsFor(int left, int top, int width, int height);
    static QPoint messagePosition(const QRect &bounds, int dx, int dy);

    // The program's arguments as the system gave them, the program itself first (Qt's
    // own options removed); the QStringList form is for names that are valid text.
    void setCommandLine(const QList<QByteArray> &arguments) { m_commandLine = arguments; }
    void setCommandLine(const QStringList &arguments);
    // The file named on the command line: the first argument that is not empty, as bytes,
    // and in the readable form that the status bar shows.
    QByteArray commandLineFileName() const;
    QString commandLineFile() const;

    // The current file's name as the system gives it, bytes that need not be valid text.
    // It is the one record of the name: CurrentFile is its readable form, and only
    // setCurrentFile changes the two. The status bar shows the name set last, except
    // after an Open or a drop whose page could not be read: it shows that page's name
    // then, while the current file stays the one before.
    QByteArray currentFileName() const { return m_currentFileName; }
    void setCurrentFile(const QByteArray &name);

    // The roads by which the text is dropped: each asks hasUnsavedWork before it goes on.
    enum class Dropping
    {
        ByOpen,
        ByClosing,
        ByHandoff,
        ByDrop
    };
    // Whether dropping the text now by `road` would lose work the user has not kept:
    // - text changed since it was last loaded or saved, whatever the road;
    // - and, except for a later start's page, a page shown with at least one line that
    //   has not been saved as a text file since it was loaded (FileSaved false);
    // - nothing when the session manager ends the program after the user agreed to the
    //   session's end, unless the text changed since.
    bool hasUnsavedWork(Dropping road) const;
    // The user has changed the text since it was last loaded or saved.
    bool textEdited() const;

    // Reading and stripping; neither uses the window's state.
    static std::string GetFile(const QString &fileName);
    // The loaded page without its tags, and the character set it is shown in.
    static vorlin::PageText Strip(const std::string &text);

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
    // The status bar shows `name`, a file about to be loaded, before it is current.
    void showLoadingFile(const QByteArray &name);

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

    // Unsaved text is kept in a copy for the next start (Unit1Recovery.cpp): written this
    // long after the last change, and at once whenever the program ends without asking.
    static constexpr int CopyDelayMs = 1500;
    // This window's copy, whether or not it exists now.
    QString copyFileName() const;
    // The program is ended from outside by `endSignals`: it ends without asking.
    void endOn(EndSignals &endSignals);
    // Ends the program where nothing may be asked: the settings are written, unsaved text
    // is kept in the copy, and every event loop ends.
    void endWithoutAsking();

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

    // The current file's readable name and whether its text has been saved since it was
    // loaded: read here; the name is written by setCurrentFile, both together when a page
    // replaces the document (replaceDocument), and FileSaved when the text is saved.
    const QString &CurrentFile = m_currentFile;
    const bool &FileSaved = m_fileSaved;
    bool FlatToolbar = false;
    QString IniPath;
    QString TooBigMessage;
    QWidget *AppHandle = nullptr;
    static inline const QString &HandoffKey = vorlin::handoff::HandoffKey;

    static const QString OpenFilter;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createMenus();
    // F10, and how screen readers hear the menus (Unit1Access.cpp).
    void createMenuAccess();
    // The text area's description names the current file: a screen reader says it when
    // it changes while the text area has the focus (Unit1Access.cpp).
    void describePage();
    // Tells a screen reader that the text area shows another page than at `shownBefore`,
    // the document's revision before it was loaded (Unit1Access.cpp).
    void announcePage(int shownBefore);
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
    // Says why this start shares no window with later ones, or could not hand its page
    // over, when it did not.
    void reportHandoffTrouble();
    void reportHandoffFailure(const QString &message);
    void bringToFront(const QByteArray &activationToken);
    QPoint messagePosition(int dx, int dy) const;
    void createPrinting();
    QByteArray proposedPdfName() const;
    void connectFileCommands();
    void applyBounds();
    void followFrame();
    bool saveBeforeDropping(Dropping road, const QString &message);
    // Where the Open dialog starts.
    QString openFolder();
    bool askToSaveFirst(const QString &message);
    bool saveAs();
    // The file Save As writes, as its dialog chose it; nothing when the user cancels.
    std::optional<QByteArray> chooseSaveName();
    void takeHandoff();
    void saveText(const QByteArray &name, const std::string &bytes);
    // The document is now the page `name` (its text shown, or refused as too big; none
    // when empty): the name becomes current and nothing of it counts as saved.
    void replaceDocument(const QByteArray &name);
    // The text shown was saved.
    void documentSaved();
    // The bytes Save As writes: the text in its character set, or the whole text as UTF-8
    // when the user so chooses for characters that set cannot store; nothing when the user
    // goes back to the text (Unit1Charset.cpp).
    std::optional<std::string> textToSave();
    // A file dropped onto the text area (Unit1Drop.cpp).
    void openDropped(const QByteArray &name);
    void openDroppedNow(const QByteArray &name);
    void commitData(QSessionManager &manager);
    // The copy of unsaved text (Unit1Recovery.cpp).
    void createRecovery();
    vorlin::recovery::Copy copyOfText() const;
    void keepCopySoon();
    bool keepCopyNow();
    void dropCopy();
    // The settings written and the copy kept, for an end that may not ask; failures are
    // logged.
    void endUnasked();
    bool endsUnasked() const;
    void offerLeftCopiesOnce();
    void offerLeftCopies();
    void showLeftCopy(vorlin::recovery::LeftCopy &left);
    static void keepCopyAtExit();
    void releaseRecovery();

    // Every dialog and box of the window goes through these, so the window knows when one
    // is open.
    std::unique_ptr<GatedPrompts> m_gatedPrompts;
    Prompts &m_prompts;
    QRect m_bounds;
    QMargins m_boundsFrame;
    bool m_boundsPending = false;
    QList<QByteArray> m_commandLine;
    QByteArray m_currentFileName;
    QString m_currentFile;
    bool m_fileSaved = false;
    // The name of the last handoff that this window carried out.
    QByteArray m_handedOver;
    // A later start waits for the open dialogs to close; the latest start's page is the
    // one taken then.
    bool m_handoffWaiting = false;
    std::optional<QString> m_handoffFailure;
    EditShortcuts *m_editShortcuts = nullptr;
    // This window's printing, from its first print on: it keeps the print dialog's
    // choices from one print to the next.
    std::unique_ptr<vorlin::PrintSession> m_printing;
    // The folder of the page shown when the Open dialog last started.
    QString m_openedFrom;
    QString m_programFile;
    // The user agreed to the session's end (or saved): the end of the program that the
    // session manager then carries out closes without asking again. It counts for that
    // end only: a checkpoint or a cancelled log-out leaves closing as it was.
    bool m_sessionCommitted = false;
    // The user chose to save this text as UTF-8; a new page starts from its own set again.
    bool m_savesAsUtf8 = false;
    // The application is carrying out a Quit, the way Qt ends the program when the
    // session manager says so.
    bool m_quitting = false;
    std::unique_ptr<vorlin::recovery::OwnCopy> m_ownCopy;
    QTimer *m_copyTimer = nullptr;
    // The program is being ended from outside by a signal.
    bool m_endingUnasked = false;
    bool m_copiesOffered = false;
};

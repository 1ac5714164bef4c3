// Dragging onto the text area, through Qt's drag-and-drop events on the real window: a
// file from a file manager opens as Open would open it, text is inserted, and an address
// on another machine is refused.

#include "FormFixture.h"
#include "window/ByteTextEdit.h"

#include <QDialog>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <fstream>

using Answer = Prompts::Answer;

namespace {

// What the text area answered to each step of one drag.
struct DragAnswers
{
    // The defaults read as a refusal, so a step that dragOnto() never delivers counts as refused:
    // after an early return dropAccepted is false and dropAction is IgnoreAction.
    bool enterAccepted = false;
    bool moveAccepted = false;
    Qt::DropAction moveAction = Qt::IgnoreAction;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

// Drags `data` onto the middle of the text area and drops it there, as Qt delivers a
// drag from another program: enter, move, drop. The source offers `actions` and asks
// for `proposed` (a file manager moves within one file system unless told otherwise).
// With `dropRefused`, the drop is delivered even when the text area refused the drag,
// which Qt would not do.
DragAnswers dragOnto(ByteTextEdit &edit, const QMimeData &data,
                     Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                     Qt::DropAction proposed = Qt::MoveAction, bool dropRefused = false)
{
    // The events go to the viewport, the child widget that covers the text, because that is where
    // Qt delivers a drag over a scroll area.
    QWidget *viewport = edit.viewport();
    const QPoint at = viewport->rect().center();
    DragAnswers answers;

    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    // Starting out ignored, the event can only come back accepted if a handler accepted it.
    enter.ignore();
    QCoreApplication::sendEvent(viewport, &enter);
    answers.enterAccepted = enter.isAccepted();

    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(proposed);
    // The move starts from the answer to the enter event, so a handler that leaves it untouched
    // keeps that answer.
    move.setAccepted(answers.enterAccepted);
    QCoreApplication::sendEvent(viewport, &move);
    answers.moveAccepted = move.isAccepted();
    answers.moveAction = move.dropAction();

    if (!answers.moveAccepted && !dropRefused)
        return answers;
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop carries the action agreed on during the move. A refused move agreed on none, so a
    // forced drop falls back to what the source proposed.
    drop.setDropAction(answers.moveAccepted ? answers.moveAction : proposed);
    drop.ignore();
    QCoreApplication::sendEvent(viewport, &drop);
    answers.dropAccepted = drop.isAccepted();
    answers.dropAction = drop.dropAction();
    return answers;
}

// The addresses as a file manager puts them in text/uri-list: one a line, CR LF.
void setUriList(QMimeData &data, const QList<QByteArray> &addresses)
{
    // CR LF goes between the addresses and after the last one, so two of them give "a\r\nb\r\n".
    data.setData(QStringLiteral("text/uri-list"), addresses.join("\r\n") + "\r\n");
}

QByteArray fileAddress(const QByteArray &name)
{
    return "file://" + name.toPercentEncoding("/");
}

} // namespace

// Needed for Answer to be a column type in addColumn() and QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class DropTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void droppedFileOpens_data();
    void droppedFileOpens();
    void savePromptComesFirst_data();
    void savePromptComesFirst();
    void dropWaitsForAnOpenBox_data();
    void dropWaitsForAnOpenBox();
    void tooBigFileIsRefusedAsByOpen();
    void unreadableFileLeavesCurrentFile();
    void otherAddressesAreRefused_data();
    void otherAddressesAreRefused();
    void sourceThatOnlyMovesIsRefused();
    void draggedTextIsInserted();

private:
    // Writes `bytes` to a file in the fixture's temporary folder and returns its full path as
    // encoded bytes, the form that fileAddress() takes and currentFileName() is compared with. A
    // failed write ends the whole run.
    QByteArray page(const QByteArray &name, const QByteArray &bytes);

    std::unique_ptr<FormFixture> m_f;
};

// Qt Test calls this before every data row and cleanup() after it, so no form, prompt record or
// file carries over from one row to the next. If the check fails, the row's test is not run.
void DropTest::init()
{
    m_f = std::make_unique<FormFixture>();
    QVERIFY(m_f->start());
}

void DropTest::cleanup()
{
    m_f.reset();
}

QByteArray DropTest::page(const QByteArray &name, const QByteArray &bytes)
{
    // Written under the name's very bytes, which need not be valid text.
    const QByteArray path = QFile::encodeName(m_f->dir.path()) + '/' + name;
    // A std::ofstream takes the name as bytes. A QFile would take it as a QString, which cannot be
    // relied on to carry a byte such as E9 through unchanged.
    std::ofstream file(path.toStdString(), std::ios::binary);
    file.write(bytes.constData(), std::streamsize(bytes.size()));
    // Closed before the stream is tested, so that an error in writing out the buffered data is
    // noticed too.
    file.close();
    if (!file)
        qFatal("cannot write %s", path.constData());
    return path;
}

void DropTest::droppedFileOpens_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QList<QByteArray>>("otherFiles");
    QTest::addColumn<QByteArray>("hostPart"); // "#": a comment line comes first instead

    QTest::newRow("one file") << QByteArray("page.html") << QList<QByteArray>() << QByteArray();
    QTest::newRow("several files: the first opens")
        << QByteArray("first.html") << QList<QByteArray>{"second.html", "third.txt"}
        << QByteArray();
    QTest::newRow("an address naming localhost")
        << QByteArray("page.htm") << QList<QByteArray>() << QByteArray("localhost");
    QTest::newRow("blanks, a percent sign and a hash in the name")
        << QByteArray("my page 100% #1.html") << QList<QByteArray>() << QByteArray();
    QTest::newRow("a name that is not valid UTF-8")
        << QByteArray("caf\xe9.html") << QList<QByteArray>() << QByteArray();
    // A text/uri-list may start with comment lines.
    QTest::newRow("a comment before the file")
        << QByteArray("page.html") << QList<QByteArray>() << QByteArray("#");
}

void DropTest::droppedFileOpens()
{
    QFETCH(QByteArray, name);
    QFETCH(QList<QByteArray>, otherFiles);
    QFETCH(QByteArray, hostPart);

    TMainForm &form = *m_f->form;
    const QByteArray path = page(name, "<html><b>Dropped</b>\nhere</html>");
    QList<QByteArray> addresses{fileAddress(path)};
    if (hostPart == "#")
        addresses.prepend("# dragged from a file manager");
    else
        addresses.first().insert(int(qstrlen("file://")), hostPart);
    for (const QByteArray &other : otherFiles)
        addresses.append(fileAddress(page(other, "<p>not this one</p>")));
    form.Memo1->setBytes("Old text");
    // With the text saved, opening another file asks nothing, which the empty prompt list at the
    // end confirms.
    m_f->saveAs();
    QMimeData data;
    setUriList(data, addresses);
    // A file manager offers the names as text as well.
    data.setText(QString::fromLatin1(addresses.join('\n')));

    const DragAnswers answers = dragOnto(*form.Memo1, data);
    QVERIFY(answers.enterAccepted);
    QVERIFY(answers.moveAccepted);
    QVERIFY(answers.dropAccepted);
    // Copied: a source told "moved" would remove the file.
    QCOMPARE(answers.moveAction, Qt::CopyAction);
    QCOMPARE(answers.dropAction, Qt::CopyAction);
    // The file opens once the drag is over, not while the source waits for its end.
    QCOMPARE(form.Memo1->bytes(), std::string("Old text"));

    // Runs the event loop until the file has opened. The tags are gone, the lone "\n" has become
    // CR LF, and a CR LF ends the last line.
    QTRY_COMPARE(form.Memo1->bytes(), std::string("Dropped\r\nhere\r\n"));
    // The name is compared as bytes as well as decoded, since decoding may lose a byte that is not
    // valid UTF-8.
    QCOMPARE(form.currentFileName(), path);
    QCOMPARE(form.CurrentFile, QFile::decodeName(path));
    QCOMPARE(form.StatusBar1Panel->text(), QFile::decodeName(path));
    // An opened file does not count as saved, even though it is unedited. This is why the first
    // row of savePromptComesFirst() expects a question.
    QVERIFY(!form.FileSaved);
    QVERIFY(!form.textEdited());
    QVERIFY(form.Save1->isEnabled());
    QCOMPARE(m_f->prompts.kinds(), QStringList());
}

void DropTest::savePromptComesFirst_data()
{
    // `fileSaved` and `edited` set the state before the drop. `answer` is queued only in rows
    // whose `asked` holds "save", and `saveFails` matters only where it holds "saveFile".
    QTest::addColumn<bool>("fileSaved");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("opens");

    // Together the rows show when the question comes: if the text was not saved, or was edited
    // since. Only saved and unedited text is replaced without asking.
    QTest::newRow("loaded, unedited, No: opens")
        << false << false << Answer::No << false << QStringList{"save"} << true;
    QTest::newRow("edited, No: opens, the edits dropped")
        << false << true << Answer::No << false << QStringList{"save"} << true;
    QTest::newRow("edited, Yes: saved, then opens")
        << false << true << Answer::Yes << false << QStringList{"save", "saveFile"} << true;
    QTest::newRow("edited, Yes, Save As fails: nothing opens")
        << false << true << Answer::Yes << true << QStringList{"save", "saveFile", "error"}
        << false;
    QTest::newRow("edited, Cancel: nothing changes")
        << false << true << Answer::Cancel << false << QStringList{"save"} << false;
    QTest::newRow("saved, then edited: asked, as Open")
        << true << true << Answer::No << false << QStringList{"save"} << true;
    // Cancel is never given here. If the question did come up, the prompt list would differ from
    // the empty one expected.
    QTest::newRow("saved: not asked")
        << true << false << Answer::Cancel << false << QStringList() << true;
}

void DropTest::savePromptComesFirst()
{
    QFETCH(bool, fileSaved);
    QFETCH(bool, edited);
    QFETCH(Answer, answer);
    QFETCH(bool, saveFails);
    QFETCH(QStringList, asked);
    QFETCH(bool, opens);

    TMainForm &form = *m_f->form;
    ScriptedPrompts &prompts = m_f->prompts;
    const QByteArray old = page("old.html", "<p>Old page</p>");
    form.loadDocumentNamed(old);
    form.setCurrentFile(old);
    if (fileSaved)
        m_f->saveAs();
    if (edited)
        form.Memo1->insertPlainText(QStringLiteral("Typed "));
    // Taken after the edit and before the drop: these are the bytes that Save As must write, and
    // that must stay in the text area when nothing opens.
    const std::string oldText = form.Memo1->bytes();
    // No test creates "no-folder", so saving into it fails and brings up the "error" prompt.
    const QString saveTo =
        m_f->path(saveFails ? QStringLiteral("no-folder/old.txt") : QStringLiteral("old.txt"));
    if (asked.contains(QStringLiteral("save")))
        prompts.saveAnswers.push_back(answer);
    if (asked.contains(QStringLiteral("saveFile")))
        prompts.saveFileAnswers.push_back(saveTo);

    const QByteArray dropped = page("new.html", "<p>New page</p>");
    QMimeData data;
    setUriList(data, {fileAddress(dropped)});
    // The drop is accepted in every row, even when the answer is Cancel, because the question
    // comes only after the drag is over.
    QVERIFY(dragOnto(*form.Memo1, data).dropAccepted);
    QTRY_COMPARE(prompts.kinds(), asked);
    // When no prompt is expected, the comparison above holds at once, before the drop has been
    // acted on. This pass through the event loop is what lets the file open in that row.
    QCoreApplication::processEvents();

    if (const auto *save = prompts.last(QStringLiteral("save"))) {
        QCOMPARE(save->message, QStringLiteral("Save current file?"));
        // The box is placed 150 left of and 50 above the window's centre. A window at 100, 60 of
        // size 800 by 600 puts it at 100 + 400 - 150 = 350 and 60 + 300 - 50 = 310.
        QCOMPARE(save->topLeft,
                 QPoint(form.Left() + form.Width() / 2 - 150, form.Top() + form.Height() / 2 - 50));
    }
    if (asked.contains(QStringLiteral("saveFile")) && !saveFails)
        QCOMPARE(FormFixture::readAll(saveTo), QByteArray::fromStdString(oldText));
    QCOMPARE(form.Memo1->bytes(), opens ? std::string("New page\r\n") : oldText);
    QCOMPARE(form.currentFileName(), opens ? dropped : old);
    QCOMPARE(form.StatusBar1Panel->text(), form.CurrentFile);
    QCOMPARE(form.FileSaved, opens ? false : fileSaved);
    // Both queues must be used up: an answer left over means that a prompt expected by the row did
    // not take it.
    QCOMPARE(prompts.saveAnswers.size(), std::size_t(0));
    QCOMPARE(prompts.saveFileAnswers.size(), std::size_t(0));
}

void DropTest::dropWaitsForAnOpenBox_data()
{
    QTest::addColumn<bool>("ownPrompt");
    QTest::newRow("a modal window of another kind") << false;
    // The scripted font dialog has no window: only the window's prompts know it is open.
    QTest::newRow("one of the window's own prompts") << true;
}

void DropTest::dropWaitsForAnOpenBox()
{
    QFETCH(bool, ownPrompt);
    TMainForm &form = *m_f->form;
    const QByteArray path = page("page.html", "<p>Dropped</p>");
    form.Memo1->setBytes("Old text");
    m_f->saveAs();
    QMimeData data;
    setUriList(data, {fileAddress(path)});
    QVERIFY(dragOnto(*form.Memo1, data).dropAccepted);
    // Runs the event loop for half a second while the box is open, ample time for the waiting drop
    // to get its turn, and checks that nothing opened. CurrentFile is still empty because the old
    // text was set directly and not loaded from a file.
    const auto whileOpen = [&] {
        QTest::qWait(500);
        QCOMPARE(form.Memo1->bytes(), std::string("Old text"));
        QCOMPARE(form.CurrentFile, QString());
    };
    // A box that opens before the drop's turn, as a handoff's prompt may.
    if (ownPrompt) {
        m_f->prompts.whileOpen = [&](const QString &) { whileOpen(); };
        m_f->prompts.fontAnswers.push_back(std::nullopt);
        // The scripted dialog runs inside this call, and the hook with it, so the checks of
        // whileOpen() are done when it returns.
        form.Font1->trigger();
        // The hook refers to locals of this function, while the prompts live on until cleanup(),
        // so it must not stay set.
        m_f->prompts.whileOpen = nullptr;
        QCOMPARE(m_f->prompts.kinds(), QStringList{QStringLiteral("font")});
    } else {
        QDialog box(&form);
        // Modality takes effect when a window is shown, so it is set before show(). The box is
        // shown without exec(); whileOpen() runs the event loop in its place.
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        whileOpen();
        box.hide();
    }
    // The drop was put off and not lost: once the box is gone, the file opens without a second
    // drag.
    QTRY_COMPARE(form.Memo1->bytes(), std::string("Dropped\r\n"));
    QCOMPARE(form.currentFileName(), path);
}

void DropTest::tooBigFileIsRefusedAsByOpen()
{
    TMainForm &form = *m_f->form;
    // 19999 letters and CR LF make 20001 bytes.
    const QByteArray big = page("big.html", QByteArray(19999, 'x') + "\r\n");
    form.Memo1->setBytes("Old text");
    m_f->saveAs();
    QMimeData data;
    setUriList(data, {fileAddress(big)});
    QVERIFY(dragOnto(*form.Memo1, data).dropAccepted);

    QTRY_COMPARE(m_f->prompts.kinds(), QStringList{QStringLiteral("message")});
    QCOMPARE(m_f->prompts.last(QStringLiteral("message"))->message,
             QStringLiteral("Sorry, the file is too big!"));
    QCOMPARE(form.Memo1->bytes(), std::string("Old text"));
    // The refused file still becomes the current one, name and status bar included, while the old
    // text stays. A file that fails while it is read behaves differently, see
    // unreadableFileLeavesCurrentFile().
    QCOMPARE(form.currentFileName(), big);
    QCOMPARE(form.StatusBar1Panel->text(), QFile::decodeName(big));
    QVERIFY(!form.FileSaved);
}

void DropTest::unreadableFileLeavesCurrentFile()
{
    // Reading a process's own memory from its start fails with an input/output error.
    const QByteArray unreadable("/proc/self/mem");
    if (!QFile(QFile::decodeName(unreadable)).open(QIODevice::ReadOnly))
        QSKIP("/proc/self/mem cannot be opened here: no file that fails while it is read");
    TMainForm &form = *m_f->form;
    const QByteArray old = page("old.html", "<p>Old page</p>");
    form.loadDocumentNamed(old);
    form.setCurrentFile(old);
    m_f->saveAs();
    QMimeData data;
    setUriList(data, {fileAddress(unreadable)});
    QVERIFY(dragOnto(*form.Memo1, data).dropAccepted);

    QTRY_COMPARE(m_f->prompts.kinds(), QStringList{QStringLiteral("error")});
    QVERIFY(m_f->prompts.last(QStringLiteral("error"))
                ->message.startsWith(QStringLiteral("I/O error")));
    // Only the status bar shows the name that failed. The current file, its saved state and the
    // text remain those of the old page.
    QCOMPARE(form.StatusBar1Panel->text(), QFile::decodeName(unreadable));
    QCOMPARE(form.currentFileName(), old);
    QVERIFY(form.FileSaved);
    QCOMPARE(form.Memo1->bytes(), std::string("Old page\r\n"));
}

void DropTest::otherAddressesAreRefused_data()
{
    QTest::addColumn<QList<QByteArray>>("addresses");

    QTest::newRow("a web page") << QList<QByteArray>{"http://example.org/page.html"};
    QTest::newRow("a secure web page") << QList<QByteArray>{"https://example.org/"};
    QTest::newRow("a file over sftp") << QList<QByteArray>{"sftp://host/home/me/page.html"};
    QTest::newRow("a file of another machine")
        << QList<QByteArray>{"file://elsewhere.example/home/me/page.html"};
    // The first address decides: a local file further down does not make the list acceptable.
    QTest::newRow("a web page first, then a file")
        << QList<QByteArray>{"http://example.org/page.html", "file:///etc/hostname"};
    QTest::newRow("an empty list") << QList<QByteArray>{"# nothing but a comment"};
    // The system would open the name up to the NUL: another file.
    QTest::newRow("a name with a NUL byte") << QList<QByteArray>{"file:///etc/hostname%00.html"};
    QTest::newRow("a relative name") << QList<QByteArray>{"file:hostname"};
}

void DropTest::otherAddressesAreRefused()
{
    QFETCH(QList<QByteArray>, addresses);

    TMainForm &form = *m_f->form;
    form.Memo1->setBytes("Old text");
    m_f->saveAs();
    QMimeData data;
    setUriList(data, addresses);
    // A browser offers a link's address as text as well; it is not inserted either.
    data.setText(QString::fromLatin1(addresses.first()));

    // Copying is offered, so the refusal must come from the address and not from the actions. The
    // drop is forced, so that the drop handler has to refuse by itself, without relying on the
    // earlier steps.
    const DragAnswers answers =
        dragOnto(*form.Memo1, data, Qt::CopyAction | Qt::LinkAction, Qt::CopyAction, true);
    // Refused drags show the no-drop cursor.
    QVERIFY(!answers.enterAccepted);
    QVERIFY(!answers.moveAccepted);
    QVERIFY(!answers.dropAccepted);
    // Opening is put off until the event loop runs, so without this pass a file wrongly taken
    // would go unnoticed by the checks below.
    QCoreApplication::processEvents();
    QCOMPARE(form.Memo1->bytes(), std::string("Old text"));
    QCOMPARE(form.CurrentFile, QString());
    QCOMPARE(m_f->prompts.kinds(), QStringList());
}

void DropTest::sourceThatOnlyMovesIsRefused()
{
    TMainForm &form = *m_f->form;
    const QByteArray path = page("page.html", "<p>Stays where it is</p>");
    form.Memo1->setBytes("Old text");
    QMimeData data;
    setUriList(data, {fileAddress(path)});

    // Files are only ever taken as copies, as droppedFileOpens() checks, so a source that offers
    // nothing but a move has no action in common with the text area.
    const DragAnswers answers = dragOnto(*form.Memo1, data, Qt::MoveAction, Qt::MoveAction, true);
    QVERIFY(!answers.enterAccepted);
    QVERIFY(!answers.dropAccepted);
    QCoreApplication::processEvents();
    QCOMPARE(form.Memo1->bytes(), std::string("Old text"));
    QCOMPARE(m_f->prompts.kinds(), QStringList());
}

void DropTest::draggedTextIsInserted()
{
    TMainForm &form = *m_f->form;
    const QByteArray old = page("old.html", "<p>Old page</p>");
    form.loadDocumentNamed(old);
    form.setCurrentFile(old);
    QMimeData data;
    data.setText(QStringLiteral("Dragged words\nfrom elsewhere "));

    const DragAnswers answers = dragOnto(*form.Memo1, data, Qt::CopyAction, Qt::CopyAction);
    QVERIFY(answers.enterAccepted);
    QVERIFY(answers.dropAccepted);
    QCoreApplication::processEvents();
    const std::string text = form.Memo1->bytes();
    QVERIFY2(text.find("Dragged words\r\nfrom elsewhere ") != std::string::npos, text.c_str());
    // The sizes add up to 10 + 15 + 15 = 40 bytes. With the search above, this shows that the old
    // text was neither replaced nor padded, wherever in it the middle of the text area fell.
    QCOMPARE(text.size(), std::string("Old page\r\nDragged words\r\nfrom elsewhere ").size());
    // Inserted text counts as an edit of the current file, which stays the same and brings up no
    // prompt.
    QVERIFY(form.textEdited());
    QCOMPARE(form.currentFileName(), old);
    QCOMPARE(m_f->prompts.kinds(), QStringList());
}

// Supplies main() with an application object and runs the private slots as tests. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DropTest)
#include "DropTest.moc"

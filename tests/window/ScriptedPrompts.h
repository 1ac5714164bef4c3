#pragma once

// A Prompts implementation for tests: answers come from queues filled by the test, and
// every prompt asked is recorded. A prompt with no scripted answer fails the test
// instead of blocking on a modal dialog.

#include "window/Prompts.h"

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class ScriptedPrompts : public Prompts
{
public:
    struct Asked
    {
        // "save", "message", "error", "open", "saveFile", "font", "print", "modal", "utf8",
        // "replace" (its message is the file's name), "recover"
        QString kind;
        QString caption;
        QString message;
        QPoint topLeft;
        QString filter;
        QString proposedName;
    };

    std::vector<Asked> asked;
    std::deque<Answer> saveAnswers;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveFileAnswers;
    std::deque<std::optional<QFont>> fontAnswers;
    // The font each font dialog was opened with.
    std::vector<QFont> fontsOffered;
    // The folder each open dialog started in.
    std::vector<QString> openFolders;
    std::deque<bool> printAnswers;
    // True: save as UTF-8; false: back to the text.
    std::deque<bool> utf8Answers;
    // True: replace the file that exists.
    std::deque<bool> replaceAnswers;
    std::deque<Recovery> recoveryAnswers;
    // Runs while a modal dialog of the program's own would be shown (it is shown, not
    // executed); closes it afterwards.
    std::function<void(QDialog &)> onModal;
    // Runs when the print dialog would be shown, before its scripted answer: sets up the
    // printer as the user would (a PDF file, for instance).
    std::function<void(QPrinter &)> onPrint;
    // Runs while any prompt is open, with its kind, before it is answered: what the user
    // (or the rest of the system) does while the dialog is on the screen.
    std::function<void(const QString &kind)> whileOpen;

    QStringList kinds() const
    {
        QStringList list;
        for (const Asked &a : asked)
            list.append(a.kind);
        return list;
    }
    int count(const QString &kind) const { return int(kinds().count(kind)); }
    const Asked *last(const QString &kind) const
    {
        for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
            if (it->kind == kind)
                return &*it;
        }
        return nullptr;
    }

    // Takes the next scripted file name; written out in full because GCC 12 wrongly
    // warns of an uninitialised QString when a std::optional<QString> is copied.
    static std::optional<QString> takeName(std::deque<std::optional<QString>> &answers)
    {
        if (!answers.front().has_value()) {
            answers.pop_front();
            return std::nullopt;
        }
        const QString name = *answers.front();
        answers.pop_front();
        return std::optional<QString>(name);
    }

    Answer askToSave(QWidget *, const QString &message, QPoint topLeft) override
    {
        asked.push_back(
            {QStringLiteral("save"), QStringLiteral("Confirm"), message, topLeft, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("save"));
        if (saveAnswers.empty()) {
            QTest::qFail("unexpected save prompt", __FILE__, __LINE__);
            return Answer::Cancel;
        }
        const Answer a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    void showMessage(QWidget *, const QString &caption, const QString &message,
                     QPoint topLeft) override
    {
        asked.push_back({QStringLiteral("message"), caption, message, topLeft, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("message"));
    }
    void showError(QWidget *, const QString &caption, const QString &message) override
    {
        asked.push_back({QStringLiteral("error"), caption, message, {}, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("error"));
    }
    std::optional<QString> openFileName(QWidget *, const QString &filter,
                                        const QString &folder) override
    {
        asked.push_back({QStringLiteral("open"), {}, {}, {}, filter, {}});
        openFolders.push_back(folder);
        if (whileOpen)
            whileOpen(QStringLiteral("open"));
        if (openAnswers.empty()) {
            QTest::qFail("unexpected open dialog", __FILE__, __LINE__);
            return std::nullopt;
        }
        return takeName(openAnswers);
    }
    std::optional<QString> saveFileName(QWidget *, const QString &title, const QString &filter,
                                        const QString &proposedName) override
    {
        asked.push_back({QStringLiteral("saveFile"), title, {}, {}, filter, proposedName});
        if (whileOpen)
            whileOpen(QStringLiteral("saveFile"));
        if (saveFileAnswers.empty()) {
            QTest::qFail("unexpected save dialog", __FILE__, __LINE__);
            return std::nullopt;
        }
        return takeName(saveFileAnswers);
    }
    std::optional<QFont> chooseFont(QWidget *, const QFont &initial) override
    {
        asked.push_back({QStringLiteral("font"), initial.family(), {}, {}, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("font"));
        fontsOffered.push_back(initial);
        if (fontAnswers.empty()) {
            QTest::qFail("unexpected font dialog", __FILE__, __LINE__);
            return std::nullopt;
        }
        auto a = fontAnswers.front();
        fontAnswers.pop_front();
        return a;
    }
    bool setUpPrinter(QWidget *, QPrinter &printer, const std::function<bool()> &) override
    {
        asked.push_back({QStringLiteral("print"), {}, {}, {}, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("print"));
        if (onPrint)
            onPrint(printer);
        if (printAnswers.empty()) {
            QTest::qFail("unexpected print dialog", __FILE__, __LINE__);
            return false;
        }
        const bool a = printAnswers.front();
        printAnswers.pop_front();
        return a;
    }
    bool askToSaveAsUtf8(QWidget *, const QString &caption, const QString &message,
                         QPoint topLeft) override
    {
        asked.push_back({QStringLiteral("utf8"), caption, message, topLeft, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("utf8"));
        if (utf8Answers.empty()) {
            QTest::qFail("unexpected question about UTF-8", __FILE__, __LINE__);
            return false;
        }
        const bool a = utf8Answers.front();
        utf8Answers.pop_front();
        return a;
    }
    bool askToReplace(QWidget *, const QString &caption, const QString &fileName) override
    {
        asked.push_back({QStringLiteral("replace"), caption, fileName, {}, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("replace"));
        if (replaceAnswers.empty()) {
            QTest::qFail("unexpected question about replacing a file", __FILE__, __LINE__);
            return false;
        }
        const bool a = replaceAnswers.front();
        replaceAnswers.pop_front();
        return a;
    }
    Recovery askToRecover(QWidget *, const QString &caption, const QString &message,
                          QPoint topLeft) override
    {
        asked.push_back({QStringLiteral("recover"), caption, message, topLeft, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("recover"));
        if (recoveryAnswers.empty()) {
            QTest::qFail("unexpected offer of text left unsaved", __FILE__, __LINE__);
            return Recovery::Later;
        }
        const Recovery a = recoveryAnswers.front();
        recoveryAnswers.pop_front();
        return a;
    }
    void showModal(QDialog &dialog) override
    {
        asked.push_back({QStringLiteral("modal"), dialog.windowTitle(), {}, {}, {}, {}});
        if (whileOpen)
            whileOpen(QStringLiteral("modal"));
        dialog.show();
        if (onModal)
            onModal(dialog);
        dialog.hide();
    }
};

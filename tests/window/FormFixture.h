#pragma once

// A main window for tests: scripted prompts, and the settings file in a temporary
// folder (the window takes its settings from beside a program file that lies there), as
// is the state folder with the copies of unsaved text.

#include "ScriptedPrompts.h"
#include "window/Unit1.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct FormFixture
{
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TMainForm> form;

    QString path(const QString &name) const { return dir.filePath(name); }
    QString iniPath() const { return path(QStringLiteral("vorlin.ini")); }
    QString stateHome() const { return path(QStringLiteral("state")); }
    QString copyFolder() const { return path(QStringLiteral("state/vorlin")); }

    static QByteArray readAll(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll();
    }
    static bool writeAll(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Saves the text with Save As as the user would, to `name` in the test folder, so that
    // it counts as saved; the prompts asked for it are forgotten.
    void saveAs(const QString &name = QStringLiteral("saved.txt"))
    {
        const std::size_t before = prompts.asked.size();
        prompts.saveFileAnswers.push_back(path(name));
        form->Save1Click();
        prompts.asked.resize(before);
    }

    // Builds the window and runs its start-up with `ini` as the settings file (none when
    // null); with `show`, the window is shown and exposed.
    bool start(const QByteArray *ini = nullptr, bool show = true)
    {
        if (!dir.isValid())
            return false;
        QFile::remove(iniPath());
        if (ini && !writeAll(iniPath(), *ini))
            return false;
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome()));
        form = std::make_unique<TMainForm>(prompts);
        form->setProgramFile(path(QStringLiteral("vorlin")));
        form->runGuarded([this] { form->FormCreate(); });
        if (!show)
            return true;
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }
};

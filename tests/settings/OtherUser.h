#pragma once

// Runs the settings tool (ini-tool) as a user who cannot write what root creates: nobody,
// through setpriv, when the tests run as root; the test's own user otherwise. The tool
// and the sanitizers' suppressions are copied into `folder` (which that user must be able
// to enter) so that the other user can run them.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

class OtherUser
{
public:
    static constexpr uid_t NobodyId = 65534;

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Empty when the tool is ready; otherwise why it cannot be run.
    QString prepare(const QString &folder)
    {
        m_asNobody = ::geteuid() == 0;
        if (m_asNobody && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return QStringLiteral("running as root without setpriv: no user to whom a folder "
                                  "is read-only");
        m_tool = folder + QStringLiteral("/ini-tool");
        if (!QFile::copy(QStringLiteral(VORLIN_BINARY_DIR "/tests/settings/ini-tool"), m_tool) ||
            ::chmod(QFile::encodeName(m_tool).constData(), 0755) != 0)
            return QStringLiteral("cannot copy the settings tool");
        m_environment = QProcessEnvironment::systemEnvironment();
        QString lsan = m_environment.value(QStringLiteral("LSAN_OPTIONS"));
        const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]+)"));
        if (const auto match = suppressions.match(lsan); match.hasMatch()) {
            const QString copy = folder + QStringLiteral("/lsan.supp");
            if (!QFile::copy(match.captured(1), copy) ||
                ::chmod(QFile::encodeName(copy).constData(), 0644) != 0)
                return QStringLiteral("cannot copy the leak suppressions");
            lsan.replace(match.capturedStart(1), match.capturedLength(1), copy);
            m_environment.insert(QStringLiteral("LSAN_OPTIONS"), lsan);
        }
        return {};
    }

    bool asNobody() const { return m_asNobody; }
    // The group the tool runs with, as nobody; nobody's own group unless set.
    void setGroup(gid_t group) { m_group = group; }
    QProcessEnvironment &environment() { return m_environment; }

    // Runs the tool with `arguments` (bytes, as the system passes them) and `input` on its
    // standard input.
    Run run(const QStringList &arguments, const QByteArray &input = {})
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        if (m_asNobody) {
            const QString id = QString::number(NobodyId);
            const QString group = QString::number(m_group);
            process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=") + id,
                                                                 QStringLiteral("--regid=") + group,
                                                                 QStringLiteral("--clear-groups"),
                                                                 QStringLiteral("--"), m_tool} +
                                                         arguments);
        } else {
            process.start(m_tool, arguments);
        }
        Run run;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            run.err = QStringLiteral("timed out");
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

private:
    QString m_tool;
    QProcessEnvironment m_environment;
    bool m_asNobody = false;
    gid_t m_group = NobodyId;
};

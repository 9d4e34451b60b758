/*
 * Runs pactl once, with the given environment, as a child process. It waits up to ten seconds and
 * turns the exit into an error message or an empty string.
 */
#include "testsupport/Pactl.h"

#include <QProcess>

namespace quenvo::testing {

namespace {

constexpr int kTimeoutMs = 10'000;

} // namespace

QString runPactl(const QProcessEnvironment &environment, const QStringList &arguments,
                 QString *output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merging stderr into stdout lets the error message carry what pactl complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("pactl"), arguments);
    // A pactl that hangs is killed and reaped before the call returns.
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished(kTimeoutMs);
        return QStringLiteral("pactl did not finish");
    }
    const QString printed = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("pactl %1: %2").arg(arguments.join(QLatin1Char(' ')), printed);
    // Written only on success; on failure `output` keeps whatever it held.
    if (output)
        *output = printed;
    return {};
}

} // namespace quenvo::testing

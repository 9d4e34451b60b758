#include "testsupport/Pactl.h"

#include <QProcess>

namespace quenvo::testing {

namespace {

constexpr int kTimeoutMs = 10'000;

} // namespace

QString runSoundClient(const QString &program, const QProcessEnvironment &environment,
                       const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished(kTimeoutMs);
        return QStringLiteral("%1 did not finish").arg(program);
    }
    const QString printed = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2: %3").arg(program, arguments.join(QLatin1Char(' ')), printed);
    if (output)
        *output = printed;
    return {};
}

} // namespace quenvo::testing

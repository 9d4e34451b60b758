#include "platform/QuietAudioLibraries.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace quenvo;

namespace {

// Points stderr at a file for as long as it lives, and says what reached it.
class StderrToFile
{
public:
    explicit StderrToFile(const QString &path) : m_path(path)
    {
        std::fflush(stderr);
        const int file = ::open(QFile::encodeName(path).constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0)
            return;
        m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_saved >= 0)
            ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StderrToFile()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StderrToFile(const StderrToFile &) = delete;
    StderrToFile &operator=(const StderrToFile &) = delete;

    bool valid() const { return m_saved >= 0; }
    QByteArray written() const
    {
        std::fflush(stderr);
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_path;
    int m_saved = -1;
};

void library(const char *text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

} // namespace

class TestQuietAudioLibraries : public QObject
{
    Q_OBJECT

private slots:
    // While a silencing lives, the libraries' writes go nowhere, also from other threads and
    // while silencings overlap; the program's own line still reaches the console.
    void stderrIsSilencedWhileOneLives()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StderrToFile console(dir.filePath(QStringLiteral("stderr.txt")));
        QVERIFY2(console.valid(), "cannot point stderr at a file");

        library("before\n");
        std::optional<StderrSilenced> first(std::in_place);
        library("probing chatter\n");
        std::thread other([] {
            const StderrSilenced second;
            library("from the device thread\n");
        });
        other.join();
        library("still silenced\n");
        printToConsole("quenvo: the one line\n");
        first.reset();
        library("after\n");

        QCOMPARE(console.written(), QByteArray("before\nquenvo: the one line\nafter\n"));
    }
};

QTEST_APPLESS_MAIN(TestQuietAudioLibraries)
#include "tst_quietaudiolibraries.moc"

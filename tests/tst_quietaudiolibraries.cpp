/*
 * Tests StderrSilenced, which silences stderr while an instance lives. StderrCapture points stderr
 * at a temporary file, and library writes as an audio library would. Silencings overlap across
 * threads, and printToConsole must still get through. The file's contents then show which writes
 * reached the console.
 */
#include "platform/QuietAudioLibraries.h"
#include "testsupport/StderrCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace quenvo;
using namespace quenvo::testing;

namespace {

void library(const char *text)
{
    // Flushing makes each line leave stdio buffering at once, so the write happens under the
    // silencing in force at that moment.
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
        StderrCapture console(dir.filePath(QStringLiteral("stderr.txt")));
        QVERIFY2(console.valid(), "cannot point stderr at a file");

        library("before\n");
        // Building the optional in place lets reset() end the first silencing mid-test, not at the
        // end of the scope.
        std::optional<StderrSilenced> first(std::in_place);
        library("probing chatter\n");
        std::thread other([] {
            // This silencing ends when the thread finishes, while the first still lives, and the
            // "still silenced" line checks that its end does not restore stderr.
            const StderrSilenced second;
            library("from the device thread\n");
        });
        other.join();
        library("still silenced\n");
        printToConsole("quenvo: the one line\n");
        first.reset();
        library("after\n");

        // Only the lines written with no silencing alive, plus the program's own line, may appear.
        QCOMPARE(console.written(), QByteArray("before\nquenvo: the one line\nafter\n"));
    }
};

QTEST_APPLESS_MAIN(TestQuietAudioLibraries)
#include "tst_quietaudiolibraries.moc"

/*
 * Checks how PortAudio's failed-check lines are told apart from other stderr output, and that
 * PortAudioNoiseFilter drops only those lines while forwarding the rest. The second test points
 * stderr at a file that stands for the console, then writes through a live filter. It checks that
 * the file gets the other lines in order, joined across writes. After the filter is gone, it
 * restores the real stderr.
 */
#include "platform/PortAudioNoiseFilter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace quenvo;

class TestPortAudioNoiseFilter : public QObject
{
    Q_OBJECT

private slots:
    void tellsPortAudioChecksFromTheRest_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("noise");
        // Only lines that begin with the "Expression '...' failed in" form count as noise; the
        // same words later in a line, or the opening alone, do not.
        QTest::newRow("a failed check on the audio thread")
            << QByteArray("Expression 'PaAlsaStream_WaitForFrames( stream, &framesAvail, &xrun )' "
                          "failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 4285")
            << true;
        QTest::newRow("a failed check as a stream closes")
            << QByteArray("Expression 'pthread_join( self->thread, &pret )' failed in "
                          "'src/os/unix/pa_unix_util.c', line: 441")
            << true;
        QTest::newRow("the program's own line")
            << QByteArray("quenvo: sound output lost; tones are silent until it is back") << false;
        QTest::newRow("a Qt warning")
            << QByteArray("qt.qpa.xcb: could not connect to display :5") << false;
        QTest::newRow("the words, not at the start")
            << QByteArray("warning: Expression 'x' failed in 'y'") << false;
        QTest::newRow("the start, nothing more") << QByteArray("Expression '") << false;
    }

    void tellsPortAudioChecksFromTheRest()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, noise);
        QCOMPARE(isPortAudioNoise(line.constData(), static_cast<unsigned long>(line.size())),
                 noise);
    }

    // What is written to stderr while the filter lives reaches the console in order, less
    // PortAudio's checks; a line in pieces arrives whole, and the last line without its newline
    // too. Afterwards stderr is the console again.
    void forwardsTheRestAsWritten()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath(QStringLiteral("console"));
        const int console = ::open(QFile::encodeName(path).constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(console >= 0);
        // Flushing first keeps anything still buffered for the old stderr from ending up in the
        // file.
        std::fflush(stderr);
        // Keeps a copy of the real stderr so it can be put back with dup2 at the end; the copy is
        // closed on exec.
        const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        ::dup2(console, STDERR_FILENO);
        ::close(console);
        {
            // Built after stderr points at the file, so the file is where the filter forwards to.
            const PortAudioNoiseFilter filter;
            // The line "second" is split across two writes, and the last write has no newline;
            // both must come out whole.
            std::fputs("first\nExpression 'a' failed in 'src/x.c', line: 1\nsec", stderr);
            std::fputs("ond\nExpression 'b' failed in 'src/y.c', line: 2\n", stderr);
            std::fputs("last, unfinished", stderr);
        }
        QFile file(path);
        const auto written = [&file] {
            // Reopens the file on each call, so each poll sees everything written so far.
            file.open(QIODevice::ReadOnly);
            const QByteArray all = file.readAll();
            file.close();
            return all;
        };
        // It forwards from a process of its own, a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(written(), QByteArray("first\nsecond\nlast, unfinished"), 10000);
        // Written after the filter is gone, this goes straight to the file and follows the
        // unfinished line.
        std::fputs("\nafter\n", stderr);
        // Flushed before stderr is switched back, so these bytes reach the file and not the real
        // stderr.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        QCOMPARE(written(), QByteArray("first\nsecond\nlast, unfinished\nafter\n"));
    }
};

QTEST_GUILESS_MAIN(TestPortAudioNoiseFilter)
#include "tst_portaudionoisefilter.moc"

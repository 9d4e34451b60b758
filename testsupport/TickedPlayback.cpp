#include "testsupport/TickedPlayback.h"

#include "testsupport/Tolerances.h"

#include <QTest>

#include <algorithm>

namespace quenvo::testing {

namespace {

using namespace std::chrono_literals;

// Safety nets only: the stream closes well under a second after the last tone, and the sound
// server's and the recorder's buffers hold a fraction of one.
constexpr auto kEndsMargin = 10s;
constexpr auto kCloseTimeout = 10s;
constexpr auto kOpenTimeout = 10s;
constexpr auto kDrainTimeout = 10s;

int milliseconds(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

} // namespace

TickedPlayback::TickedPlayback(const PlaybackPlan &plan, QObject *parent)
    : QObject(parent), m_plan(plan), m_tap(m_sink),
      m_coil(m_tap, m_clock, m_alarm, m_suspendBlocker), m_recorder(plan.settings.toneLengthMs)
{
    m_tap.onPlay = [this](const ScheduledTone &tone) {
        m_kept.push_back(tone);
        emit toneHanded(tone);
    };
    m_tap.onWithdraw = [this](std::size_t count) {
        m_kept.resize(m_kept.size() - std::min(count, m_kept.size()));
    };
    connect(&m_coil, &Coil::toneEnded, this, &TickedPlayback::toneEnded);
    connect(&m_recorder, &MonitorRecorder::toneHeard, this, &TickedPlayback::toneHeard);
}

QString TickedPlayback::run()
{
    if (const QString error = m_recorder.start(); !error.isEmpty())
        return error;
    // The stream is ready before the coil is lit, as the program has it.
    m_sink.open();
    if (!QTest::qWaitFor([this] { return m_sink.state() == SoundPathMachine::State::Ready; },
                         milliseconds(kOpenTimeout)))
        return QStringLiteral("no stream ready within %1 s")
            .arg(std::chrono::seconds(kOpenTimeout).count());
    try {
        m_coil.light(m_plan.settings);
    } catch (const TimerUnavailable &unavailable) {
        return QString::fromUtf8(unavailable.what());
    }

    // Tones longer than the interval follow each other back to back.
    const auto spacing = std::chrono::milliseconds(
        std::max<std::int64_t>(m_plan.settings.intervalMs, m_plan.settings.toneLengthMs));
    const bool ended = QTest::qWaitFor([this] { return m_tonesEnded >= m_plan.toneCount; },
                                       milliseconds(m_plan.toneCount * spacing + kEndsMargin));
    if (!ended)
        return QStringLiteral("%1 of %2 tones ended").arg(m_tonesEnded).arg(m_plan.toneCount);
    if (!QTest::qWaitFor([this] { return !m_sink.status().streaming; },
                         milliseconds(kCloseTimeout)))
        return QStringLiteral("the stream still played %1 s after the coil went out")
            .arg(std::chrono::seconds(kCloseTimeout).count());
    const PulseToneSink::Status closed = m_sink.status();

    // Withdrawn tones are not heard, nor are those the stream got too late or lost to a stall.
    const std::int64_t played
        = tonesKept() - static_cast<std::int64_t>(closed.lateTones + closed.droppedTones);
    const bool heardAll = QTest::qWaitFor([&] { return m_recorder.heardAll(played, kQuietTail); },
                                          milliseconds(kDrainTimeout));
    if (const QString error = m_recorder.stop(); !error.isEmpty())
        return error;
    if (!heardAll)
        return QStringLiteral("%1 of the %2 tones kept and played were recorded, with %3 ms "
                              "of silence after them")
            .arg(m_recorder.tonesHeard())
            .arg(played)
            .arg(std::chrono::milliseconds(kQuietTail).count());
    return {};
}

void TickedPlayback::toneEnded()
{
    if (++m_tonesEnded == m_plan.toneCount)
        m_coil.extinguish();
}

} // namespace quenvo::testing

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quenvo::testing {

// Sends this process's stderr to a file for as long as it lives (or until stop()), and says what
// reached it.
class StderrCapture
{
public:
    explicit StderrCapture(QString path);
    ~StderrCapture() { stop(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    bool valid() const { return m_saved >= 0; }
    void stop();
    QByteArray written() const;
    QStringList lines() const;

private:
    QString m_path;
    int m_saved = -1; // the real stderr while capturing
};

} // namespace quenvo::testing

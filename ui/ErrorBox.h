#pragma once

#include "tone/TextError.h"

#include <QDialog>
#include <QString>

#include <exception>

class QTextEdit;

namespace quenvo {

// A modal box with an error icon, the message and an OK button, titled with the application's
// title. The message is plain text, drawn exactly as given: markup shows as typed, a NUL as a
// visible replacement character. A long message wraps, anywhere if it must, and the box stays
// inside the screen: a text that would make it taller than two thirds of the screen scrolls.
class ErrorBox : public QDialog
{
    Q_OBJECT

public:
    explicit ErrorBox(const QString &message, QWidget *parent = nullptr);

    // Sizes the box to its text and the screen before it shows.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitToScreen();
    QSize frameAllowance() const;

    QTextEdit *m_text = nullptr;
};

// The one place errors reach the user: shows `message` in an ErrorBox over the active window,
// with a full stop added as withFullStop() says, and waits until it is closed.
void showErrorBox(const QString &message);

// Runs an event handler so that nothing it throws reaches Qt's event loop: the error is shown
// and the loop goes on. False when the handler failed.
template<typename Handler> bool runGuarded(Handler &&handler) noexcept
{
    try {
        handler();
        return true;
    } catch (const TextError &error) {
        showErrorBox(error.message());
    } catch (const std::exception &error) {
        showErrorBox(QString::fromUtf8(error.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unexpected error"));
    }
    return false;
}

} // namespace quenvo

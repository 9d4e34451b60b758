#include "ui/ErrorBox.h"

#include "ui/ErrorMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace quenvo {

void showErrorBox(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    withFullStop(message), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace quenvo

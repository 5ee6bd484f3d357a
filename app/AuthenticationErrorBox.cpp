#include "AuthenticationErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

void ShowAuthenticationError(const QString &AMessage)
{
    // Sign-in may run on a worker; the box belongs to the main thread.
    auto *app = QCoreApplication::instance();
    if (!qobject_cast<QApplication *>(app))
        return;
    // The service's error text is shown as it is, never read as mark-up.
    const auto show = [AMessage] {
        QMessageBox box(QMessageBox::Critical, QString(), AMessage, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    QMetaObject::invokeMethod(app, show,
                              QThread::currentThread() == app->thread() ? Qt::DirectConnection
                                                                        : Qt::QueuedConnection);
}

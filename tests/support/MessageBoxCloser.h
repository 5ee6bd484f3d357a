#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace testsupport {

// While it lives, accepts every message box that shows and remembers its text.
class TBoxCloser {
public:
    TBoxCloser()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Texts << box->text();
                box->accept();
            }
        });
        FTimer.start(20);
    }
    QStringList Texts;

private:
    QTimer FTimer;
};

} // namespace testsupport

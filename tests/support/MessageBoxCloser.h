#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace testsupport {

// While it lives, answers every message box that shows and remembers its text: with
// APress where the box has that button, else by accepting it.
class TBoxCloser {
public:
    explicit TBoxCloser(QMessageBox::StandardButton APress = QMessageBox::NoButton)
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this, APress] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            Texts << box->text();
            PlainTexts << (box->textFormat() == Qt::PlainText);
            if (QAbstractButton *button = APress != QMessageBox::NoButton ? box->button(APress) : nullptr)
                button->click();
            else
                box->accept();
        });
        FTimer.start(20);
    }
    QStringList Texts;
    // Whether each box showed its text as plain text, never as mark-up.
    QList<bool> PlainTexts;

private:
    QTimer FTimer;
};

} // namespace testsupport

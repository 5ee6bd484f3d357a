#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

namespace testsupport {

// The one child of the given type and object name below AParent. Tests reach a window's
// controls and menu items this way, so that the window keeps them private. None or more
// than one fails the test (the exception ends the test body instead of a null access).
template <class T>
T *NamedChild(const QObject &AParent, const QString &AName)
{
    const QList<T *> found = AParent.findChildren<T *>(AName);
    if (found.size() != 1) {
        const QString what = QStringLiteral("%1 children named \"%2\" below %3")
                                 .arg(found.size())
                                 .arg(AName, AParent.objectName().isEmpty() ? QString::fromLatin1(AParent.metaObject()->className())
                                                                             : AParent.objectName());
        ADD_FAILURE() << what.toStdString();
        throw std::runtime_error(what.toStdString());
    }
    return found.first();
}

} // namespace testsupport

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs a later start of the program with these arguments and environment (in AWorkingDir
// when given), serving this process's event loop meanwhile, since the running instance
// answers from it. True when the start ended normally with exit code 0 within 30 s.
bool RunLaterStart(const QString &AProgram, const QStringList &AArgs, const QProcessEnvironment &AEnv,
                   const QString &AWorkingDir = {});

// The environment of this process with the offscreen platform, for later starts in tests.
QProcessEnvironment OffscreenEnvironment();

} // namespace testsupport

#include "ScopedEnv.h"

#include <QtGlobal>

#include <algorithm>

namespace testsupport {

void ScopedEnv::Save(const char *AName)
{
    const QByteArray name(AName);
    if (std::any_of(FSaved.begin(), FSaved.end(), [&](const auto &saved) { return saved.first == name; }))
        return;
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet(AName))
        old = qgetenv(AName);
    FSaved.emplace_back(name, std::move(old));
}

void ScopedEnv::Set(const char *AName, const QByteArray &AValue)
{
    Save(AName);
    qputenv(AName, AValue);
}

void ScopedEnv::Unset(const char *AName)
{
    Save(AName);
    qunsetenv(AName);
}

void ScopedEnv::Restore()
{
    for (const auto &[name, old] : FSaved) {
        if (old)
            qputenv(name.constData(), *old);
        else
            qunsetenv(name.constData());
    }
    FSaved.clear();
}

} // namespace testsupport

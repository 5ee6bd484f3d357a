#pragma once

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// Changes environment variables and puts back what each held before its first change
// (or its absence): on Restore() and at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() { Restore(); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void Set(const char *AName, const QByteArray &AValue);
    void Unset(const char *AName);
    void Restore();

private:
    void Save(const char *AName);

    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> FSaved;
};

} // namespace testsupport

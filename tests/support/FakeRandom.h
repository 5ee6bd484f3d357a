#pragma once

#include "platform/Random.h"

namespace testsupport {

// Hands out the given bytes in turn (repeating them), so salts and IVs can be frozen.
class FakeRandom final : public platform::IRandom {
public:
    explicit FakeRandom(QByteArray pattern) : FPattern(std::move(pattern)) {}
    QByteArray Bytes(int count) override;

private:
    QByteArray FPattern;
    int FPos = 0;
};

} // namespace testsupport

#pragma once

#include <QByteArray>
#include <memory>

namespace platform {

// Random bytes behind one interface, so that tests can freeze salts and IVs.
class IRandom {
public:
    virtual ~IRandom() = default;
    // Fills a buffer of the given size; an empty result means the source failed.
    virtual QByteArray Bytes(int count) = 0;
};

// Cryptographically strong bytes (OpenSSL's RAND_bytes).
class SecureRandom final : public IRandom {
public:
    QByteArray Bytes(int count) override;
};

std::shared_ptr<IRandom> DefaultRandom();

} // namespace platform

/*
 * Supplies random bytes from OpenSSL's RAND_bytes through one shared SecureRandom; a non-positive
 * count or a generator failure gives an empty array.
 */
#include "Random.h"

#include <openssl/rand.h>

namespace platform {

QByteArray SecureRandom::Bytes(int count)
{
    if (count <= 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        return {};
    return out;
}

std::shared_ptr<IRandom> DefaultRandom()
{
    static const auto random = std::make_shared<SecureRandom>();
    return random;
}

} // namespace platform

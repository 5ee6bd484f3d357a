#include "FakeRandom.h"

namespace testsupport {

QByteArray FakeRandom::Bytes(int count)
{
    QByteArray out;
    if (FPattern.isEmpty() || count <= 0)
        return out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out.append(FPattern.at(FPos));
        FPos = (FPos + 1) % FPattern.size();
    }
    return out;
}

} // namespace testsupport

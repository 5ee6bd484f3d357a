#include "MemoryReuse.h"

#include <malloc.h>

namespace platform {

void KeepFreedMemoryForReuse()
{
    // Blocks below 32 MiB come from the heap, and up to 64 MiB freed at its top stay there.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace platform

#pragma once

namespace platform {

// Lets the C library keep freed memory of up to a few dozen megabytes for the next
// allocations instead of handing it back to the system at once. A note page is built
// from strings of several megabytes; returned and mapped anew for every page, their
// memory costs more in page faults than the building itself. Call once at start-up.
void KeepFreedMemoryForReuse();

} // namespace platform

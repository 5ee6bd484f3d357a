#pragma once

// Whether the tests run in the build with AddressSanitizer. Its allocator copies a buffer at
// every growth and its shadow memory fills the address space, so a few tests keep their
// texts smaller there, or leave out a memory bound.
namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif

} // namespace testsupport

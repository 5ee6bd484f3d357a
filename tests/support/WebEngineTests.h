#pragma once

namespace testsupport {

// Qt WebEngine frees some of its own objects with a size that does not match their type,
// which AddressSanitizer reports and no suppression file can silence. So a sanitizer build
// (SORVANEL_SANITIZE=1) skips browser tests in its ordinary test processes and runs them in
// a process of their own with that one check off (SORVANEL_WEBENGINE_TESTS=1).
// True when the calling browser test should skip.
bool SkipWebEngineTests();

} // namespace testsupport

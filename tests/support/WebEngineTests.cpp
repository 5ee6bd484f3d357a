#include "support/WebEngineTests.h"

#include <QtGlobal>

namespace testsupport {

bool SkipWebEngineTests()
{
    return qEnvironmentVariableIntValue("SORVANEL_SANITIZE") == 1
           && qEnvironmentVariableIntValue("SORVANEL_WEBENGINE_TESTS") != 1;
}

} // namespace testsupport

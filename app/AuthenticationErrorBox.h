#pragma once

#include <QString>

// Shows a failed sign-in of an account in a modal error box on the main thread; from a
// worker the box is queued there. Does nothing without a widget application.
void ShowAuthenticationError(const QString &AMessage);

#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>

namespace evernote::edam {
class EDAMUserException;
class EDAMSystemException;
class EDAMNotFoundException;
}

// What went wrong in a service call, as the callers tell failures apart.
enum class TEdamErrorKind {
    User,        // EDAMUserException: the request was refused (bad data, auth, permission)
    System,      // EDAMSystemException: the service failed or applies its rate limit
    NotFound,    // EDAMNotFoundException
    Transport,   // the HTTP exchange failed (connect, TLS, time-out, status, abort)
    Protocol,    // the reply could not be decoded
    Application, // the service answered with a Thrift application error
    Other
};

// One failed service call, with our own message text. The rate-limit check reads
// "ErrorCode: 19, RateLimitDuration: N" from the message of a System error.
class TEdamError : public std::runtime_error {
public:
    TEdamError(TEdamErrorKind AKind, const QString &AMessage, int AErrorCode = 0, int ARateLimitDuration = -1);

    TEdamErrorKind Kind() const { return FKind; }
    QString Message() const { return FMessage; }
    // The EDAMErrorCode of a User or System error, else 0.
    int ErrorCode() const { return FErrorCode; }
    // Seconds to wait when the service sent them, else -1.
    int RateLimitDuration() const { return FRateLimitDuration; }

private:
    TEdamErrorKind FKind;
    QString FMessage;
    int FErrorCode;
    int FRateLimitDuration;
};

// "(" ", ErrorCode: " code [", Message_: " text] [", RateLimitDuration: " seconds] ")"
QString FormatEdamSystemException(const evernote::edam::EDAMSystemException &AError);
// "(" ", ErrorCode: " code [", Parameter: " name] ")"
QString FormatEdamUserException(const evernote::edam::EDAMUserException &AError);
// "(" [", Identifier: " name] [", Key: " key] ")"
QString FormatEdamNotFoundException(const evernote::edam::EDAMNotFoundException &AError);

// The failure as a user reads it: a rate limit as "The service limits requests: try again in
// N seconds." (N with the locale's thousands separator); anything else as Message(). The log
// and the rate-limit check keep Message().
QString EdamErrorUserText(const TEdamError &AError);

// Turns any exception into a TEdamError; meant to be called inside a catch block.
TEdamError EdamErrorFrom(const std::exception_ptr &AError);

// Runs one service call and turns whatever it throws into a TEdamError.
template <class TCall>
auto EdamCall(TCall &&ACall) -> decltype(ACall())
{
    try {
        return std::forward<TCall>(ACall)();
    } catch (...) {
        throw EdamErrorFrom(std::current_exception());
    }
}

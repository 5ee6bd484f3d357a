#include "EdamErrors.h"

#include "EdamText.h"

#include "CommonLib.h"

#include <Errors_types.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

using namespace evernote::edam;

TEdamError::TEdamError(TEdamErrorKind AKind, const QString &AMessage, int AErrorCode, int ARateLimitDuration)
    : std::runtime_error(AMessage.toStdString()), FKind(AKind), FMessage(AMessage), FErrorCode(AErrorCode),
      FRateLimitDuration(ARateLimitDuration)
{
}

QString FormatEdamSystemException(const EDAMSystemException &AError)
{
    QString text = QStringLiteral("(, ErrorCode: %1").arg(static_cast<int>(AError.errorCode));
    if (AError.__isset.message)
        text += QStringLiteral(", Message_: ") + EdamToQString(AError.message);
    if (AError.__isset.rateLimitDuration)
        text += QStringLiteral(", RateLimitDuration: %1").arg(AError.rateLimitDuration);
    return text + QLatin1Char(')');
}

QString FormatEdamUserException(const EDAMUserException &AError)
{
    QString text = QStringLiteral("(, ErrorCode: %1").arg(static_cast<int>(AError.errorCode));
    if (AError.__isset.parameter)
        text += QStringLiteral(", Parameter: ") + EdamToQString(AError.parameter);
    return text + QLatin1Char(')');
}

QString FormatEdamNotFoundException(const EDAMNotFoundException &AError)
{
    QString text = QStringLiteral("(");
    if (AError.__isset.identifier)
        text += QStringLiteral(", Identifier: ") + EdamToQString(AError.identifier);
    if (AError.__isset.key)
        text += QStringLiteral(", Key: ") + EdamToQString(AError.key);
    return text + QLatin1Char(')');
}

QString EdamErrorUserText(const TEdamError &AError)
{
    if (AError.Kind() == TEdamErrorKind::System &&
        AError.ErrorCode() == static_cast<int>(EDAMErrorCode::RATE_LIMIT_REACHED) && AError.RateLimitDuration() >= 0)
        return QStringLiteral("The service limits requests: try again in %1 seconds.")
            .arg(FormatThousands(AError.RateLimitDuration()));
    return AError.Message();
}

TEdamError EdamErrorFrom(const std::exception_ptr &AError)
{
    using apache::thrift::TApplicationException;
    using apache::thrift::protocol::TProtocolException;
    using apache::thrift::transport::TTransportException;
    try {
        std::rethrow_exception(AError);
    } catch (const TEdamError &e) {
        return e;
    } catch (const EDAMSystemException &e) {
        return TEdamError(TEdamErrorKind::System, FormatEdamSystemException(e), static_cast<int>(e.errorCode),
                          e.__isset.rateLimitDuration ? e.rateLimitDuration : -1);
    } catch (const EDAMUserException &e) {
        return TEdamError(TEdamErrorKind::User, FormatEdamUserException(e), static_cast<int>(e.errorCode));
    } catch (const EDAMNotFoundException &e) {
        return TEdamError(TEdamErrorKind::NotFound, FormatEdamNotFoundException(e));
    } catch (const TTransportException &e) {
        return TEdamError(TEdamErrorKind::Transport, QStringLiteral("Transport error: ") + EdamToQString(e.what()));
    } catch (const TProtocolException &e) {
        return TEdamError(TEdamErrorKind::Protocol,
                          QStringLiteral("Malformed service reply: ") + EdamToQString(e.what()));
    } catch (const TApplicationException &e) {
        return TEdamError(TEdamErrorKind::Application,
                          QStringLiteral("Service error: ") + EdamToQString(e.what()));
    } catch (const std::exception &e) {
        return TEdamError(TEdamErrorKind::Other, EdamToQString(e.what()));
    } catch (...) {
        return TEdamError(TEdamErrorKind::Other, QStringLiteral("Unknown failure"));
    }
}

/*
 * UserStore of the Evernote EDAM interface (version 1.28): the one call this program makes.
 */

include "Types.thrift"
include "Errors.thrift"

namespace cpp evernote.edam

const i16 EDAM_VERSION_MAJOR = 1
const i16 EDAM_VERSION_MINOR = 28

// publicUserInfo (5) and urls (10) are not read.
struct AuthenticationResult {
  1: required Types.Timestamp currentTime,
  2: required string authenticationToken,
  3: required Types.Timestamp expiration,
  4: optional Types.User user,
  6: optional string noteStoreUrl,
  7: optional string webApiUrlPrefix,
  8: optional bool secondFactorRequired,
  9: optional string secondFactorDeliveryHint
}

service UserStore {
  Types.User getUser(1: string authenticationToken)
    throws (1: Errors.EDAMUserException userException,
            2: Errors.EDAMSystemException systemException)
}

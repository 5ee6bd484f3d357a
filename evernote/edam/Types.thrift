/*
 * Data types of the Evernote EDAM interface (version 1.28), the subset this program reaches.
 * Field ids, types and required/optional follow the published definitions; a field left out
 * here is skipped when read, so only fields of structs we never send back are omitted.
 */

namespace cpp evernote.edam

typedef i64 IdentityID
typedef i32 UserID
typedef string Guid
typedef i64 Timestamp
typedef i64 MessageEventID

enum NoteSortOrder {
  CREATED = 1,
  UPDATED = 2,
  RELEVANCE = 3,
  UPDATE_SEQUENCE_NUMBER = 4,
  TITLE = 5
}

enum SharedNotebookPrivilegeLevel {
  READ_NOTEBOOK = 0,
  MODIFY_NOTEBOOK_PLUS_ACTIVITY = 1,
  READ_NOTEBOOK_PLUS_ACTIVITY = 2,
  GROUP = 3,
  FULL_ACCESS = 4,
  BUSINESS_FULL_ACCESS = 5
}

enum PrivilegeLevel {
  NORMAL = 1,
  PREMIUM = 3,
  VIP = 5,
  MANAGER = 7,
  SUPPORT = 8,
  ADMIN = 9
}

enum ServiceLevel {
  BASIC = 1,
  PLUS = 2,
  PREMIUM = 3,
  BUSINESS = 4
}

enum SharedNotePrivilegeLevel {
  READ_NOTE = 0,
  MODIFY_NOTE = 1,
  FULL_ACCESS = 2
}

enum ContactType {
  EVERNOTE = 1,
  SMS = 2,
  FACEBOOK = 3,
  EMAIL = 4,
  TWITTER = 5,
  LINKEDIN = 6
}

struct Data {
  1: optional binary bodyHash,
  2: optional i32 size,
  3: optional binary body
}

struct LazyMap {
  1: optional set<string> keysOnly,
  2: optional map<string, string> fullMap
}

struct ResourceAttributes {
  1: optional string sourceURL,
  2: optional Timestamp timestamp,
  3: optional double latitude,
  4: optional double longitude,
  5: optional double altitude,
  6: optional string cameraMake,
  7: optional string cameraModel,
  8: optional bool clientWillIndex,
  9: optional string recoType,
  10: optional string fileName,
  11: optional bool attachment,
  12: optional LazyMap applicationData
}

struct Resource {
  1: optional Guid guid,
  2: optional Guid noteGuid,
  3: optional Data data,
  4: optional string mime,
  5: optional i16 width,
  6: optional i16 height,
  7: optional i16 duration,
  8: optional bool active,
  9: optional Data recognition,
  11: optional ResourceAttributes attributes,
  12: optional i32 updateSequenceNum,
  13: optional Data alternateData
}

struct NoteAttributes {
  1: optional Timestamp subjectDate,
  10: optional double latitude,
  11: optional double longitude,
  12: optional double altitude,
  13: optional string author,
  14: optional string source,
  15: optional string sourceURL,
  16: optional string sourceApplication,
  17: optional Timestamp shareDate,
  18: optional i64 reminderOrder,
  19: optional Timestamp reminderDoneTime,
  20: optional Timestamp reminderTime,
  21: optional string placeName,
  22: optional string contentClass,
  23: optional LazyMap applicationData,
  24: optional string lastEditedBy,
  26: optional map<string, string> classifications,
  27: optional UserID creatorId,
  28: optional UserID lastEditorId,
  29: optional bool sharedWithBusiness,
  30: optional Guid conflictSourceNoteGuid,
  31: optional i32 noteTitleQuality
}

struct Contact {
  1: optional string name,
  2: optional string id,
  3: optional ContactType type,
  4: optional string photoUrl,
  5: optional Timestamp photoLastUpdated,
  6: optional binary messagingPermit,
  7: optional Timestamp messagingPermitExpires
}

struct Identity {
  1: required IdentityID id,
  2: optional Contact contact,
  3: optional UserID userId,
  4: optional bool deactivated,
  5: optional bool sameBusiness,
  6: optional bool blocked,
  7: optional bool userConnected,
  8: optional MessageEventID eventId
}

struct SharedNote {
  1: optional UserID sharerUserID,
  2: optional Identity recipientIdentity,
  3: optional SharedNotePrivilegeLevel privilege,
  4: optional Timestamp serviceCreated,
  5: optional Timestamp serviceUpdated,
  6: optional Timestamp serviceAssigned
}

struct NoteRestrictions {
  1: optional bool noUpdateTitle,
  2: optional bool noUpdateContent,
  3: optional bool noEmail,
  4: optional bool noShare,
  5: optional bool noSharePublicly
}

struct NoteLimits {
  1: optional i32 noteResourceCountMax,
  2: optional i64 uploadLimit,
  3: optional i64 resourceSizeMax,
  4: optional i64 noteSizeMax,
  5: optional i64 uploaded
}

struct Note {
  1: optional Guid guid,
  2: optional string title,
  3: optional string content,
  4: optional binary contentHash,
  5: optional i32 contentLength,
  6: optional Timestamp created,
  7: optional Timestamp updated,
  8: optional Timestamp deleted,
  9: optional bool active,
  10: optional i32 updateSequenceNum,
  11: optional string notebookGuid,
  12: optional list<Guid> tagGuids,
  13: optional list<Resource> resources,
  14: optional NoteAttributes attributes,
  15: optional list<string> tagNames,
  16: optional list<SharedNote> sharedNotes,
  17: optional NoteRestrictions restrictions,
  18: optional NoteLimits limits
}

struct Tag {
  1: optional Guid guid,
  2: optional string name,
  3: optional Guid parentGuid,
  4: optional i32 updateSequenceNum
}

// attributes (15), accounting (16), businessUserInfo (18) and accountLimits (22) are not read.
struct User {
  1: optional UserID id,
  2: optional string username,
  3: optional string email,
  4: optional string name,
  6: optional string timezone,
  7: optional PrivilegeLevel privilege,
  21: optional ServiceLevel serviceLevel,
  9: optional Timestamp created,
  10: optional Timestamp updated,
  11: optional Timestamp deleted,
  13: optional bool active,
  14: optional string shardId,
  19: optional string photoUrl,
  20: optional Timestamp photoLastUpdated
}

// recipientSettings (13) is not read.
struct SharedNotebook {
  1: optional i64 id,
  2: optional UserID userId,
  3: optional Guid notebookGuid,
  4: optional string email,
  18: optional IdentityID recipientIdentityId,
  5: optional bool notebookModifiable,
  7: optional Timestamp serviceCreated,
  10: optional Timestamp serviceUpdated,
  8: optional string globalId,
  9: optional string username,
  11: optional SharedNotebookPrivilegeLevel privilege,
  14: optional UserID sharerUserId,
  15: optional string recipientUsername,
  17: optional UserID recipientUserId,
  16: optional Timestamp serviceAssigned
}

// publishing (10), businessNotebook (15), restrictions (17) and recipientSettings (18)
// are not read.
struct Notebook {
  1: optional Guid guid,
  2: optional string name,
  5: optional i32 updateSequenceNum,
  6: optional bool defaultNotebook,
  7: optional Timestamp serviceCreated,
  8: optional Timestamp serviceUpdated,
  11: optional bool published,
  12: optional string stack,
  13: optional list<i64> sharedNotebookIds,
  14: optional list<SharedNotebook> sharedNotebooks,
  16: optional User contact
}

struct LinkedNotebook {
  2: optional string shareName,
  3: optional string username,
  4: optional string shardId,
  5: optional string sharedNotebookGlobalId,
  6: optional string uri,
  7: optional Guid guid,
  8: optional i32 updateSequenceNum,
  9: optional string noteStoreUrl,
  10: optional string webApiUrlPrefix,
  11: optional string stack,
  12: optional i32 businessId
}

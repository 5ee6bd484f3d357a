/*
 * Limits of the Evernote EDAM interface (version 1.28): the values this program sends or reads.
 */

namespace cpp evernote.limits

const i32 EDAM_HASH_LEN = 16
const i32 EDAM_GUID_LEN_MIN = 36
const i32 EDAM_GUID_LEN_MAX = 36
const string EDAM_GUID_REGEX = "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"
const i32 EDAM_NOTE_TITLE_LEN_MIN = 1
const i32 EDAM_NOTE_TITLE_LEN_MAX = 255
const string EDAM_NOTE_TITLE_REGEX = "^[^\\p{Cc}\\p{Z}]([^\\p{Cc}\\p{Zl}\\p{Zp}]{0,253}[^\\p{Cc}\\p{Z}])?$"
const i32 EDAM_NOTE_CONTENT_LEN_MIN = 0
const i32 EDAM_NOTE_CONTENT_LEN_MAX = 5242880
const i32 EDAM_TAG_NAME_LEN_MIN = 1
const i32 EDAM_TAG_NAME_LEN_MAX = 100
const string EDAM_TAG_NAME_REGEX = "^[^,\\p{Cc}\\p{Z}]([^,\\p{Cc}\\p{Zl}\\p{Zp}]{0,98}[^,\\p{Cc}\\p{Z}])?$"
const i32 EDAM_NOTE_TAGS_MAX = 100
const i32 EDAM_NOTE_RESOURCES_MAX = 1000
const i32 EDAM_ATTRIBUTE_LEN_MIN = 1
const i32 EDAM_ATTRIBUTE_LEN_MAX = 4096
const string EDAM_ATTRIBUTE_REGEX = "^[^\\p{Cc}\\p{Zl}\\p{Zp}]{1,4096}$"
const i32 EDAM_SEARCH_QUERY_LEN_MIN = 0
const i32 EDAM_SEARCH_QUERY_LEN_MAX = 1024
const string EDAM_SEARCH_QUERY_REGEX = "^[^\\p{Cc}\\p{Zl}\\p{Zp}]{0,1024}$"
const i32 EDAM_TIMEZONE_LEN_MIN = 1
const i32 EDAM_TIMEZONE_LEN_MAX = 32
const string EDAM_TIMEZONE_REGEX = "^([A-Za-z_-]+(/[A-Za-z_-]+)*)|(GMT(-|\\+)[0-9]{1,2}(:[0-9]{2})?)$"
const i32 EDAM_MIME_LEN_MIN = 3
const i32 EDAM_MIME_LEN_MAX = 255
const string EDAM_MIME_REGEX = "^[A-Za-z]+/[A-Za-z0-9._+-]+$"
const string EDAM_MIME_TYPE_GIF = "image/gif"
const string EDAM_MIME_TYPE_JPEG = "image/jpeg"
const string EDAM_MIME_TYPE_PNG = "image/png"
const string EDAM_MIME_TYPE_TIFF = "image/tiff"
const string EDAM_MIME_TYPE_BMP = "image/bmp"
const string EDAM_MIME_TYPE_WAV = "audio/wav"
const string EDAM_MIME_TYPE_MP3 = "audio/mpeg"
const string EDAM_MIME_TYPE_AMR = "audio/amr"
const string EDAM_MIME_TYPE_AAC = "audio/aac"
const string EDAM_MIME_TYPE_M4A = "audio/mp4"
const string EDAM_MIME_TYPE_MP4_VIDEO = "video/mp4"
const string EDAM_MIME_TYPE_INK = "application/vnd.evernote.ink"
const string EDAM_MIME_TYPE_PDF = "application/pdf"
const string EDAM_MIME_TYPE_DEFAULT = "application/octet-stream"
const i32 EDAM_NOTE_SIZE_MAX_FREE = 26214400
const i32 EDAM_NOTE_SIZE_MAX_PREMIUM = 209715200
const i32 EDAM_RESOURCE_SIZE_MAX_FREE = 26214400
const i32 EDAM_RESOURCE_SIZE_MAX_PREMIUM = 209715200

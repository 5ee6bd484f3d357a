#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

// Evernote's ENML 2 document type, shipped with the program exactly as the service publishes
// it (enml2.dtd beside this unit). The service refuses a note body that is not valid against
// it, so what a new note may hold is read from it rather than from XHTML.

// The DTD's own text.
QByteArray EnmlDtdText();

// Every element the DTD declares, each with the attributes it declares for that element
// ("xml:lang" with its prefix). Attributes with a fixed value are left out: a body can only
// repeat that value, so there is nothing to keep.
const QHash<QString, QSet<QString>> &EnmlDeclaredAttributes();

// Empty when the document is well-formed XML with the root en-note that is valid against the
// DTD, else libxml2's account of what failed. The document's own DOCTYPE is not followed and
// no network is used, so the DTD's named entities (&nbsp; ...) count as undefined: the
// converter writes characters instead.
QString EnmlValidationErrors(const QByteArray &ADocument);

#pragma once

#include <QStringView>

// How long the lines of the new-note editor's content may be. The editor lays a line out
// whole, again on every change of it, in time that grows with its length: a line of a
// megabyte holds the window for seconds on every key, one of five for minutes. Text that
// would make a longer line is not taken; a note may still hold as many lines as it likes.

// The longest line the editor takes, in UTF-16 code units.
qsizetype NoteEditLineMaxChars();

// The length of the longest line of AText, when AHead characters of a line stand before
// its start and ATail after its end (as where it is inserted into the middle of a line).
// Lines end where the editor ends them: at "\n", "\r" and the paragraph separator U+2029.
qsizetype LongestLine(QStringView AText, qsizetype AHead = 0, qsizetype ATail = 0);

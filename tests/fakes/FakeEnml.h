#pragma once

#include <string>

// ENML as the service checks it on createNote and updateNote.
// Returns an empty text when the content is acceptable, else what is wrong with it.
std::string CheckEnml(const std::string &AContent);

// The text of a note's content, for search: the character data of the XML, blank-separated.
// Content that is no well-formed XML falls back to the text between its tags.
std::string EnmlPlainText(const std::string &AContent);

// True when the title matches the service's title pattern.
bool IsValidNoteTitle(const std::string &ATitle);

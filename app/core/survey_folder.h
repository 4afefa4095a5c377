#pragma once

#include <QString>

// The survey folder-name rule. The upload server files a survey's uploads in this folder directly below
// the storage folder and the dashboard looks for them there, so both must form the name by this one rule:
// the trimmed vehicle number in upper case and the trimmed owner name, joined by " - " (either alone when
// the other is empty), with characters that Windows forbids in names replaced by "_"; with neither, the
// survey id as given. Whatever the input, the result is a valid path component ("Unknown" at worst).
QString buildFolderName(const QString &vehicleNumber, const QString &ownerName, const QString &surveyId);

// The one test for a name from the phone (a request body or a cloud document) that is to become exactly
// one component of a local path: not empty, neither "." nor "..", and free of slash, backslash, colon and
// NUL (the operating system would cut the name short at a NUL).
bool isValidPathComponent(const QString &name);

// The longest single name most file systems take (ext4, NTFS and others): 255 bytes in UTF-8. A longer
// name passes the check above yet cannot be created.
inline constexpr qsizetype kMaxPathComponentBytes = 255;

// Whether the name is longer than kMaxPathComponentBytes in UTF-8.
bool isTooLongForAFileName(const QString &name);

#pragma once

#include <string>
#include <vector>

// A std::string holds UTF-8. A std::wstring holds UTF-16: one code unit (0..0xFFFF) per wchar_t element,
// characters beyond U+FFFF as surrogate pairs.

// printf-style formatting into a new string of exactly the formatted length. A format the C library
// rejects (for example a non-ASCII wide argument in the "C" locale) gives an empty string.
std::string FormatString(const char* iFormat, ...) __attribute__((format(printf, 1, 2)));

// The same with a wide format. A wide string argument is "%ls"; "%s" takes a narrow one. A format the
// C library rejects, or a result beyond 16 MiB, gives an empty string.
std::wstring FormatWString(const wchar_t* iFormat, ...);

// UTF-8 to UTF-16. Invalid sequences become U+FFFD (one per maximal invalid subpart); the text ends at its
// first NUL. A null pointer gives an empty string.
std::wstring Utf8ToWide(const char* iText);
std::wstring Utf8ToWide(const std::string& iText);

// UTF-16 to UTF-8. A surrogate pair becomes one character and a lone surrogate U+FFFD; an element that holds
// a whole code point above U+FFFF is taken as that character. The text ends at its first NUL.
std::string WideToUtf8(const wchar_t* iText);
std::string WideToUtf8(const std::wstring& iText);

// Clears oPieces, then appends the non-empty pieces between separators, in order.
void SplitString(const std::string& iText, char iSeparator, std::vector<std::string>& oPieces);

// Removes the leading and trailing " " characters in place (tabs and other blanks stay).
void TrimSpaces(std::string& ioText);

// Turns every "\" into "/", then appends a "/" (trailingSlash set) or removes one final "/" (clear).
// An empty path stays empty.
std::wstring NormalizePath(const std::wstring& iPath, bool iTrailingSlash);

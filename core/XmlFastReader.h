#pragma once

#include <cstddef>

class TiXmlDocument;

// A quick reader for the plain XML documents a game's data files are: a leading declaration (UTF-8 or no
// encoding), elements, quoted attributes, text, comments, the five standard entities and numeric character
// references. It builds the very tree TinyXML's own parser builds for such a document (text condensed as the
// parser condenses it) and checks the nesting against kMaxXmlDepth as it goes. It answers false, and leaves
// the document as it found it, for anything else: other markup, other encodings, a byte order mark, unusual
// or broken syntax, a document nested too deep. The caller then hands the text to the parser, so every error
// and everything unusual stays the parser's own. The nodes it builds carry no row and column.
//
// The text is iSize bytes, read up to its first NUL as the parser reads its copy; it needs no terminator.
bool ReadPlainXml(TiXmlDocument& ioDocument, const char* iText, size_t iSize);

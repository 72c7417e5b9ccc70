#pragma once

#include <cstddef>
#include <memory>

// How deep the elements of an XML document nest, measured before the parser (TinyXML) sees it: the parser
// recurses once per level, so a deep enough document runs it out of stack.

// The deepest element nesting a document may have, as for the binary scene forms.
constexpr size_t kMaxXmlDepth = 256;

// The NULs every text handed to the parser ends in: it may step up to three bytes past a UTF-8 lead byte
// before it looks for the end of the text.
constexpr size_t kXmlTextPadding = 4;

// A copy of the bytes followed by kXmlTextPadding NULs, as the parser and the scan read them; null when it
// cannot be made.
std::unique_ptr<char[]> CopyXmlText(const void* iData, size_t iSize);

// The deepest element nesting the parser reaches in the bytes (the root element is level 1), counting
// every element it starts, also one whose tag is broken. The scan follows the parser's reading of comments,
// CDATA, declarations, quoted values, character references and UTF-8 sequences, so damaged text never
// measures less than the parser would build. The scan ends once the depth exceeds iLimit, answering
// iLimit + 1; oOffset, when given, then receives the offset of the element that went beyond it.
size_t MeasureXmlDepth(const void* iData, size_t iSize, size_t iLimit, size_t* oOffset = nullptr);
// The same over a text from CopyXmlText.
size_t MeasurePaddedXmlDepth(const char* iText, size_t iLimit, size_t* oOffset = nullptr);

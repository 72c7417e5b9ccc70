#pragma once

#include "core/Matrix3.h"
#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Vector2.h"
#include "core/XmlDepth.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;
class CMemoryStream;
class CSource;

// Typed attribute readers. Each answers true when the attribute exists and parses. On failure the bool,
// int, float, string and colour readers leave the out value untouched; the vector and rectangle readers scan
// straight into it and may leave the components scanned before the failure.
bool ReadXmlBool(const TiXmlElement* iElement, const char* iName, bool& oValue);
bool ReadXmlInt(const TiXmlElement* iElement, const char* iName, int& oValue);
bool ReadXmlFloat(const TiXmlElement* iElement, const char* iName, float& oValue);
bool ReadXmlString(const TiXmlElement* iElement, const char* iName, std::string& oValue);
bool ReadXmlWString(const TiXmlElement* iElement, const char* iName, std::wstring& oValue);
bool ReadXmlVector2(const TiXmlElement* iElement, const char* iName, CVector2& oValue);
bool ReadXmlRectF(const TiXmlElement* iElement, const char* iName, CRectF& oValue);
bool ReadXmlRect(const TiXmlElement* iElement, const char* iName, CRect& oValue);
// "a;r;g;b", each clamped to 0..255.
bool ReadXmlColor(const TiXmlElement* iElement, const char* iName, CRGBA& oValue);

// The reader's value when it succeeds, else the default: all parsed components or the whole default.
bool GetXmlAttribute(const TiXmlElement* iElement, const char* iName, bool iDefault);
int GetXmlAttribute(const TiXmlElement* iElement, const char* iName, int iDefault);
float GetXmlAttribute(const TiXmlElement* iElement, const char* iName, float iDefault);
std::string GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const std::string& iDefault);
std::wstring GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const std::wstring& iDefault);
CVector2 GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CVector2& iDefault);
CRectF GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CRectF& iDefault);
CRect GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CRect& iDefault);
CRGBA GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CRGBA& iDefault);
void GetXmlAttribute(const TiXmlElement* iElement, const char* iName, std::string& oValue,
                     const std::string& iDefault);
void GetXmlAttribute(const TiXmlElement* iElement, const char* iName, std::wstring& oValue,
                     const std::wstring& iDefault);
std::wstring ReadXmlWStringDefault(const TiXmlElement* iElement, const char* iName,
                                   const std::wstring& iDefault);

// Writers: set (create or replace) the attribute in the engine's text form. Numbers always use "." as the
// decimal point.
void WriteXmlBool(TiXmlElement* iElement, const char* iName, bool iValue);
void WriteXmlInt(TiXmlElement* iElement, const char* iName, int iValue);
void WriteXmlFloat(TiXmlElement* iElement, const char* iName, float iValue); // "%g"
void WriteXmlString(TiXmlElement* iElement, const char* iName, const std::string& iValue);
void WriteXmlWString(TiXmlElement* iElement, const char* iName, const std::wstring& iValue);
void WriteXmlVector2(TiXmlElement* iElement, const char* iName, const CVector2& iValue); // "%f;%f"
void WriteXmlRectF(TiXmlElement* iElement, const char* iName, const CRectF& iValue);
void WriteXmlRect(TiXmlElement* iElement, const char* iName, const CRect& iValue);
void WriteXmlColor(TiXmlElement* iElement, const char* iName, const CRGBA& iValue); // "a;r;g;b"

// Parses iSize bytes (which need no terminating NUL) into the document; the parser adds to what the
// document already holds. False when it reports a parse error (an empty text is one), when elements nest
// deeper than kMaxXmlDepth (the document then carries an error too), or when no buffer could be made.
// oError, when given, receives why on failure, with the row and column where known ("Error reading end tag.
// (row 3, column 5)").
bool ParseXmlBytes(TiXmlDocument& ioDocument, const void* iData, size_t iSize, std::string* oError = nullptr);
// Parses a whole file of the source; the caller owns the document. Null when the file cannot be read or
// does not parse (an empty file does not parse).
TiXmlDocument* LoadXmlDocument(CSource& iSource, const std::wstring& iPath);
// Parses the stream's content; the stream is neither moved nor deleted. Null for a null stream or on error.
TiXmlDocument* LoadXmlDocument(CMemoryStream* iStream);
// All of the file's bytes, unconverted. False (and oText empty) when the file cannot be read.
bool ReadFileToString(CSource& iSource, const std::wstring& iPath, std::string& oText);

// Runs a handler text through the script manager with its first "{0}" replaced by iId in decimal; the
// script manager reports errors itself. Nothing for an empty text, or while no script manager is installed
// (core/ScriptRunner.h). Main thread only.
void RunScriptHook(const std::string& iText, int32_t iId);

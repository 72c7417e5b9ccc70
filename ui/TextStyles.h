#pragma once

#include "core/NameHash.h"

#include <map>
#include <memory>
#include <string>

class CMemoryStream;
class CTextStyle;

// The text styles of "Text/TextStyles.xml", keyed by the CRC-32 of their names; it owns them. The file is an
// XML document whose root element (of any name) holds one element (of any name) per style with the
// attributes `name`, `font` and `color`; the first style of a name wins, silently.
class CTextStyles
{
public:
    CTextStyles();
    ~CTextStyles();
    CTextStyles(const CTextStyles&) = delete;
    CTextStyles& operator=(const CTextStyles&) = delete;

    // Clear, then every style of the document in order. False, with nothing shown and the registry empty,
    // for null, a document that does not parse or one without a root element.
    bool Load(CMemoryStream* iStream);
    // Deletes every style.
    void Clear();
    // The style of that name (by its CRC-32), or null.
    CTextStyle* Find(const std::string& iName) const;
    size_t GetCount() const { return mStyles.size(); }

private:
    std::map<CNameHash, std::unique_ptr<CTextStyle>> mStyles;
};

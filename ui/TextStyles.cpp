/*
 * Reads styles from an XML document into a map keyed by hashed name, which owns them. Pointers
 * from Find are borrowed and end with the next Load or Clear.
 */
#include "ui/TextStyles.h"

#include "core/XmlHelpers.h"
#include "ui/TextStyle.h"

#include <tinyxml.h>

CTextStyles::CTextStyles() = default;

CTextStyles::~CTextStyles()
{
    Clear();
}

bool CTextStyles::Load(CMemoryStream* iStream)
{
    Clear();
    std::unique_ptr<TiXmlDocument> document(LoadXmlDocument(iStream));
    const TiXmlElement* root = document ? document->RootElement() : nullptr;
    if (!root)
        return false;
    for (const TiXmlElement* element = root->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        std::unique_ptr<CTextStyle> style(new (std::nothrow) CTextStyle());
        if (!style)
            continue;
        style->Load(element);
        // The key can be made only after Load has filled in the name.
        const CNameHash key(style->GetName());
        // A later style of a known name is not moved into the map, so it is deleted when this pass
        // ends.
        if (mStyles.count(key) == 0)
            mStyles.emplace(key, std::move(style));
    }
    return true;
}

void CTextStyles::Clear()
{
    mStyles.clear();
}

CTextStyle* CTextStyles::Find(const std::string& iName) const
{
    auto found = mStyles.find(CNameHash(iName));
    return found == mStyles.end() ? nullptr : found->second.get();
}

#include "app/LoaderScreen.h"

#include "core/XmlHelpers.h"

CLoaderScreen::~CLoaderScreen()
{
    Clear();
}

void CLoaderScreen::Clear()
{
    mName.clear();
}

bool CLoaderScreen::Load(const TiXmlElement* iElement)
{
    Clear();
    mName = GetXmlAttribute(iElement, "name", std::string());
    return true;
}

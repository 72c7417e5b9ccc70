#pragma once

#include "app/Pack.h"

// A pack of one GUI screen: the folder's "gui.xml", whose root element holds `GUI` (its first child element
// must be the `DESKTOP`, the root object, type code 23) and optionally `SCRIPTS`.
class CGUIPack : public CScriptedPack
{
public:
    // No root, no listener, registry ID -1, no scripts.
    CGUIPack();
    ~CGUIPack() override;

protected:
    // The first child element of `GUI` when it is a `DESKTOP`; null otherwise (a comment before it counts
    // for nothing).
    const TiXmlElement* SelectRootElement(const TiXmlElement* iTreeElement) const override;
    int32_t GetRootTypeCode() const override;
};

#pragma once

#include "app/Pack.h"

class CLocation;

// A pack of one location (scene): the folder's "location.xml", whose root element holds the `LOCATION`
// element (the root object itself, type code 2) and optionally `SCRIPTS`.
class CLocationPack : public CScriptedPack
{
public:
    // No root, no listener, registry ID -1, no scripts.
    CLocationPack();
    ~CLocationPack() override;

    // Runs the root's `on_setcurrent` (the location became the current one).
    void OnSetCurrent();
    // The root as a location; null without a root.
    CLocation* GetLocation() const;

protected:
    const TiXmlElement* SelectRootElement(const TiXmlElement* iTreeElement) const override;
    int32_t GetRootTypeCode() const override;
    // The first element directly inside `LOCATION` that is not a `LAYER`, named with its place among them.
    std::string RefuseRootElement(const TiXmlElement& iElement) const override;
};

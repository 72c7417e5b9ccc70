#pragma once

#include "core/Serializable.h"

// The darkness overlay between the level and the GUI, owned by the game manager. For now it stays disabled:
// it draws nothing and its saved record is empty.
class CLightMask : public ISerializable
{
public:
    // Disabled.
    CLightMask() = default;
    CLightMask(const CLightMask&) = delete;
    CLightMask& operator=(const CLightMask&) = delete;

    // Once per unpaused frame.
    void Update();
    // Between the level and the GUI; nothing while disabled.
    void Render();

    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

    bool IsEnabled() const { return mEnabled; }

private:
    bool mEnabled = false;
};

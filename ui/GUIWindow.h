#pragma once

#include "ui/GUIControl.h"

// A control that clips everything it draws, itself and its children, to its own rectangle (through the
// renderer's stencil clip stack), so nested windows clip to the intersection and a rotated window to its
// rotated rectangle. Hit tests are not clipped: a child outside the window is still found under the mouse.
// Type code 17 (WINDOW), class bit 0x20000.
class CGUIWindow : public CGUIControl
{
public:
    explicit CGUIWindow(const std::string& iName);
    ~CGUIWindow() override;

    // "WINDOW".
    const std::string& GetTypeName() const override;
    // Pushes the local bounds as a clip level under the world matrix, renders as any object (nothing when
    // invisible), then pops the level under the world matrix again; push and pop also for an invisible
    // window.
    void Render() override;
};

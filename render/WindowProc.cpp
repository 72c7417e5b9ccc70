#include "render/WindowProc.h"

void CWindowProc::OnMouseButtonDown(int iButton, int iX, int iY) {}
void CWindowProc::OnMouseButtonUp(int iButton, int iX, int iY) {}
void CWindowProc::OnMouseMove(int iX, int iY) {}
void CWindowProc::OnMouseLeave() {}
void CWindowProc::OnKeyDown(int iVirtualKey) {}
void CWindowProc::OnKeyUp(int iVirtualKey) {}
void CWindowProc::OnChar(uint16_t iUnit) {}
void CWindowProc::OnClose() {}
void CWindowProc::OnMaximize() {}
void CWindowProc::OnDisplayChange() {}
void ApplyMaximizeCommand() {}

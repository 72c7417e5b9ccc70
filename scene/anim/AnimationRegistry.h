#pragma once

class CRegistry;

// The registry of every animation (the animation manager's), through which scripts and saved games name
// animations by ID. Scene objects register the animations they load or clone here. The animation manager
// installs its registry when it becomes the shared instance and removes it when it goes; while none is
// installed, animations stay unregistered.
CRegistry* SAnimationRegistry();
// Installs the registry (not owned); null removes it.
void SetAnimationRegistry(CRegistry* iRegistry);

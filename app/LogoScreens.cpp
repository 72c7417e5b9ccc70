#include "app/LogoScreens.h"

bool CLogoScreens::Load()
{
    return false;
}

bool CLogoScreens::Show()
{
    return true;
}

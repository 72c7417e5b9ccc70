#include "ui/CursorMan.h"

bool CCursorMan::Init()
{
    return true;
}

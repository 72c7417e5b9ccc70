#include "app/SaveMan.h"

void CSaveMan::ProcessRequest()
{
}

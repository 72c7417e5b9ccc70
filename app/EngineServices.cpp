#include "app/GUIMan.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/ProfileMan.h"
#include "app/SaveMan.h"
#include "app/SingletonHolder.h"
#include "audio/SoundMan.h"
#include "core/ConfigMan.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "scripting/LuaMan.h"
#include "ui/TextMan.h"

const std::vector<TServiceSpec>& GetEngineServices()
{
    static const std::vector<TServiceSpec> sServices = {
        MakeServiceSpec<CConfigMan, SetConfigMan>("CConfigMan"),
        MakeServiceSpec<CTimeMan, SetTimeMan>("CTimeMan"),
        MakeServiceSpec<CStore, SetStore>("CStore"),
        MakeServiceSpec<CProfileMan, SetProfileMan>("CProfileMan"),
        MakeServiceSpec<CInput, SetInput>("CInput"),
        MakeServiceSpec<CSoundMan, SetSoundMan>("CSoundMan"),
        MakeServiceSpec<CTextMan, SetTextMan>("CTextMan"),
        MakeServiceSpec<CLuaMan, SetLuaMan>("CLuaMan"),
        MakeServiceSpec<CGUIMan, SetGUIMan>("CGUIMan"),
        MakeServiceSpec<CLevelMan, SetLevelMan>("CLevelMan"),
        MakeServiceSpec<CGameMan, SetGameMan>("CGameMan"),
        MakeServiceSpec<CSaveMan, SetSaveMan>("CSaveMan"),
    };
    return sServices;
}

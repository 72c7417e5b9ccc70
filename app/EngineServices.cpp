#include "app/FontLookup.h"
#include "app/GUIMan.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/ProfileMan.h"
#include "app/SaveMan.h"
#include "app/SingletonHolder.h"
#include "core/ConfigMan.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "render/BackgroundResourceLoader.h"
#include "render/FontMan.h"
#include "render/FreeTypeMan.h"
#include "render/MagicParticleSystemMan.h"
#include "render/Renderer.h"
#include "render/SoundData.h"
#include "render/TextureLoader.h"
#include "render/TextureMan.h"
#include "scene/anim/AnimationMan.h"
#include "scripting/LuaMan.h"
#include "scripting/ScriptTable.h"
#include "sound/SoundMan.h"
#include "ui/TextMan.h"

std::vector<TServiceSpec> GetEngineServices(const std::vector<TScriptTable>& iScriptTables)
{
    return {
        MakeServiceSpec<CConfigMan, SetConfigMan>("CConfigMan"),
        MakeServiceSpec<CTimeMan, SetTimeMan>("CTimeMan"),
        MakeServiceSpec<CStore, SetStore>("CStore"),
        MakeServiceSpec<CProfileMan, SetProfileMan>("CProfileMan"),
        MakeServiceSpec<CRenderer, SetRenderer>("CRenderer"),
        MakeServiceSpec<CInput, SetInput>("CInput"),
        MakeServiceSpec<CFreeTypeMan, SetFreeTypeMan>("CFreeTypeMan"),
        MakeServiceSpec<CTextureLoader, SetTextureLoader>("CTextureLoader"),
        MakeServiceSpec<CTextureMan, SetTextureMan>("CTextureMan"),
        MakeServiceSpec<CFontMan, InstallFontMan>("CFontMan"),
        MakeServiceSpec<CMagicParticleSystemMan, SetMagicParticleSystemMan>("CMagicParticleSystemMan"),
        MakeServiceSpec<CSoundDataMan, SetSoundDataMan>("CSoundDataMan"),
        MakeServiceSpec<CBackgroundResourceLoader, SetBackgroundResourceLoader>("CBackgroundResourceLoader"),
        MakeServiceSpec<CAnimationMan, SetAnimationMan>("CAnimationMan"),
        MakeServiceSpec<CSoundMan, SetSoundMan>("CSoundMan"),
        MakeServiceSpec<CTextMan, SetTextMan>("CTextMan"),
        MakeServiceSpec<CLuaMan, SetLuaMan>("CLuaMan", iScriptTables),
        MakeServiceSpec<CGUIMan, SetGUIMan>("CGUIMan"),
        MakeServiceSpec<CLevelMan, SetLevelMan>("CLevelMan"),
        MakeServiceSpec<CGameMan, SetGameMan>("CGameMan"),
        MakeServiceSpec<CSaveMan, SetSaveMan>("CSaveMan"),
    };
}

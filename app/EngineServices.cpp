#include "app/FontLookup.h"
#include "app/GUIMan.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/ProfileMan.h"
#include "app/SaveMan.h"
#include "app/SingletonHolder.h"
#include "core/ConfigMan.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "core/TimeMan.h"
#include "platform/window/VideoSystem.h"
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

namespace
{
// What a display that cannot be made at the resolution of the settings in force tries next: config.xml's
// SETTINGS, then 1024 x 768, each unless it is the one that failed. A call sets the next as the settings'
// fallback resolution, with a console line naming the file the failed one came from; false when none is
// left.
class CDisplayFallback
{
public:
    bool operator()()
    {
        CConfigMan* config = SConfigMan();
        // Without a display no resolution can be made.
        CVideoSystem video;
        if (!config || !video.IsReady())
            return false;
        std::wstring file;
        const CSettings failed = config->GetSettings(&file);
        // Once a fallback was tried, the resolution that failed was config.xml's.
        if (mNext > 0)
            file = GetApplicationFolder() + L"config.xml";
        const CSettings& defaults = config->GetDefaultSettings();
        const int fallbacks[][2] = {{defaults.GetXRes(), defaults.GetYRes()}, {1024, 768}};
        while (mNext < 2)
        {
            const int* next = fallbacks[mNext++];
            if (next[0] == failed.GetXRes() && next[1] == failed.GetYRes())
                continue;
            Log(FormatString("Display mode %ix%i of %s cannot be made; trying %ix%i", failed.GetXRes(),
                             failed.GetYRes(), WideToUtf8(file).c_str(), next[0], next[1]));
            config->SetFallbackResolution(next[0], next[1]);
            return true;
        }
        return false;
    }

private:
    int mNext = 0; // the fallback to try next
};

// The renderer, which falls back to other resolutions when the device cannot be made at the settings'.
TServiceSpec RendererSpec()
{
    TServiceSpec service = MakeServiceSpec<CRenderer, SetRenderer>("CRenderer");
    service.mFallback = CDisplayFallback();
    return service;
}
} // namespace

std::vector<TServiceSpec> GetEngineServices(const std::vector<TScriptTable>& iScriptTables)
{
    return {
        MakeServiceSpec<CConfigMan, SetConfigMan>("CConfigMan"),
        MakeServiceSpec<CTimeMan, SetTimeMan>("CTimeMan"),
        MakeServiceSpec<CStore, SetStore>("CStore"),
        MakeServiceSpec<CProfileMan, SetProfileMan>("CProfileMan"),
        RendererSpec(),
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

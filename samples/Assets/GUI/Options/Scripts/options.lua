-- The options pack's script, run when the pack opens: the controls show the settings in force.

local function OptionsObject(path)
  return guiPack.getObjectIDByPath(guiPack.getIDByName('Options'), path)
end

-- Set while the controls are being filled, so that filling them changes no setting.
local filling = true

-- A volume bar moved: the music and the effects volumes follow at once (scroll bars count 0 to 100).
function VolumesChanged()
  if filling then
    return
  end
  sound.setMusicVolume(scrollBar.getValue(OptionsObject('Music')) / 100)
  sound.setSoundVolume(scrollBar.getValue(OptionsObject('Sound')) / 100)
end

-- The Full screen box shows the mode in force. Shift+M (ToggleFullScreen in game.lua) calls it too, as it
-- switches the mode while the options are open.
function ShowFullScreenMode()
  if guiPack.getIDByName('Options') == -1 then
    return
  end
  checkBox.setChecked(OptionsObject('FullScreen'), system.isFullScreenMode())
end

-- A click on the Full screen box switches the mode in force, whatever the box showed, and the box follows.
function ToggleFullScreenBox()
  system.setFullScreenMode(not system.isFullScreenMode())
  ShowFullScreenMode()
end

-- The other check box turns over when clicked, and its setting with it.
function ToggleCursorBox()
  local box = OptionsObject('SystemCursor')
  local on = not checkBox.getChecked(box)
  checkBox.setChecked(box, on)
  system.setUseSystemCursor(on)
end

-- Back (or Escape): the options are kept in the player's settings, and the pack closes.
function CloseOptions()
  if profile.getCurrent() then
    system.saveSettings()
  end
  guiPack.unload(guiPack.getIDByName('Options'))
end

scrollBar.setValue(OptionsObject('Music'), utility.round(sound.getMusicVolume() * 100))
scrollBar.setValue(OptionsObject('Sound'), utility.round(sound.getSoundVolume() * 100))
ShowFullScreenMode()
checkBox.setChecked(OptionsObject('SystemCursor'), system.isUseSystemCursor())
filling = false

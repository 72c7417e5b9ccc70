-- The main menu's script, run when the pack opens.

-- The ID of one of the menu's objects, by its path below the desktop.
local function MenuObject(path)
  return guiPack.getObjectIDByPath(guiPack.getIDByName('Menu'), path)
end

-- Shows a text of the locale table on the menu's message line ('' clears it).
local function Say(textId)
  if textId == '' then
    textControl.setText(MenuObject('Message'), '')
  else
    textControl.setText(MenuObject('Message'), utility.getStringByID(textId))
  end
end

-- Set while the list is being filled: selecting the current profile then is no choice of the player's.
local listing = false

-- Fills the list with the profiles, the current one selected, and names the current player below.
function ListProfiles()
  local list = MenuObject('Players/Profiles')
  local current = profile.getCurrent()
  listing = true
  listBox.clearItems(list)
  for i = 0, profile.getCount() - 1 do
    local name = profile.getDisplayName(i)
    listBox.addItem(list, name)
    if name == current then
      listBox.selectItem(list, i)
      Log('profile ' .. name .. ' (current)')
    else
      Log('profile ' .. name)
    end
  end
  listing = false
  textControl.setText(MenuObject('Current'), utility.getStringByID('menu_current') .. ' ' .. (current or '-'))
end

-- The profile the player selected in the list, or nil.
local function SelectedProfile()
  local list = MenuObject('Players/Profiles')
  for i = 0, listBox.getItemCount(list) - 1 do
    if listBox.isItemSelected(list, i) then
      return listBox.getItem(list, i)
    end
  end
  return nil
end

-- Makes a profile current, with its own settings (volumes, full screen, pointer) in force.
local function UseProfile(name)
  profile.setCurrent(name)
  profile.save()
  if system.isSettingsExists() then
    system.loadSettings()
  end
end

-- A click in the list: the selected profile becomes the current one.
function ChooseProfile()
  if listing then
    return
  end
  local name = SelectedProfile()
  if name and name ~= profile.getCurrent() then
    UseProfile(name)
    Say('')
    ListProfiles()
  end
end

-- Enter: the name typed, without the spaces around it, becomes a new profile, the current one. The name is
-- only a name (the profile's folder is "prof_<n>"); an empty or taken name leaves a message instead, and
-- stays in the field to be mended.
function CreateProfile()
  local field = MenuObject('Players/NewName')
  local name = utility.trimString(textControl.getText(field))
  if name == '' then
    Say('menu_name_empty')
    return
  end
  if profile.exists(name) then
    Say('menu_name_taken')
    return
  end
  profile.create(name)
  UseProfile(name)
  system.saveSettings()
  textControl.setText(field, '')
  Say('menu_profile_made')
  ListProfiles()
end

-- Deletes the profile selected in the list.
function DeleteProfile()
  local name = SelectedProfile()
  if not name then
    Say('menu_pick_profile')
    return
  end
  profile.delete(name)
  -- Another player takes over, so that New game, Load and Options go on working.
  if not profile.getCurrent() and profile.getCount() > 0 then
    UseProfile(profile.getDisplayName(0))
  end
  profile.save()
  Say('menu_profile_deleted')
  ListProfiles()
end

-- A new game needs a player: the level Main loads behind its loader screen, and the menu closes.
function NewGame()
  if not profile.getCurrent() then
    Say('menu_need_profile')
    return
  end
  level.load('Main')
  guiPack.unload(guiPack.getIDByName('Menu'))
end

-- The save menu in front (GUI/Saves), to load one of the player's games.
function OpenSaves()
  if not profile.getCurrent() then
    Say('menu_need_profile')
    return
  end
  guiPack.load('Saves')
end

-- The options in front (GUI/Options); they are the current player's.
function OpenOptions()
  if not profile.getCurrent() then
    Say('menu_need_profile')
    return
  end
  guiPack.load('Options')
end

-- The credits in place of the players, or the players again.
function ToggleCredits()
  local credits = MenuObject('CreditsView')
  local shown = not gui.getVisible(credits)
  gui.setVisible(credits, shown)
  if shown then
    scrollableWindow.setScrollPosition(credits, 0, 0)
  end
  gui.setVisible(MenuObject('Players'), not shown)
end

-- The credits: laid out in the window Lines of the scrollable window's content.
utility.fillGUIControlByCredits(MenuObject('CreditsView/Lines'))
ListProfiles()
-- A name can be typed at once, without clicking the field first.
gui.setFocus(MenuObject('Players/NewName'))

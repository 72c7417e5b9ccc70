-- The save menu's script, run when the pack opens.

local function SavesObject(path)
  return guiPack.getObjectIDByPath(guiPack.getIDByName('Saves'), path)
end

local function Say(textId)
  textControl.setText(SavesObject('Message'), utility.getStringByID(textId))
end

local kSlots = 3

-- Lists the slots, each marked saved or empty, and counts the saved ones in the summary; Save can be
-- clicked only while a game runs.
function ListSlots()
  local list = SavesObject('Slots')
  listBox.clearItems(list)
  local saved = 0
  for i = 1, kSlots do
    local full = game.isSaveExists('slot' .. i)
    if full then
      saved = saved + 1
    end
    local mark = full and 'saves_full' or 'saves_empty'
    listBox.addItem(list, utility.getStringByID('saves_slot') .. ' ' .. i .. ': ' .. utility.getStringByID(mark))
  end
  local summary, note = SavesObject('Summary'), SavesObject('Note')
  if layoutWindow.getItemsCount(summary) == 0 then
    layoutWindow.addItem(summary, note)
  end
  layoutWindow.gui.setText(summary, note, saved .. ' ' .. utility.getStringByID('saves_count'))
  control.setEnabled(SavesObject('Save'), level.getCurrentName() ~= '')
end

-- The save name of the slot chosen in the list ("slot<n>"), or nil.
local function ChosenSlot()
  local list = SavesObject('Slots')
  for i = 0, listBox.getItemCount(list) - 1 do
    if listBox.isItemSelected(list, i) then
      return 'slot' .. (i + 1)
    end
  end
  return nil
end

-- Closes the menu; in the game, the game goes on.
function CloseSaves()
  guiPack.unload(guiPack.getIDByName('Saves'))
end

-- Keeps the game in the chosen slot. The menu closes first and the save is written a frame later, so the
-- saved game holds the game's own packs and not this menu.
function SaveToSlot()
  local slot = ChosenSlot()
  if not slot then
    Say('saves_pick')
    return
  end
  if level.getCurrentName() == '' then
    Say('saves_no_game')
    return
  end
  CloseSaves()
  -- A saved game loads behind the loader screen "restoring", whose name the save keeps.
  level.setLoaderScreen('restoring')
  utility.appendCommand("game.saveState('" .. slot .. "')")
end

-- Goes back to the game of the chosen slot: loading replaces the open packs (this menu, the main menu) by
-- the saved game's.
function LoadFromSlot()
  local slot = ChosenSlot()
  if not slot or not game.isSaveExists(slot) then
    Say('saves_pick_saved')
    return
  end
  game.loadState(slot)
end

ListSlots()

-- The HUD's own script, run when the pack opens.

-- Puts the hall's lamp and crate back as they were at the start: the lamp lit, the crate at its place.
function ResetHall()
  object.setVisible(object.getIDByPath('Hall/Room/Lamp'), true)
  object.setPosition(object.getIDByPath('Hall/Room/Crate'), 0, -160)
end

-- The ID of one of the HUD's objects, by its path below the desktop.
local function HudObject(path)
  return guiPack.getObjectIDByPath(guiPack.getIDByName('Hud'), path)
end

-- The current location changed (its on_setcurrent calls this with its name; the cellar's with none until
-- the slide into it has ended): the controls that act on the hall (Reset, the name field, the picture of the
-- hall) show only in the hall, and the cellar's sign only in the cellar.
function ShowPlace(name)
  local hall = name == 'Hall'
  for _, path in ipairs({ 'Reset', 'Name', 'Picture' }) do
    gui.setVisible(HudObject(path), hall)
  end
  gui.setVisible(HudObject('CellarSign'), name == 'Cellar')
end

-- A click on one of the hall's objects (the hall's Count calls this): its name joins the log, and the
-- clicks bar grows by a tenth.
function NoteClick(name)
  listBox.addItem(HudObject('Log'), name)
  progressBar.setProgress(HudObject('Clicks'), clicks)
end

-- The log's selection changed: when VELLOMIRE_SAMPLE_LOG names a file, the selected name is added to it.
function LogSelection()
  local path = os.getenv('VELLOMIRE_SAMPLE_LOG')
  if not path then
    return
  end
  local log = HudObject('Log')
  for i = 0, listBox.getItemCount(log) - 1 do
    if listBox.isItemSelected(log, i) then
      local file = io.open(path, 'a')
      if file then
        file:write(listBox.getItem(log, i), '\n')
        file:close()
      end
    end
  end
end

-- Shows the window system's pointer in place of the drawn cursors, or the drawn ones again.
function TogglePointer()
  cursor.setUseSystemCursor(not cursor.isUseSystemCursor())
end

-- Appends a line to the file VELLOMIRE_SAMPLE_LOG names, when it names one.
local function AppendToSampleLog(line)
  local path = os.getenv('VELLOMIRE_SAMPLE_LOG')
  local file = path and io.open(path, 'a')
  if file then
    file:write(line, '\n')
    file:close()
  end
end

-- The number of items in the inventory, shown by its label.
function ShowItemCount()
  local count = layoutWindow.getItemsCount(HudObject('Inventory'))
  textControl.setText(HudObject('ItemCount'), 'Items: ' .. count)
end

-- A click on an item of the inventory (its on_item_click, given the item's name): the hall's object of that
-- name comes back, and its copy leaves the inventory.
function PutBack(name)
  local id = object.getIDByPath('Hall/Room/' .. name)
  layoutWindow.deleteItemLocation(HudObject('Inventory'), id)
  object.setVisible(id, true)
  ShowItemCount()
  AppendToSampleLog('Put back: ' .. name)
end

-- Enter (the desktop's on_enter): the name typed into the name field joins the log.
function NameEntered()
  local name = textControl.getText(HudObject('Name'))
  listBox.addItem(HudObject('Log'), name)
  AppendToSampleLog('Name: ' .. name)
end

-- The one saved game of the sample, in the current profile's folder ("slot1.sav"). The save is written, and
-- the load carried out, once the frame's handlers have run.
function SaveGame()
  game.saveState('slot1')
end

-- Back to the saved game, when there is one.
function LoadGame()
  if game.isSaveExists('slot1') then
    game.loadState('slot1')
  end
end

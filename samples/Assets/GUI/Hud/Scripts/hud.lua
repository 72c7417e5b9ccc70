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

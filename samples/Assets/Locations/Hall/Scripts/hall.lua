-- The hall's own script, run when the location pack starts.

-- Counts the clicks on the hall's objects (the application's on_load set clicks to 0) and tells the HUD which
-- object was clicked.
function Count(id)
  clicks = clicks + 1
  if NoteClick and id then
    NoteClick(object.getName(id))
  end
end

-- Switches the lamp off and schedules it back on three seconds of game time later: scheduled commands wait
-- while the game is paused.
function LampOff(id)
  object.setVisible(id, false)
  utility.scheduleCommand(3, "object.setVisible(" .. id .. ", true)")
end

-- Darkens the hall (the light mask) but for a soft circle of light at the lamp, shaped by the hidden Glow
-- sprite; a second call lights the hall again.
function ToggleLight()
  if lightMask.isEnabled() then
    lightMask.setEnabled(false)
    return
  end
  local x, y = object.getWorldPosition(object.getIDByPath('Hall/Room/Lamp'))
  lightMask.setMaskPropertiesLocation(object.getIDByPath('Hall/Room/Glow'))
  lightMask.setMaskPosition(x, y)
  lightMask.setClearColor(0, 0, 10, 235)
  lightMask.setEnabled(true)
end

-- Starts the hall's clock ticking, or stops it: the clock is a sound object, whose sound is found by the
-- object's ID.
function ToggleClock()
  local clock = sound.getIDFromLocation(object.getIDByPath('Hall/Room/Clock'))
  if sound.isPlaying(clock) then
    sound.stop(clock)
  else
    sound.play(clock)
  end
end

-- Picks up one of the hall's objects: a copy of it joins the HUD's inventory (a layout window; a click on
-- the copy puts the object back, PutBack in the HUD's script) and the object leaves the hall. The copy keeps
-- the object's handlers, so its own on_click is emptied: it answers clicks only as an item.
function PickUp(id)
  local inventory = guiPack.getObjectIDByPath(guiPack.getIDByName('Hud'), 'Inventory')
  layoutWindow.addItemLocation(inventory, id)
  layoutWindow.location.setOnClick(inventory, id, '')
  layoutWindow.location.setHintText(inventory, id, 'Click to put it back')
  object.setVisible(id, false)
  ShowItemCount()
end

-- The door: with the key in the inventory (the key has left the wall) it opens and the hall slides up out of
-- the view while the cellar slides in from below, in two seconds; the cellar then takes the mouse. Without the
-- key it stays shut.
function OpenDoor()
  if object.getVisible(object.getIDByPath('Hall/Room/Key')) then
    sound.playSound('tick')
    return
  end
  Click()
  doorOpen = true
  lightMask.setEnabled(false)
  level.moveObjectTransition(object.getIDByPath('Hall'), object.getIDByPath('Cellar'), 2,
                             512, 384, 512, 1152, 512, -384, 512, 384)
  location.setCurrent(location.getIDByName('Cellar'))
end

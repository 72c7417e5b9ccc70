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

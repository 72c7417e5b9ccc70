-- The hall's own script, run when the location pack starts.

-- Counts the clicks on the hall's objects (the application's on_load set clicks to 0).
function Count()
  clicks = clicks + 1
end

-- Switches the lamp off and schedules it back on three seconds of game time later: scheduled commands wait
-- while the game is paused.
function LampOff(id)
  object.setVisible(id, false)
  utility.scheduleCommand(3, "object.setVisible(" .. id .. ", true)")
end

-- Helpers every location of the sample can call from its handler texts.

-- Moves a scene object by (dx, dy) in its parent's units (y points up).
function Nudge(id, dx, dy)
  local x, y = object.getPosition(id)
  object.setPosition(id, x + dx, y + dy)
end

-- Plays the sample's click (sounds.xml), as the objects do when clicked.
function Click()
  sound.playSound('click')
end

-- Starts the sample's music, looping for as long as the game runs (at the music volume of the settings).
function StartMusic()
  sound.setLoop(sound.playMusic('music'), true)
end

-- Full screen on or off, kept in the current profile's settings for the next start.
function ToggleFullScreen()
  system.setFullScreenMode(not system.isFullScreenMode())
  if profile.getCurrent() then
    system.saveSettings()
  end
end

-- The player: made on the first start and current from then on (profiles.bin remembers it), so the
-- settings of every later start are the player's.
if profile.getCount() == 0 then
  profile.create("Player")
  profile.setCurrent("Player")
end
-- A line on the console, as the engine writes its own (a line feed first).
io.write("\nProfile: " .. tostring(profile.getCurrent()) .. ", full screen: " .. tostring(system.isFullScreenMode()))
io.stdout:flush()

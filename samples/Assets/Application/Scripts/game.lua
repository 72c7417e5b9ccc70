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

-- Appends a line to the sample's log, the file the environment variable VELLOMIRE_SAMPLE_LOG names; without
-- it nothing is written. The log tells what the scripts saw: the profiles listed, the globals of a saved or
-- loaded game.
function Log(line)
  local name = os.getenv('VELLOMIRE_SAMPLE_LOG')
  if not name or name == '' then
    return
  end
  local file = io.open(name, 'a')
  if file then
    file:write(line, '\n')
    file:close()
  end
end

-- The script globals a saved game keeps, as one line: the clicks on the hall's objects, the visits to the
-- hall and whether the door was opened.
function GameState()
  return string.format('clicks=%d visits=%d door=%s', clicks or 0, visits or 0, tostring(doorOpen == true))
end

-- Full screen on or off, kept in the current profile's settings for the next start. The options' Full screen
-- box, when they are open, shows the new mode (ShowFullScreenMode in GUI/Options/Scripts/options.lua).
function ToggleFullScreen()
  system.setFullScreenMode(not system.isFullScreenMode())
  if ShowFullScreenMode then
    ShowFullScreenMode()
  end
  if profile.getCurrent() then
    system.saveSettings()
  end
end

-- The player: made on the first start and current from then on (profiles.bin remembers it), so the
-- settings of every later start are the player's. A list without a current player (one the engine took
-- back from the players' folders after a game was killed, or one whose current player is gone) has its
-- first player play, as after Delete on the menu.
if profile.getCount() == 0 then
  profile.create("Player")
end
if not profile.getCurrent() then
  profile.setCurrent(profile.getDisplayName(0))
end
-- Lines on the console, each ending with its line feed as the engine's own do; each is there as soon as it is
-- printed, also when the console is a file or a pipe.
print("Profile: " .. tostring(profile.getCurrent()) .. ", full screen: " .. tostring(system.isFullScreenMode()))
print(string.format("Music volume: %.2f", sound.getMusicVolume()))

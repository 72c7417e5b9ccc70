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

-- The cellar's own script, run when the location pack starts.

-- The cellar becomes the current location: once the slide down has ended (two seconds), it is dark but for the
-- light at the mouse.
function CellarEntered()
  utility.scheduleCommand(2, 'DarkenCellar()')
end

function DarkenCellar()
  if location.getCurrentID() ~= location.getIDByName('Cellar') then
    return
  end
  lightMask.setMaskPropertiesLocation(object.getIDByPath('Cellar/Room/Glow'))
  lightMask.setClearColor(0, 0, 10, 235)
  FollowMouse()
  lightMask.setEnabled(true)
end

-- The light's hole stays at the mouse: the cursor's position counts pixels down from the top of the view,
-- the world's y counts up from its bottom.
function FollowMouse()
  local x, y = cursor.getPosition()
  lightMask.setMaskPosition(x, 768 - y)
end

-- Up the ladder: the light goes, the hall cross-fades in over the cellar in a second, and the hall takes the
-- mouse again. The hall is put back where the slide down left it first.
function GoUp()
  lightMask.setEnabled(false)
  local hall = object.getIDByPath('Hall')
  object.setPosition(hall, 512, 384)
  level.alphaObjectTransition(object.getIDByPath('Cellar'), hall, 1)
  location.setCurrent(location.getIDByName('Hall'))
end

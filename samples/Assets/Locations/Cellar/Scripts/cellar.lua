-- The cellar's own script, run when the location pack starts.

-- The cellar becomes the current location: once the slide down has ended (two seconds), it is dark but for the
-- light at the mouse.
function CellarEntered()
  utility.scheduleCommand(2, 'DarkenCellar()')
  -- The rope shows pale in the torch light, the crack darker.
  spline.setColor(object.getIDByPath('Cellar/Room/Props/Rope'), 230, 220, 190)
  polyline.setColor(object.getIDByPath('Cellar/Room/Props/Crack'), 20, 10, 20)
  text.setTextID(object.getIDByPath('Cellar/Room/Props/Sign'), 'cellar_sign')
end

function DarkenCellar()
  if location.getCurrentID() ~= location.getIDByName('Cellar') then
    return
  end
  lightMask.setMaskPropertiesLocation(object.getIDByPath('Cellar/Room/Glow'))
  -- No second cursor in the dark; the pointer itself shows where the light is.
  cursor.secondary.setVisible(false)
  cursor.primary.setVisible(true)
  lightMask.setClearColor(0, 0, 10, 235)
  FollowMouse()
  lightMask.setEnabled(true)
end

-- The light's hole stays at the mouse (the cursor's position is in pixels of the view, the mask's in the
-- world).
function FollowMouse()
  lightMask.setMaskPosition(camera.screenToWorld(cursor.getPosition()))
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

-- Out through the arch: the light goes and the garden cross-fades in over the cellar in a second. The garden
-- is put back where the slide out of it left it first.
function GoOut()
  lightMask.setEnabled(false)
  local garden = object.getIDByPath('Garden')
  object.setPosition(garden, 512, 384)
  level.alphaObjectTransition(object.getIDByPath('Cellar'), garden, 1)
  location.setCurrent(location.getIDByName('Garden'))
end

-- The chest's click: the torch goes out, or burns again, and each click uses up a tenth of the oil.
function ToggleTorch()
  local flame = object.getIDByPath('Cellar/Room/Props/Torch/Flame')
  if particleSystem.isPlaying(flame) then
    particleSystem.stop(flame)
  else
    particleSystem.start(flame)
  end
  local oil = object.getIDByPath('Cellar/Room/Props/Oil')
  progressBarLocation.setProgress(oil, math.max(0, progressBarLocation.getProgress(oil) - 1))
end

-- The lever fades the chest: all the way up it is opaque, all the way down nearly gone.
function LeverMoved()
  local value = scrollBarLocation.getValue(object.getIDByPath('Cellar/Room/Props/Lever'))
  sprite.setAlpha(object.getIDByPath('Cellar/Room/Props/Chest'), 55 + value * 2)
end

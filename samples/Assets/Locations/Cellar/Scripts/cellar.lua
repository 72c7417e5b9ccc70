-- The cellar's own script, run when the location pack starts.

-- The cellar becomes the current location as the slide that brings it in starts: two seconds later, the slide
-- over, it is dark but for the light at the mouse, and the HUD shows the cellar's sign over the dark.
-- Meanwhile the HUD shows the things of no place, so the sign never shows over the room sliding away.
function CellarEntered()
  utility.scheduleCommand(2, 'DarkenCellar()')
  -- The rope shows pale in the torch light, the crack darker.
  spline.setColor(object.getIDByPath('Cellar/Room/Props/Rope'), 230, 220, 190)
  polyline.setColor(object.getIDByPath('Cellar/Room/Props/Crack'), 20, 10, 20)
  if ShowPlace then
    ShowPlace()
  end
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
  if ShowPlace then
    ShowPlace('Cellar')
  end
end

-- The light's hole stays at the mouse (the cursor's position is in pixels of the view, the mask's in the
-- world).
function FollowMouse()
  lightMask.setMaskPosition(camera.screenToWorld(cursor.getPosition()))
end

-- The light goes and the named location cross-fades in over the cellar in a second, taking the mouse. It is
-- put back first where the slide that left it moved it.
function CrossFadeTo(name)
  lightMask.setEnabled(false)
  local place = object.getIDByPath(name)
  object.setPosition(place, 512, 384)
  level.alphaObjectTransition(object.getIDByPath('Cellar'), place, 1)
  location.setCurrent(location.getIDByName(name))
end

-- Up the ladder to the hall.
function GoUp()
  CrossFadeTo('Hall')
end

-- Out through the arch to the garden.
function GoOut()
  CrossFadeTo('Garden')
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
